use culprix::Error;

// The form is checked before duplicates: the second attribute's arguments are the error.
#[derive(Error, Debug)]
#[error("read failed")]
pub struct ReadError {
    #[source]
    #[source(again)]
    cause: std::io::Error,
}
