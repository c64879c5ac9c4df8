use culprix::Error;

// The From implementation fills the source: #[from] on another field than #[source] is refused.
#[derive(Error, Debug)]
#[error("mixed")]
pub struct Mixed {
    #[from]
    pub io: std::io::Error,
    #[source]
    pub fmt: std::fmt::Error,
}
