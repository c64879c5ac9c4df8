//! Errors derived with culprix under the name `errs`.

#![deny(warnings)]

use std::path::Path;

#[derive(errs::Error, Debug)]
#[culprix(crate = errs)]
#[error("{path} is not a folder")]
pub struct NotAFolder<'a> {
    pub path: &'a Path,
}

#[derive(errs::Error, Debug)]
#[culprix(crate = ::errs)]
pub enum FetchError {
    #[error("status {0}")]
    Status(u16),
    #[error("cannot parse the length")]
    Length(#[from] std::num::ParseIntError),
    #[error(transparent)]
    Other(Box<dyn std::error::Error + Send + Sync>),
}

#[cfg(test)]
mod tests {
    use super::*;
    use std::error::Error as _;

    #[test]
    fn under_another_name() {
        let err = NotAFolder {
            path: Path::new("logs"),
        };
        assert_eq!(err.to_string(), "logs is not a folder");

        let err = FetchError::from("x".parse::<u8>().unwrap_err());
        assert_eq!(err.to_string(), "cannot parse the length");
        assert_eq!(
            err.source().unwrap().to_string(),
            "invalid digit found in string"
        );
        let other = FetchError::Other("reset".into());
        assert_eq!(other.to_string(), "reset");
        assert!(other.source().is_none());
        assert_eq!(FetchError::Status(503).to_string(), "status 503");
    }
}
