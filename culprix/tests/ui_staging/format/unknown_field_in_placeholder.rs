// A placeholder that names no field: rustc's own E0425 points at the name inside the string,
// as for a hand-written `write!`, and makes its own suggestion.
use culprix::Error;
use std::path::PathBuf;

#[derive(Error, Debug)]
#[error("open {pth}")]
pub struct OpenError {
    path: PathBuf,
}
