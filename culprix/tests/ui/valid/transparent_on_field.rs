use culprix::Error;

// #[error(transparent)] goes on the struct or variant, not on a field.
#[derive(Error, Debug)]
#[error("wrapped")]
pub struct Wrapped {
    #[error(transparent)]
    pub cause: std::io::Error,
}
