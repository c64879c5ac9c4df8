//! Generated code compiles warning-free, without unsafe, in a crate that shadows the prelude
//! names it could trip over.
// Needs io::Error::other (Rust 1.74), and a local `Option` beside the prelude's that older
// compilers call ambiguous: left out of the build with the oldest supported Rust (.ci/run).
#![cfg(not(culprix_oldest_rust))]
#![deny(warnings)]
#![forbid(unsafe_code)]
#![allow(dead_code, non_camel_case_types)]

// Local items named like everything generated code refers to.
type Result = ();
pub enum Option {
    Some,
    None,
}
pub use Option::{None, Some};
pub trait Display {}
pub trait Error {}
pub trait From {}
pub struct Box;

#[derive(culprix::Error, Debug)]
#[error("read {}", .path)]
pub struct ReadError {
    path: &'static str,
    #[source]
    cause: ::std::io::Error,
}

#[derive(culprix::Error, Debug)]
pub enum AppError {
    #[error("io")]
    Io(#[from] ::std::io::Error),
    #[error(transparent)]
    Read(ReadError),
    #[error("maybe")]
    Maybe {
        #[source]
        cause: ::core::option::Option<ReadError>,
    },
    #[error("unit")]
    Unit,
}

#[derive(culprix::Error, Debug)]
#[error("generic {value:?}")]
pub struct Generic<T: ::core::fmt::Debug> {
    value: T,
    #[source]
    source: ::std::fmt::Error,
}

#[derive(culprix::Error, Debug)]
#[error("converted")]
pub struct Converted {
    #[from]
    source: ::std::fmt::Error,
}

#[derive(culprix::Error, Debug)]
#[error(transparent)]
pub struct Transparent(::std::boxed::Box<dyn ::std::error::Error + Send + Sync>);

#[test]
fn shadowed_names_do_not_matter() {
    let e = AppError::from(::std::io::Error::other("x"));
    ::std::assert_eq!(::std::string::ToString::to_string(&e), "io");
    let r = ReadError {
        path: "p",
        cause: ::std::io::Error::other("y"),
    };
    ::std::assert!(::std::error::Error::source(&r).is_some());
}
