use culprix::Error;

#[derive(Error, Debug)]
#[culprix(crate = )]
#[error("closed")]
pub struct Closed;
