use culprix::Error;

// #[source] belongs on a field, not on the enum.
#[derive(Error, Debug)]
#[source]
pub enum AppError {
    #[error("io")]
    Io(std::io::Error),
}
