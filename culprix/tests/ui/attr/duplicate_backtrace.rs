use culprix::Error;

#[derive(Error, Debug)]
#[error("read failed")]
pub struct ReadError {
    #[backtrace]
    #[backtrace]
    trace: std::backtrace::Backtrace,
}
