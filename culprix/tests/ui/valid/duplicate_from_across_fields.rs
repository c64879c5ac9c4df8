use culprix::Error;

// Two fields of one struct carrying #[from]: the second is blamed.
#[derive(Error, Debug)]
#[error("two")]
pub struct Two {
    #[from]
    pub first: std::io::Error,
    #[from]
    pub second: std::fmt::Error,
}
