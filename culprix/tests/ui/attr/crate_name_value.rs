use culprix::Error;

#[derive(Error, Debug)]
#[culprix = "errs"]
#[error("closed")]
pub struct Closed;
