use culprix::Error;

// A transparent struct's field is the source already; #[source] on it is refused.
#[derive(Error, Debug)]
#[error(transparent)]
pub struct Wrapped {
    #[source]
    pub cause: std::io::Error,
}
