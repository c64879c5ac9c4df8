use culprix::Error;

#[derive(Error, Debug)]
#[culprix]
#[error("closed")]
pub struct Closed;
