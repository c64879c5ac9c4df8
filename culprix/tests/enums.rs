//! What users see of derived enum errors: one message per variant, sources, conversions.
// Needs std::backtrace (Rust 1.65) and io::Error::other (1.74): left out of the build with the
// oldest supported Rust (.ci/run).
#![cfg(not(culprix_oldest_rust))]
// Tests run on the current toolchain only; the crates themselves keep to their rust-version.
#![allow(clippy::incompatible_msrv)]

use culprix::Error;
use std::error::Error as _;
use std::fmt::{self, Debug};
use std::io;

mod common;
use common::chain;

fn io_error(msg: &str) -> io::Error {
    io::Error::other(msg.to_string())
}

#[derive(Error, Debug)]
#[error("parse failed")]
pub struct ParseError;

#[derive(Error, Debug)]
pub enum AppError {
    #[error("unit variant")]
    Unit,
    #[error("tuple {}", .0)]
    Tuple(u32),
    #[error("named {}", .name)]
    Named { name: String },
    #[error("io failed")]
    Io(#[from] io::Error),
    #[error("with source")]
    WithSource {
        #[source]
        cause: ParseError,
        line: usize,
    },
    #[error(transparent)]
    Other(ParseError),
    #[error("optional")]
    Optional(#[source] Option<ParseError>),
}

#[test]
fn mixed_variants() {
    let cases: Vec<(AppError, Vec<&str>)> = vec![
        (AppError::Unit, vec!["unit variant"]),
        (AppError::Tuple(3), vec!["tuple 3"]),
        (AppError::Named { name: "n".into() }, vec!["named n"]),
        (AppError::from(io_error("disk")), vec!["io failed", "disk"]),
        (
            AppError::WithSource {
                cause: ParseError,
                line: 1,
            },
            vec!["with source", "parse failed"],
        ),
        (AppError::Other(ParseError), vec!["parse failed"]),
        (AppError::Optional(None), vec!["optional"]),
        (
            AppError::Optional(Some(ParseError)),
            vec!["optional", "parse failed"],
        ),
    ];
    for (err, want) in cases {
        assert_eq!(chain(&err), want, "{err:?}");
    }
}

// Variants without their own message take the enum's.
#[derive(Error, Debug)]
#[error("request failed")]
pub enum Inherited {
    Timeout,
    #[error("refused by {}", .0)]
    Refused(&'static str),
    Reset(#[source] ParseError),
}

#[test]
fn enum_level_message_is_inherited_and_overridden() {
    assert_eq!(Inherited::Timeout.to_string(), "request failed");
    assert_eq!(Inherited::Refused("peer").to_string(), "refused by peer");
    assert_eq!(
        chain(&Inherited::Reset(ParseError)),
        ["request failed", "parse failed"]
    );
}

#[derive(Error, Debug)]
#[error(transparent)]
pub enum Either {
    Io(io::Error),
    Parse(ParseError),
    #[error("own message")]
    Own,
}

#[test]
fn enum_level_transparent() {
    assert_eq!(Either::Io(io_error("x")).to_string(), "x");
    assert_eq!(Either::Parse(ParseError).to_string(), "parse failed");
    assert_eq!(Either::Own.to_string(), "own message");
    assert!(Either::Own.source().is_none());
}

#[derive(Error, Debug)]
pub enum Traced {
    #[error("io")]
    Io {
        #[from]
        source: io::Error,
        backtrace: std::backtrace::Backtrace,
    },
    #[error("fmt")]
    Fmt(#[from] fmt::Error),
}

#[test]
fn from_variants_with_and_without_backtrace() {
    match Traced::from(io_error("b")) {
        Traced::Io { source, backtrace } => {
            assert_eq!(source.to_string(), "b");
            let _ = backtrace.status();
        }
        other => panic!("wrong variant {other:?}"),
    }
    assert!(matches!(Traced::from(fmt::Error), Traced::Fmt(_)));
}

#[derive(Error, Debug)]
pub enum Generic<E, T> {
    #[error("wrapped")]
    Wrapped(#[source] E),
    #[error("value {0}")]
    Value(T),
    #[error("shown {0:?}")]
    Shown(T),
}

#[test]
fn generic_enum() {
    let w: Generic<ParseError, u8> = Generic::Wrapped(ParseError);
    assert_eq!(chain(&w), ["wrapped", "parse failed"]);
    let v: Generic<ParseError, u8> = Generic::Value(9);
    assert_eq!(v.to_string(), "value 9");
    let s: Generic<ParseError, &str> = Generic::Shown("q");
    assert_eq!(s.to_string(), "shown \"q\"");
}

#[derive(Error, Debug)]
pub enum Never {}

#[test]
fn empty_enum_is_an_error_type() {
    fn is_error<E: std::error::Error>() {}
    is_error::<Never>();
}

// No display attribute anywhere: only the error trait is derived; Display is the user's.
#[derive(Error, Debug)]
pub enum Manual {
    A,
    B(#[source] ParseError),
}

impl fmt::Display for Manual {
    fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
        f.write_str("manual")
    }
}

#[test]
fn enum_without_display_attributes() {
    assert_eq!(chain(&Manual::B(ParseError)), ["manual", "parse failed"]);
    assert!(Manual::A.source().is_none());
}
