//! Errors with backtraces in a library that enables no feature: what builds on stable builds on
//! nightly unchanged.

#![deny(warnings)]

use std::backtrace::Backtrace;
use std::io;

/// A backtrace field beside a source.
#[derive(culprix::Error, Debug)]
#[error("cannot load {name}")]
pub struct LoadError {
    pub name: String,
    #[source]
    pub cause: io::Error,
    pub backtrace: Backtrace,
}

/// A conversion that captures the backtrace.
#[derive(culprix::Error, Debug)]
#[error("io failed")]
pub struct IoError {
    #[from]
    source: io::Error,
    backtrace: Backtrace,
}

/// Variants with backtraces: typed, marked, optional, captured by a conversion, and forwarded
/// to the source.
#[derive(culprix::Error, Debug)]
pub enum AppError {
    #[error("load")]
    Load(#[from] LoadError),
    #[error("typed")]
    Typed {
        source: IoError,
        backtrace: Backtrace,
    },
    #[error("marked")]
    Marked {
        #[backtrace]
        trace: Option<Backtrace>,
    },
    #[error("parse")]
    Parse(#[from] std::num::ParseIntError, Backtrace),
    #[error("forwarded")]
    Forwarded {
        #[backtrace]
        source: IoError,
    },
    #[error(transparent)]
    Other(IoError),
}

impl IoError {
    pub fn backtrace(&self) -> &Backtrace {
        &self.backtrace
    }
}

#[cfg(test)]
mod tests {
    use super::*;
    use std::error::Error as _;

    fn disk() -> io::Error {
        io::Error::new(io::ErrorKind::Other, "disk")
    }

    #[test]
    fn behave_without_the_feature() {
        let load = LoadError {
            name: "conf".into(),
            cause: disk(),
            backtrace: Backtrace::capture(),
        };
        assert_eq!(load.to_string(), "cannot load conf");
        assert_eq!(load.source().unwrap().to_string(), "disk");
        let _ = &load.backtrace;
        let io = IoError::from(disk());
        assert_eq!(io.to_string(), "io failed");
        let _ = io.backtrace();

        let app = AppError::from(load);
        assert_eq!(app.to_string(), "load");
        assert_eq!(app.source().unwrap().to_string(), "cannot load conf");
        let parse = AppError::from("x".parse::<u8>().unwrap_err());
        assert_eq!(parse.to_string(), "parse");
        assert!(parse.source().is_some());
        let typed = AppError::Typed {
            source: IoError::from(disk()),
            backtrace: Backtrace::capture(),
        };
        if let AppError::Typed { ref backtrace, .. } = typed {
            let _ = backtrace;
        }
        assert_eq!(typed.source().unwrap().to_string(), "io failed");
        assert!(AppError::Marked { trace: None }.source().is_none());
        let forwarded = AppError::Forwarded {
            source: IoError::from(disk()),
        };
        assert_eq!(forwarded.to_string(), "forwarded");
        let other = AppError::Other(IoError::from(disk()));
        assert_eq!(other.to_string(), "io failed");
        assert_eq!(other.source().unwrap().to_string(), "disk");
    }
}
