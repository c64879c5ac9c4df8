use culprix::Error;

// A raw identifier is not the keyword.
#[derive(Error, Debug)]
#[error(r#transparent)]
pub struct Wrapper(std::io::Error);
