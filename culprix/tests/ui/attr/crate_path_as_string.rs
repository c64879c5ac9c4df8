use culprix::Error;

#[derive(Error, Debug)]
#[culprix(crate = "culprix")]
#[error("closed")]
pub struct Closed;
