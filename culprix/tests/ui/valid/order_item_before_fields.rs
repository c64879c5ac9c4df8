use culprix::Error;

// The struct's own attributes are checked before its fields: the misplaced #[backtrace] is
// reported, not the duplicate #[from].
#[derive(Error, Debug)]
#[error("order")]
#[backtrace]
pub struct Order {
    #[from]
    pub first: std::io::Error,
    #[from]
    pub second: std::fmt::Error,
}
