use culprix::Error;

#[derive(Error, Debug)]
#[error = "no parentheses"]
pub struct NoMessage;
