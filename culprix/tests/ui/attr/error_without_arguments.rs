use culprix::Error;

#[derive(Error, Debug)]
#[error]
pub struct NoMessage;
