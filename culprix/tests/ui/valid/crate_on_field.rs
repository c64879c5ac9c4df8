use culprix::Error;

#[derive(Error, Debug)]
#[error("cannot read")]
pub struct ReadError {
    #[culprix(crate = culprix)]
    source: std::io::Error,
}
