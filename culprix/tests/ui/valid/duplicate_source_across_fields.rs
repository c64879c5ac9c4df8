use culprix::Error;

// Two fields of one variant carrying #[source]: the second is blamed.
#[derive(Error, Debug)]
pub enum AppError {
    #[error("two")]
    Two(#[source] std::io::Error, #[source] std::fmt::Error),
}
