use culprix::Error;

#[derive(Error, Debug)]
#[error("first {}", .0u8)]
pub struct Tuple(u8);
