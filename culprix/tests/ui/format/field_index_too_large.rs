use culprix::Error;

#[derive(Error, Debug)]
#[error("first {}", .4294967296)]
pub struct Tuple(u8);
