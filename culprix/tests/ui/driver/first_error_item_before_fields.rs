use culprix::Error;

// The item's attributes are read before any field.
#[derive(Error, Debug)]
#[error]
pub struct Both {
    #[source(x)]
    cause: std::io::Error,
}
