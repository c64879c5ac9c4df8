use culprix::Error;

#[derive(Error, Debug)]
#[error("read failed")]
pub struct ReadError {
    #[backtrace{full}]
    trace: std::backtrace::Backtrace,
}
