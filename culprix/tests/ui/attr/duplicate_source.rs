use culprix::Error;

#[derive(Error, Debug)]
#[error("read failed")]
pub struct ReadError {
    #[source]
    #[source]
    cause: std::io::Error,
}
