use culprix::Error;

#[derive(Error, Debug)]
#[error(404)]
pub struct NotFound;
