//! Errors of a `no_std` library: every attribute form the derive reads, but `#[backtrace]` (a
//! backtrace is std's). Nothing here names std, and neither may the generated code.

#![no_std]
#![deny(warnings)]

extern crate alloc;

use alloc::boxed::Box;
use alloc::string::String;
use alloc::vec::Vec;
use core::error::Error as CoreError;
use core::num::ParseIntError;
use culprix::{Error, Report};

/// A message without placeholders.
#[derive(Error, Debug)]
#[error("the connection was closed")]
pub struct Closed;

/// Placeholders naming fields, with formatting options and a width taken from a field.
#[derive(Error, Debug)]
#[error("invalid {name}: {code:?}, mask {mask:#x}, [{value:width$}]")]
pub struct Invalid {
    pub name: String,
    pub code: Option<i32>,
    pub mask: u8,
    pub value: u32,
    pub width: usize,
}

/// Positional placeholders.
#[derive(Error, Debug)]
#[error("index {0} out of range for length {1}")]
pub struct OutOfRange(pub usize, pub usize);

/// Arguments after the message reaching fields through a leading dot.
#[derive(Error, Debug)]
#[error("{} of {} jobs failed, first {:?}", .failed.len(), .total, .failed[0])]
pub struct JobsFailed {
    pub failed: Vec<&'static str>,
    pub total: usize,
}

/// An explicit named argument wins over the field of that name.
#[derive(Error, Debug)]
#[error("status {code}", code = self.label())]
pub struct Status {
    pub code: u16,
}

impl Status {
    fn label(&self) -> String {
        alloc::format!(
            "{} ({})",
            self.code,
            if self.code >= 500 { "server" } else { "client" }
        )
    }
}

/// `#[source]` on a field of another name.
#[derive(Error, Debug)]
#[error("cannot save")]
pub struct SaveError {
    #[source]
    pub cause: ParseIntError,
}

/// A field named `source` is the source; an `Option` of a boxed error may be absent.
#[derive(Error, Debug)]
#[error("upload failed")]
pub struct UploadError {
    pub source: Option<Box<dyn CoreError + Send + Sync>>,
}

/// `#[from]` on a field, and on an `Option` field (which converts from the inner type).
#[derive(Error, Debug)]
pub enum PortError {
    #[error("not a number")]
    NotANumber(#[from] ParseIntError),
    #[error("port {0} is reserved")]
    Reserved(u16),
    #[error("no port given")]
    Missing {
        #[from]
        source: Option<Closed>,
    },
}

/// A transparent struct around a boxed error.
#[derive(Error, Debug)]
#[error(transparent)]
pub struct Opaque(pub Box<dyn CoreError + Send + Sync>);

/// An enum-level message for the variants without one of their own.
#[derive(Error, Debug)]
#[error("request failed: {0}")]
pub enum RequestError {
    Status(u16),
    #[error("redirected {count} times")]
    TooManyRedirects {
        count: u32,
    },
}

/// A transparent variant.
#[derive(Error, Debug)]
pub enum AppError {
    #[error("not logged in")]
    LoggedOut,
    #[error(transparent)]
    Port(#[from] PortError),
}

/// An enum-level `#[error(transparent)]`.
#[derive(Error, Debug)]
#[error(transparent)]
pub enum Either {
    Save(SaveError),
    Opaque(Opaque),
}

/// Inferred bounds: a shown parameter must be `Display`, a generic source `Error + 'static`.
#[derive(Error, Debug)]
#[error("rejected {value}")]
pub struct Rejected<T> {
    pub value: T,
}

/// A generic source.
#[derive(Error, Debug)]
#[error("step {step} failed")]
pub struct StepFailed<E> {
    pub step: u32,
    #[source]
    pub cause: E,
}

/// No variants at all.
#[derive(Error, Debug)]
pub enum Never {}

/// Without a display attribute, `Display` is the user's.
#[derive(Error, Debug)]
pub enum Exit {
    Interrupted,
}

impl core::fmt::Display for Exit {
    fn fmt(&self, f: &mut core::fmt::Formatter<'_>) -> core::fmt::Result {
        f.write_str("interrupted")
    }
}

/// `?` through a `#[from]` conversion.
///
/// # Errors
///
/// When `text` is not a number or names a reserved port.
pub fn parse_port(text: &str) -> Result<u16, PortError> {
    let port = text.parse()?;
    if port < 1024 {
        return Err(PortError::Reserved(port));
    }
    Ok(port)
}

/// `?` into a report, which needs nothing of std either.
///
/// # Errors
///
/// When `text` is not a number or names a reserved port.
pub fn checked_port(text: &str) -> Result<u16, Report<PortError>> {
    let port = parse_port(text)?;
    Ok(port)
}
