use culprix::Error;

// #[backtrace] belongs on a field, not on the variant.
#[derive(Error, Debug)]
pub enum AppError {
    #[error("io")]
    #[backtrace]
    Io(std::io::Error),
}
