//! Errors of an edition 2015 crate. In 2015 a path starting with `::` starts at the crate root,
//! so the generated code must not name `::core` at this crate's tokens.

#![deny(warnings)]

extern crate culprix;

use culprix::Error;
use std::io;
use std::path::PathBuf;

#[derive(Error, Debug)]
#[error("cannot open {path}")]
pub struct OpenError {
    pub path: PathBuf,
    #[source]
    pub cause: io::Error,
}

/// Transparent: the forwarding to the field's own source stands at `transparent`.
#[derive(Error, Debug)]
#[error(transparent)]
pub struct Opaque(#[from] OpenError);

#[derive(Error, Debug)]
pub enum LoadError {
    #[error(transparent)]
    Open(OpenError),
    #[error("line {0}")]
    Syntax(usize),
}

/// The runtime named from this crate's root, as 2015 reads `::culprix`.
#[derive(Error, Debug)]
#[culprix(crate = ::culprix)]
#[error("wrapped {0}")]
pub struct Wrapped<E: std::error::Error + 'static>(#[source] E);

#[cfg(test)]
mod tests {
    use super::*;
    use std::error::Error as StdError;

    #[test]
    fn in_edition_2015() {
        let open = OpenError {
            path: PathBuf::from("a.conf"),
            cause: io::Error::new(io::ErrorKind::NotFound, "gone"),
        };
        assert_eq!(open.to_string(), "cannot open a.conf");
        let opaque = Opaque::from(open);
        assert_eq!(opaque.to_string(), "cannot open a.conf");
        assert_eq!(opaque.source().unwrap().to_string(), "gone");
        let load = LoadError::Open(opaque.0);
        assert_eq!(load.source().unwrap().to_string(), "gone");
        assert_eq!(LoadError::Syntax(3).to_string(), "line 3");
        let wrapped = Wrapped(LoadError::Syntax(4));
        assert_eq!(wrapped.to_string(), "wrapped line 4");
        assert_eq!(wrapped.source().unwrap().to_string(), "line 4");
    }
}
