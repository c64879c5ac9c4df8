use culprix::Error;

#[derive(Error, Debug)]
#[error(transparent)]
#[error(transparent)]
pub struct Wrapper(std::io::Error);
