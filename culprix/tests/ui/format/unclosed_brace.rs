use culprix::Error;

#[derive(Error, Debug)]
#[error("value {")]
pub struct Broken {
    x: u8,
}
