use culprix::Error;

#[derive(Error, Debug)]
pub enum AppError {
    #[error("io")]
    Io(#[from] #[from] std::io::Error),
}
