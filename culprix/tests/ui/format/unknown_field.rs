use culprix::Error;

#[derive(Error, Debug)]
#[error("value {missing}")]
pub struct Broken {
    present: u8,
}
