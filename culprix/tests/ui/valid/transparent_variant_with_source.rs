use culprix::Error;

// A transparent variant's field is the source already; #[source] on it is refused.
#[derive(Error, Debug)]
pub enum AppError {
    #[error(transparent)]
    Io(#[source] std::io::Error),
}
