use culprix::Error;

// #[from] belongs on a field, not on the struct.
#[derive(Error, Debug)]
#[error("cannot read")]
#[from]
pub struct ReadError {
    pub cause: std::io::Error,
}
