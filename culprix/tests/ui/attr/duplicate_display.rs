use culprix::Error;

#[derive(Error, Debug)]
#[error("first")]
#[error("second")]
pub struct TwoMessages;
