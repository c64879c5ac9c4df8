use culprix::Error;

// A transparent struct forwards to its one field; with two the attribute is blamed.
#[derive(Error, Debug)]
#[error(transparent)]
pub struct Wrapped(pub std::io::Error, pub u32);
