use culprix::Error;

// Two fields carrying #[backtrace]: the second is blamed.
#[derive(Error, Debug)]
#[error("two")]
pub struct Two {
    #[backtrace]
    pub first: std::backtrace::Backtrace,
    #[backtrace]
    pub second: std::backtrace::Backtrace,
}
