use culprix::Error;

// A transparent variant forwards to its one field; with two the whole variant is blamed.
#[derive(Error, Debug)]
pub enum AppError {
    #[error("other")]
    Other,
    /// Both an error and a code.
    #[error(transparent)]
    Io { cause: std::io::Error, code: u32 },
}
