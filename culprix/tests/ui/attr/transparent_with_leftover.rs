use culprix::Error;

#[derive(Error, Debug)]
#[error(transparent, "and a message")]
pub struct Wrapper(std::io::Error);
