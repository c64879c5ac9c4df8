use culprix::Error;

// A variant's attributes are read before its fields, and variants in order.
#[derive(Error, Debug)]
pub enum Many {
    #[error("fine")]
    Fine,
    #[error()]
    Broken(#[source = "x"] std::io::Error),
    #[error]
    AlsoBroken,
}
