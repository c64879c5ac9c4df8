use culprix::Error;

#[derive(Error, Debug)]
#[error(("wrapped"))]
pub struct Wrapped;
