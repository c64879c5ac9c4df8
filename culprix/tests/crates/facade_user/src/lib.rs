//! Errors derived through the facade: this crate does not depend on culprix, so the derive is
//! told where the runtime is. Every path form reaches it: through the facade, with a leading
//! `::`, and through a re-export of this crate's own (`crate::...`, `self::...`).

#![deny(warnings)]

use std::path::PathBuf;

mod rt {
    pub use facade::culprix as runtime;
}

/// Display adapters (`{path}` on a `PathBuf`), a `#[from]` source, a backtrace.
#[derive(facade::Error, Debug)]
#[culprix(crate = facade::culprix)]
#[error("cannot open {path}")]
pub struct OpenError {
    pub path: PathBuf,
    #[source]
    pub cause: std::io::Error,
}

#[derive(facade::Error, Debug)]
#[culprix(crate = ::facade::culprix)]
pub enum LoadError {
    #[error(transparent)]
    Open(#[from] OpenError),
    #[error("line {line}: {text:?}")]
    Syntax { line: usize, text: String },
    #[error("from {0}")]
    Read(#[from] std::io::Error, std::backtrace::Backtrace),
}

#[derive(facade::Error, Debug)]
#[culprix(crate = crate::rt::runtime)]
#[error("{} settings failed", .0.len())]
pub struct Many(pub Vec<LoadError>);

#[derive(facade::Error, Debug)]
#[error(transparent)]
#[culprix(crate = self::rt::runtime)]
pub struct Wrapped(#[from] LoadError);

facade::unit_error!(
    /// Declared by the facade's macro, which names the runtime through `$crate`.
    pub Timeout,
    "timed out"
);

#[cfg(test)]
mod tests {
    use super::*;
    use std::io;

    #[test]
    fn through_the_facade() {
        let open = OpenError {
            path: PathBuf::from("/etc/app.conf"),
            cause: io::Error::new(io::ErrorKind::NotFound, "gone"),
        };
        let wrapped = Wrapped::from(LoadError::from(open));
        assert_eq!(
            facade::report(&wrapped),
            "cannot open /etc/app.conf\n  caused by: gone"
        );

        let read = LoadError::from(io::Error::new(io::ErrorKind::Other, "disk"));
        assert_eq!(facade::report(&read), "from disk\n  caused by: disk");
        let syntax = LoadError::Syntax {
            line: 3,
            text: "x".into(),
        };
        assert_eq!(syntax.to_string(), "line 3: \"x\"");
        assert_eq!(Many(vec![syntax, read]).to_string(), "2 settings failed");
        assert_eq!(facade::report(&Timeout), "timed out");
    }
}
