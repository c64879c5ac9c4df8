use culprix::Error;

#[derive(Error, Debug)]
#[culprix(crate = culprix extra)]
#[error("closed")]
pub struct Closed;
