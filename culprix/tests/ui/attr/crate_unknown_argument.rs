use culprix::Error;

#[derive(Error, Debug)]
#[culprix(krate = culprix)]
#[error("closed")]
pub struct Closed;
