use culprix::Error;

// The From implementation can only fill the source and a backtrace, not a code.
#[derive(Error, Debug)]
#[error("io")]
pub struct IoError {
    #[from]
    pub source: std::io::Error,
    pub backtrace: std::backtrace::Backtrace,
    pub code: u32,
}
