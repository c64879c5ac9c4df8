use culprix::Error;

#[derive(Error, Debug)]
#[error("value {x")]
pub struct Broken {
    x: u8,
}
