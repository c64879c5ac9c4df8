use culprix::Error;

#[derive(Error, Debug)]
pub enum FetchError {
    #[culprix(crate = culprix)]
    #[error("timed out")]
    Timeout,
}
