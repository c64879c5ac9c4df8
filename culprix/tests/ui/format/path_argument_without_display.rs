use culprix::Error;
use std::path::PathBuf;

// A path passed as an argument is formatted as it is, and a path has no `Display`: rustc's own
// error, naming no trait of culprix's (none of them is named like a trait of std's).
#[derive(Error, Debug)]
#[error("cannot open {}", .path)]
pub struct OpenError {
    path: PathBuf,
}

// The same mistake outside of any derive, in a crate that depends on culprix.
pub fn describe(path: &PathBuf) -> String {
    format!("{}", path)
}
