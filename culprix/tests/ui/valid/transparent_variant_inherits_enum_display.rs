use culprix::Error;

// The enum's format string goes to every variant without its own, this transparent one too.
#[derive(Error, Debug)]
#[error("app error")]
pub enum AppError {
    #[error(transparent)]
    Io(std::io::Error),
}
