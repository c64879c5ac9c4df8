use culprix::Error;

// A struct either forwards its display or has its own, not both; the display attribute is blamed.
#[derive(Error, Debug)]
#[error(transparent)]
#[error("wrapped")]
pub struct Wrapped(pub std::io::Error);
