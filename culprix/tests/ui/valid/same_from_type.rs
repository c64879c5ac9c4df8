use culprix::Error;

// Two From implementations for io::Error would conflict: the later variant's field is blamed.
#[derive(Error, Debug)]
pub enum AppError {
    #[error("read")]
    Read(#[from] std::io::Error),
    #[error("write")]
    Write {
        #[from]
        cause: std::io::Error,
    },
}
