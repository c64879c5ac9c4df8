//! `#[derive(Error)]` for your own error types.
//!
//! The derive writes the implementations that a hand-written error type has:
//! [`Display`](core::fmt::Display) from an `#[error("...")]` attribute,
//! [`std::error::Error`] with a `source` method for the field that holds the underlying error,
//! and [`From`] for a `#[from]` field, so that `?` converts into your type. Format strings can
//! name fields directly (`{name}`, `{0}`, `{code:?}`), and the arguments after them can reach
//! fields through a leading dot (`.name`, `.0`). `#[error(transparent)]` hands both the message
//! and the source on to the one field of a wrapper. The generated code is what you would write
//! by hand, with paths into the standard library: nothing of culprix appears in your public API,
//! so replacing the derive by hand-written implementations later changes nothing for your users.
//!
//! ```toml
//! [dependencies]
//! culprix = "0.1"
//! ```
//!
//! ```
//! use std::error::Error as _; // for `.source()`
//! use std::io;
//!
//! #[derive(Debug, culprix::Error)]
//! #[error("could not read the settings")]
//! struct SettingsError {
//!     #[from]
//!     source: io::Error,
//! }
//!
//! fn read_settings() -> io::Result<String> {
//!     Err(io::Error::new(io::ErrorKind::NotFound, "settings.toml is missing"))
//! }
//!
//! fn load() -> Result<String, SettingsError> {
//!     let text = read_settings()?; // `#[from]` made the conversion for `?`
//!     Ok(text)
//! }
//!
//! let err = load().unwrap_err();
//! assert_eq!(err.to_string(), "could not read the settings");
//! let source = err.source().expect("the io::Error is the source");
//! assert_eq!(source.to_string(), "settings.toml is missing");
//! ```
//!
//! `std::error::Error` requires `Debug`: derive it (or write it) beside `Error`. The derive
//! itself is in the `culprix-derive` crate; its core is C++ that the crate's build script
//! compiles, so building it needs a C++17 compiler (`$CXX`, or `c++` on the `PATH`).
//!
//! The sections below take the attributes one at a time. Each example is a test that runs.
//!
//! # Messages: `#[error("...")]`
//!
//! An `#[error("...")]` attribute on a struct, or on each variant of an enum, is the format
//! string of the `Display` implementation. A message without placeholders is written out as it
//! is.
//!
//! ```
//! use culprix::Error;
//!
//! #[derive(Error, Debug)]
//! #[error("the connection was closed")]
//! pub struct Closed;
//!
//! #[derive(Error, Debug)]
//! pub enum FetchError {
//!     #[error("timed out")]
//!     Timeout,
//!     #[error("refused by the server")]
//!     Refused,
//! }
//!
//! assert_eq!(Closed.to_string(), "the connection was closed");
//! assert_eq!(FetchError::Timeout.to_string(), "timed out");
//! assert_eq!(FetchError::Refused.to_string(), "refused by the server");
//! ```
//!
//! Once one variant has a message, every variant needs one (or `#[error(transparent)]`): a
//! variant without it is reported as `missing #[error("...")] display attribute`. An
//! `#[error("...")]` on the enum itself is the message of every variant that has none of its
//! own; its placeholders are read against each variant's own fields.
//!
//! ```
//! use culprix::Error;
//!
//! #[derive(Error, Debug)]
//! #[error("request failed: {0}")]
//! pub enum RequestError {
//!     Status(u16),
//!     Reset(&'static str),
//!     #[error("redirected {count} times")]
//!     TooManyRedirects { count: u32 },
//! }
//!
//! assert_eq!(RequestError::Status(503).to_string(), "request failed: 503");
//! assert_eq!(RequestError::Reset("by peer").to_string(), "request failed: by peer");
//! let redirects = RequestError::TooManyRedirects { count: 9 };
//! assert_eq!(redirects.to_string(), "redirected 9 times");
//! ```
//!
//! A type without any display attribute gets the `Error` implementation only, and its
//! `Display` is yours to write:
//!
//! ```
//! use std::fmt;
//!
//! #[derive(culprix::Error, Debug)]
//! pub enum Exit {
//!     Interrupted,
//!     Code(i32),
//! }
//!
//! impl fmt::Display for Exit {
//!     fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
//!         match self {
//!             Exit::Interrupted => f.write_str("interrupted"),
//!             Exit::Code(code) => write!(f, "exited with {code}"),
//!         }
//!     }
//! }
//!
//! assert_eq!(Exit::Code(2).to_string(), "exited with 2");
//! ```
//!
//! # Fields in the message: `{name}`, `{0}`, `{code:?}`
//!
//! A placeholder that names a field formats that field: `{name}` the field `name`, `{0}` the
//! first field of a tuple struct or tuple variant. After a colon come the usual formatting
//! options, so `{code:?}` formats with `Debug`, `{mask:#x}` in hexadecimal and `{name:>8}` padded;
//! a width or precision may name a field as well (`{value:width$}`).
//!
//! ```
//! use culprix::Error;
//!
//! #[derive(Error, Debug)]
//! #[error("invalid {name}: {code:?}, mask {mask:#x}")]
//! pub struct InvalidSetting {
//!     name: &'static str,
//!     code: Option<i32>,
//!     mask: u8,
//! }
//!
//! #[derive(Error, Debug)]
//! #[error("index {0} out of range for length {1}")]
//! pub struct OutOfRange(usize, usize);
//!
//! #[derive(Error, Debug)]
//! #[error("[{value:width$}]")]
//! pub struct Padded {
//!     value: u32,
//!     width: usize,
//! }
//!
//! let err = InvalidSetting { name: "port", code: Some(-1), mask: 255 };
//! assert_eq!(err.to_string(), "invalid port: Some(-1), mask 0xff");
//! assert_eq!(OutOfRange(7, 3).to_string(), "index 7 out of range for length 3");
//! assert_eq!(Padded { value: 42, width: 5 }.to_string(), "[   42]");
//! ```
//!
//! A placeholder naming no field is reported at the format string, as
//! ``cannot find value `missing` in this scope``; a number that is no field's index refers to
//! the arguments after the format string, as in [`format!`](std::format!). A field without
//! `Display` shown by `{name}` gets rustc's own error there, as in `format!`:
//! ``error[E0277]: `Vec<u8>` doesn't implement `std::fmt::Display` `` with its hint to use
//! `{:?}`.
//!
//! # Paths: `{path}`
//!
//! [`Path`](std::path::Path) and [`PathBuf`](std::path::PathBuf) have no `Display` of their own:
//! a placeholder on such a field shows it the way [`Path::display`](std::path::Path::display)
//! does; so does one on a field that dereferences to a path (`&Path`, `Box<Path>`,
//! `Cow<Path>`, `Arc<PathBuf>`, ...) and has no `Display` of its own.
//!
//! ```
//! use culprix::Error;
//! use std::path::{Path, PathBuf};
//!
//! #[derive(Error, Debug)]
//! #[error("cannot open {path}")]
//! pub struct OpenError {
//!     path: PathBuf,
//! }
//!
//! #[derive(Error, Debug)]
//! #[error("{path} is not a folder")]
//! pub struct NotAFolder<'a> {
//!     path: &'a Path,
//! }
//!
//! let err = OpenError { path: PathBuf::from("/etc/app.toml") };
//! assert_eq!(err.to_string(), "cannot open /etc/app.toml");
//! assert_eq!(NotAFolder { path: Path::new("logs") }.to_string(), "logs is not a folder");
//! ```
//!
//! # Arguments after the message: `.name`, `.0`, `.0.1`
//!
//! The format string may be followed by arguments, as in [`format!`](std::format!). Inside
//! them a leading dot reaches a field of the error: `.name` a named field, `.0` a positional
//! one and `.0.1` the field `1` of the tuple in field `0`. The shorthand works anywhere an
//! expression may start, so it can be part of a longer expression: `.items.len()`, `f(.a, .b)`,
//! in the syntax of the crate's own edition (`if let Some(n) = .total && *n > 0` in 2024). A
//! field may also be named without the dot, as the local the display method binds it to,
//! also in an item a macro builds when the name comes from where the field's name comes from.
//!
//! ```
//! use culprix::Error;
//!
//! #[derive(Error, Debug)]
//! #[error("{} of {} jobs failed, first {:?}", .failed.len(), .total, .failed[0])]
//! pub struct JobsFailed {
//!     failed: Vec<&'static str>,
//!     total: usize,
//! }
//!
//! #[derive(Error, Debug)]
//! #[error("{}: {}", .0, .1.to_uppercase())]
//! pub struct Tagged(u8, String);
//!
//! #[derive(Error, Debug)]
//! #[error("conflict at {}:{}", .0.0, .0.1)]
//! pub struct Conflict((u32, u32));
//!
//! let err = JobsFailed { failed: vec!["build", "lint"], total: 5 };
//! assert_eq!(err.to_string(), "2 of 5 jobs failed, first \"build\"");
//! assert_eq!(Tagged(1, "x".into()).to_string(), "1: X");
//! assert_eq!(Conflict((3, 14)).to_string(), "conflict at 3:14");
//! ```
//!
//! # Explicit named arguments: `#[error("{code}", code = ...)]`
//!
//! An argument given by name wins over the field of that name. Arguments are ordinary
//! expressions; `self` is the error, so they can call its methods. As in `format!`, an argument
//! is known by its name without `r#`: `r#type = 5` is what `{type}` and `{r#type}` show.
//!
//! ```
//! use culprix::Error;
//!
//! #[derive(Error, Debug)]
//! #[error("status {code}", code = self.code())]
//! pub struct HttpError {
//!     code: u16,
//! }
//!
//! impl HttpError {
//!     fn code(&self) -> String {
//!         format!("{} ({})", self.code, if self.code >= 500 { "server" } else { "client" })
//!     }
//! }
//!
//! assert_eq!(HttpError { code: 503 }.to_string(), "status 503 (server)");
//! ```
//!
//! # Sources: `#[source]`
//!
//! The field marked `#[source]` is what [`Error::source`](std::error::Error::source) returns.
//! A field named `source` is the source without the attribute. An `Option` of an error is a
//! source that may be absent, and a boxed trait object such as
//! `Box<dyn std::error::Error + Send + Sync>` is one of any type.
//!
//! ```
//! use culprix::Error;
//! use std::error::Error as _;
//! use std::io;
//!
//! #[derive(Error, Debug)]
//! #[error("cannot save the document")]
//! pub struct SaveError {
//!     #[source]
//!     cause: io::Error,
//! }
//!
//! #[derive(Error, Debug)]
//! #[error("upload failed")]
//! pub struct UploadError {
//!     source: Option<Box<dyn std::error::Error + Send + Sync>>,
//! }
//!
//! let err = SaveError { cause: io::Error::new(io::ErrorKind::Other, "disk full") };
//! assert_eq!(err.source().unwrap().to_string(), "disk full");
//! assert!(UploadError { source: None }.source().is_none());
//! let err = UploadError { source: Some("quota exceeded".into()) };
//! assert_eq!(err.source().unwrap().to_string(), "quota exceeded");
//! ```
//!
//! `Error::source` hands out a `dyn Error + 'static`, so a source may not borrow: `&'a
//! io::Error` is refused with `non-static lifetimes are not allowed in the source of an error,
//! because std::error::Error requires the source is dyn Error + 'static`.
//!
//! # Conversions: `#[from]`
//!
//! `#[from]` on a field derives `From` of the field's type, and makes the field the source. The
//! struct or variant may hold nothing else but a backtrace (see below): otherwise the derive
//! says `deriving From requires no fields other than source and backtrace`. A `#[from]` field
//! of type `Option<E>` converts from `E`. Two variants of one enum cannot both convert from the
//! same type (`cannot derive From because another variant has the same source type`).
//!
//! ```
//! use culprix::Error;
//! use std::error::Error as _;
//! use std::num::ParseIntError;
//!
//! #[derive(Error, Debug)]
//! pub enum PortError {
//!     #[error("not a number")]
//!     NotANumber(#[from] ParseIntError),
//!     #[error("port {0} is reserved")]
//!     Reserved(u16),
//! }
//!
//! fn parse_port(text: &str) -> Result<u16, PortError> {
//!     let port = text.parse()?; // ParseIntError -> PortError::NotANumber
//!     if port < 1024 {
//!         return Err(PortError::Reserved(port));
//!     }
//!     Ok(port)
//! }
//!
//! assert_eq!(parse_port("8080").unwrap(), 8080);
//! assert_eq!(parse_port("80").unwrap_err().to_string(), "port 80 is reserved");
//! let err = parse_port("eighty").unwrap_err();
//! assert_eq!(err.to_string(), "not a number");
//! assert_eq!(err.source().unwrap().to_string(), "invalid digit found in string");
//! ```
//!
//! # Wrappers: `#[error(transparent)]`
//!
//! `#[error(transparent)]` on a struct with exactly one field, or on a variant with one field,
//! forwards both `Display` and `source` to that field: the wrapper adds no line of its own to
//! the chain of causes. It suits an opaque public error around a private one, and a variant that
//! carries whatever a boxed error holds. On an enum it applies to every variant without a
//! message of its own. With more than one field the derive says `#[error(transparent)] requires
//! exactly one field`.
//!
//! ```
//! use culprix::Error;
//! use std::error::Error as _;
//!
//! #[derive(Error, Debug)]
//! #[error("checksum mismatch")]
//! struct Corrupt {
//!     source: std::io::Error,
//! }
//!
//! /// The public error type; what it wraps may change without notice.
//! #[derive(Error, Debug)]
//! #[error(transparent)]
//! pub struct StoreError(Box<dyn std::error::Error + Send + Sync>);
//!
//! #[derive(Error, Debug)]
//! pub enum AppError {
//!     #[error("not logged in")]
//!     LoggedOut,
//!     #[error(transparent)]
//!     Store(#[from] StoreError),
//! }
//!
//! let inner = Corrupt { source: std::io::Error::new(std::io::ErrorKind::Other, "block 7") };
//! let err = AppError::from(StoreError(Box::new(inner)));
//! assert_eq!(err.to_string(), "checksum mismatch");
//! assert_eq!(err.source().unwrap().to_string(), "block 7");
//! ```
//!
//! # Backtraces: `#[backtrace]`
//!
//! A field of type [`Backtrace`](std::backtrace::Backtrace), or a field marked `#[backtrace]`
//! (such as an `Option<Backtrace>`), is the error's backtrace. The `From` implementation of a
//! `#[from]` field fills it with [`Backtrace::capture`](std::backtrace::Backtrace::capture)
//! (wrapped in `Some` for an `Option`), so the backtrace shows where `?` converted the error.
//! This works on stable Rust; whether a capture records frames is up to `RUST_BACKTRACE` and
//! `RUST_LIB_BACKTRACE`, as always.
//!
//! On a compiler that accepts the `error_generic_member_access` feature (a nightly one, or
//! stable with `RUSTC_BOOTSTRAP=1`), the derive also writes the method `Error::provide`,
//! which hands the backtrace out to `std::error::request_ref::<Backtrace>(&err)`. It asks the source first, so the backtrace
//! deepest in the chain wins; `#[backtrace]` on the source field itself only forwards the
//! request; an `#[error(transparent)]` wrapper forwards the request to what it wraps. The
//! method is written by a macro of this crate, which enables the feature for itself, so the
//! crate of such errors needs no feature of its own: a library that builds on stable builds
//! unchanged on nightly. Only code that asks for a backtrace (`request_ref`) needs
//! `#![feature(error_generic_member_access)]`, as every use of that API does. The derive finds
//! out once, when it is built, which kind of compiler it runs in; on stable it writes no
//! `provide` method.
//!
//! ```
//! # #![cfg_attr(culprix_provide, feature(error_generic_member_access))]
//! use culprix::Error;
//! use std::backtrace::Backtrace;
//! use std::io;
//!
//! #[derive(Error, Debug)]
//! #[error("cannot write the report")]
//! pub struct ReportError {
//!     #[from]
//!     source: io::Error,
//!     backtrace: Backtrace,
//! }
//!
//! #[derive(Error, Debug)]
//! #[error("cannot send the report")]
//! pub struct SendError {
//!     #[from]
//!     source: io::Error,
//!     #[backtrace]
//!     trace: Option<Backtrace>,
//! }
//!
//! let err = ReportError::from(io::Error::new(io::ErrorKind::Other, "disk full"));
//! println!("{err}, at:\n{}", err.backtrace);
//! let err = SendError::from(io::Error::new(io::ErrorKind::Other, "offline"));
//! assert!(err.trace.is_some());
//!
//! // Only with the feature (nightly): ask any error for its backtrace.
//! # #[cfg(culprix_provide)] {
//! let trace = std::error::request_ref::<Backtrace>(&err);
//! assert!(std::ptr::eq(trace.unwrap(), err.trace.as_ref().unwrap()));
//! # }
//! ```
//!
//! # Generic errors
//!
//! The generated implementations get the bounds that they need on type parameters, and no
//! others: a parameter shown by `{value}` must be `Display` and one shown by `{value:?}` must be
//! `Debug`, in the `Display` implementation; a generic source must be `Error + 'static`, in the
//! `Error` implementation. A wrapper type is thus an error exactly for the types it can
//! show.
//!
//! ```
//! use culprix::Error;
//! use std::error::Error as _;
//!
//! #[derive(Error, Debug)]
//! #[error("rejected {value}")]
//! pub struct Rejected<T> {
//!     value: T,
//! }
//!
//! #[derive(Error, Debug)]
//! #[error("step {step} failed")]
//! pub struct StepFailed<E> {
//!     step: u32,
//!     #[source]
//!     cause: E,
//! }
//!
//! // impl<T: Display> Display for Rejected<T>; impl<E: Error + 'static> Error for StepFailed<E>
//! let err = StepFailed { step: 2, cause: Rejected { value: "x" } };
//! assert_eq!(err.to_string(), "step 2 failed");
//! assert_eq!(err.source().unwrap().to_string(), "rejected x");
//! ```
//!
//! # Reporting an error with its causes: `Report`
//!
//! [`Report`] shows an error together with the chain of errors below it: `{}` on one line,
//! `{:#}` (and `{:?}`) as a block with one cause per line. It is what `main` can return: `?`
//! turns an error into a report, and a failing `main` prints the block after `Error: ` and
//! exits with status 1. [`Report`] describes the forms, boxed errors and backtraces.
//!
//! ```
//! use culprix::{Error, Report};
//! use std::num::ParseIntError;
//!
//! #[derive(Error, Debug)]
//! #[error("cannot read the settings")]
//! pub struct SettingsError {
//!     #[from]
//!     source: PortError,
//! }
//!
//! #[derive(Error, Debug)]
//! #[error("bad port {text:?}")]
//! pub struct PortError {
//!     text: String,
//!     source: ParseIntError,
//! }
//!
//! fn load(text: &str) -> Result<u16, SettingsError> {
//!     let port = text.parse().map_err(|source| PortError { text: text.into(), source })?;
//!     Ok(port)
//! }
//!
//! // Written as `fn main() -> Result<(), Report<SettingsError>>` would be:
//! fn run() -> Result<(), Report<SettingsError>> {
//!     let port = load("80a")?; // `?` makes the report
//!     println!("listening on {port}");
//!     Ok(())
//! }
//!
//! let report = run().unwrap_err();
//! assert_eq!(
//!     report.to_string(),
//!     "cannot read the settings: bad port \"80a\": invalid digit found in string"
//! );
//! // What a `main` returning this report prints, after `Error: `:
//! assert_eq!(
//!     format!("{report:?}"),
//!     "cannot read the settings\n\
//!      \n\
//!      Caused by:\n    \
//!          0: bad port \"80a\"\n    \
//!          1: invalid digit found in string"
//! );
//! ```
//!
//! `Report<E>` needs only the error trait, so it works without std; boxed errors
//! (`Report<dyn Error + Send + Sync>`) and backtraces need the `std` feature.
//!
//! # Without std: `no_std` crates
//!
//! A `#![no_std]` crate derives `Error` like any other on Rust 1.81 and later, where the error
//! trait is [`core::error::Error`] (std's is the same trait, re-exported): the generated code
//! names `::core::error::Error` there, and nothing of std. Depend on culprix without its default
//! `std` feature, and use `alloc` for owned strings:
//!
//! ```toml
//! [dependencies]
//! culprix = { version = "0.1", default-features = false }
//! ```
//!
//! ```
//! // In a `#![no_std]` crate, with `extern crate alloc;`:
//! # extern crate alloc;
//! use alloc::string::String;
//! use core::num::ParseIntError;
//!
//! #[derive(culprix::Error, Debug)]
//! pub enum ConfigError {
//!     #[error("unknown key `{0}`")]
//!     UnknownKey(String),
//!     #[error("not a number")]
//!     NotANumber(#[from] ParseIntError),
//! }
//! # fn main() {
//! # use std::error::Error as _;
//! # let err = ConfigError::from("x".parse::<u8>().unwrap_err());
//! # assert_eq!(err.to_string(), "not a number");
//! # assert!(err.source().is_some());
//! # }
//! ```
//!
//! What needs std:
//!
//! - `{path}` on a [`Path`](std::path::Path) or [`PathBuf`](std::path::PathBuf) field: the
//!   `std` feature (paths are std's).
//! - Backtrace fields: their type is std's `Backtrace`, and the generated conversion and
//!   `provide` method name `std::backtrace::Backtrace`.
//! - Compilers before 1.81: their error trait is std's only, so the generated code names
//!   `std::error::Error` and the culprix crate links std whatever its features say; a
//!   `no_std` crate then needs `extern crate std;` to derive.
//!
//! Which paths the derive writes follows the compiler alone (the derive's build script asks it),
//! never cargo features: features unify across a build, and a `no_std` library used by a std
//! application must still compile.
//!
//! # The runtime under another name: `#[culprix(crate = ...)]`
//!
//! The generated code calls a few helpers of the culprix crate, which it finds as `culprix`. A
//! crate that depends on culprix under another name, or that gets the derive from a crate of
//! its own that re-exports it, says where culprix is with `#[culprix(crate = path)]` on the
//! struct or enum. The path is written as in a `use`: `errs`, `::errs`, `facade::culprix` or
//! `crate::errors::culprix`.
//!
//! ```toml
//! [dependencies]
//! errs = { package = "culprix", version = "0.1" }
//! ```
//!
//! A framework that hands the derive to its users re-exports culprix beside it, and its users,
//! who need not depend on culprix, point the derive at that re-export:
//!
//! ```
//! # extern crate culprix as _; // instead of rustdoc's own `extern crate culprix;`, a private item
//! mod framework {
//!     // In the framework's lib.rs:
//!     pub use culprix::Error;
//!     #[doc(hidden)]
//!     pub use culprix;
//! }
//!
//! // In a crate that depends on the framework only:
//! #[derive(framework::Error, Debug)]
//! #[culprix(crate = framework::culprix)]
//! #[error("request failed: {reason}")]
//! pub struct RequestError {
//!     reason: String,
//! }
//!
//! let err = RequestError { reason: "timeout".into() };
//! assert_eq!(err.to_string(), "request failed: timeout");
//! ```
//!
//! It works on every compiler culprix supports (1.63 on). A misspelled or malformed argument,
//! or a second `#[culprix(...)]`, is an error at its tokens.
//!
//! # Mistakes
//!
//! A misplaced or malformed attribute stops the build with one error at the tokens at fault,
//! and nothing else: the derive still writes minimal implementations, so the rest of the crate
//! does not fail in its wake. Some of the messages:
//!
//! | Written | Message |
//! |---|---|
//! | `#[error]` | `expected attribute arguments in parentheses: #[error(...)]` |
//! | `#[error(404)]` | ``expected string literal or `transparent` `` |
//! | `#[error("a")] #[error("b")]` | `only one #[error(...)] attribute is allowed` |
//! | `#[source(io)]` | `unexpected token in attribute` |
//! | an enum variant without a message | `missing #[error("...")] display attribute` |
//! | `#[error("...")]` on a field | `not expected here; the #[error(...)] attribute belongs on top of a struct or an enum variant` |
//! | `#[from]` on a field that is not the source | `#[from] is only supported on the source field, not any other field` |
//! | `#[from]` beside other fields | `deriving From requires no fields other than source and backtrace` |
//! | `#[error(transparent)]` with two fields | `#[error(transparent)] requires exactly one field` |
//! | `#[error(transparent)]` and `#[error("...")]` | `cannot have both #[error(transparent)] and a display attribute` |
//! | `.0u8` after the format string | `expected unsuffixed integer` |
//! | `#[derive(Error)]` on a union | `union as errors are not supported` |
//! | `#[culprix(krate = errs)]` | ``expected `crate` `` |
//! | `#[culprix(crate = "errs")]` | `expected a path, not a string: #[culprix(crate = path::to::culprix)]` |
//! | `#[culprix(...)]` on a variant or field | `not expected here; the #[culprix(...)] attribute belongs on top of a struct or an enum` |

#![no_std]
#![cfg_attr(
    culprix_provide,
    feature(error_generic_member_access, allow_internal_unstable),
    allow(internal_features)
)]
#![warn(missing_docs)]

// The error trait is `core::error::Error` where the compiler has it (the derive's build script
// finds out, and generated code names the same trait); older compilers have it in std only, so
// there the crate links std whatever its features say.
#[cfg(any(feature = "std", not(culprix_core_error)))]
extern crate std;

pub use culprix_derive::Error;
pub use report::{Report, Reportable};

mod report;

/// What the derive's generated code calls. Not part of the public API: names and signatures here
/// may change in any release.
#[doc(hidden)]
pub mod __private {
    #[cfg(culprix_core_error)]
    use core::error::Error;
    use core::fmt::Display;
    #[cfg(not(culprix_core_error))]
    use std::error::Error;
    #[cfg(feature = "std")]
    use std::path::{self, Path};

    /// Views a source field as a `dyn Error` trait object.
    ///
    /// Implemented for every sized error type and for the unsized `dyn Error` objects with any
    /// combination of `Send` and `Sync`. Boxed trait objects do not implement `Error`
    /// themselves, so for them method lookup dereferences the box and lands on the object impl.
    ///
    /// The object's lifetime `'a` is left to the caller: a `source` method needs
    /// `dyn Error + 'static` and gets it for a field whose type is `'static`, while a
    /// transparent wrapper over a type parameter `E: Error` (not necessarily `'static`) only
    /// passes the object on to `Error::source`, which any lifetime serves.
    pub trait AsDynError<'a>: sealed::ErrorSeal<'a> {
        /// The value as a trait object, borrowed from `self`.
        fn as_dyn_error(&self) -> &(dyn Error + 'a);
    }

    impl<'a, T: Error + 'a> AsDynError<'a> for T {
        #[inline]
        fn as_dyn_error(&self) -> &(dyn Error + 'a) {
            self
        }
    }

    impl<'a> AsDynError<'a> for dyn Error + 'a {
        #[inline]
        fn as_dyn_error(&self) -> &(dyn Error + 'a) {
            self
        }
    }

    impl<'a> AsDynError<'a> for dyn Error + Send + 'a {
        #[inline]
        fn as_dyn_error(&self) -> &(dyn Error + 'a) {
            self
        }
    }

    impl<'a> AsDynError<'a> for dyn Error + Sync + 'a {
        #[inline]
        fn as_dyn_error(&self) -> &(dyn Error + 'a) {
            self
        }
    }

    impl<'a> AsDynError<'a> for dyn Error + Send + Sync + 'a {
        #[inline]
        fn as_dyn_error(&self) -> &(dyn Error + 'a) {
            self
        }
    }

    /// A field as a `{field}` placeholder shows it: generated code writes
    /// `(&&&Displayed(field)).as_display()`, where `field: &T` is bound by a pattern.
    ///
    /// Method lookup tries the three impls of [`AsDisplay`] one reference apart, the one with the
    /// most references first, and takes the first whose bounds hold:
    ///
    /// 1. `&&Displayed<T>` where `T: Display`: the field's own `Display`, so a type that shows
    ///    itself its own way does so even if it dereferences to a path;
    /// 2. `&Displayed<T>` where `T` is a path or dereferences to one, through any number of
    ///    steps (`PathBuf`, `&Path`, `Box<Path>`, `Cow<Path>`, `Arc<PathBuf>`, ...): shown as
    ///    `Path::display` shows it (with the `std` feature);
    /// 3. `Displayed<T>` for any `T`: the field itself, so that for a field without `Display`
    ///    the formatting macro reports that, at the placeholder, in its own words.
    ///
    /// None of the bounds is on the method itself: a bound that fails there would be reported
    /// instead of trying the next impl.
    pub struct Displayed<'a, T: ?Sized>(pub &'a T);

    /// The view of a [`Displayed`] field that `{}` formats; the marker `M` says how a path was
    /// reached (see `PathLike`) and is `()` otherwise.
    pub trait AsDisplay<'a, M>: sealed::DisplaySeal {
        /// What the field is formatted as.
        type Target;

        /// The displayable view of the field.
        fn as_display(&self) -> Self::Target;
    }

    impl<'a, T: Display + ?Sized> AsDisplay<'a, ()> for &&Displayed<'a, T> {
        type Target = &'a T;

        #[inline]
        fn as_display(&self) -> &'a T {
            self.0
        }
    }

    #[cfg(feature = "std")]
    impl<'a, M, T: PathLike<M> + ?Sized> AsDisplay<'a, M> for &Displayed<'a, T> {
        type Target = path::Display<'a>;

        #[inline]
        fn as_display(&self) -> path::Display<'a> {
            self.0.as_path().display()
        }
    }

    impl<'a, T: ?Sized> AsDisplay<'a, ()> for Displayed<'a, T> {
        type Target = &'a T;

        #[inline]
        fn as_display(&self) -> &'a T {
            self.0
        }
    }

    /// A path, or a type that dereferences to one. The marker counts the steps (`Here` for
    /// `Path` itself, `There<Here>` for a `PathBuf`), so that the impl for dereferencing types
    /// does not overlap the one for `Path`.
    #[cfg(feature = "std")]
    pub trait PathLike<M> {
        /// The path this value is or dereferences to.
        fn as_path(&self) -> &Path;
    }

    /// The marker of `Path` itself.
    #[cfg(feature = "std")]
    pub struct Here;

    /// The marker of a type that dereferences to one marked `M`.
    #[cfg(feature = "std")]
    pub struct There<M>(M);

    #[cfg(feature = "std")]
    impl PathLike<Here> for Path {
        #[inline]
        fn as_path(&self) -> &Path {
            self
        }
    }

    #[cfg(feature = "std")]
    impl<M, T: core::ops::Deref + ?Sized> PathLike<There<M>> for T
    where
        T::Target: PathLike<M>,
    {
        #[inline]
        fn as_path(&self) -> &Path {
            (**self).as_path()
        }
    }

    // The request type of `Error::provide`: in core where the error trait is.
    #[cfg(all(culprix_provide, culprix_core_error))]
    pub use core::error::Request;
    #[cfg(all(culprix_provide, not(culprix_core_error)))]
    pub use std::error::Request;

    /// Passes a `provide` request on to a source field, so that what the source offers (its
    /// backtrace among others) reaches the caller.
    #[cfg(culprix_provide)]
    pub trait CulprixProvide: sealed::ProvideSeal {
        /// Forwards `request` to this error's `provide`.
        fn culprix_provide<'a>(&'a self, request: &mut Request<'a>);
    }

    // `?Sized` covers the `dyn Error` objects as well; a boxed object reaches them by deref.
    #[cfg(culprix_provide)]
    impl<T: Error + ?Sized> CulprixProvide for T {
        #[inline]
        fn culprix_provide<'a>(&'a self, request: &mut Request<'a>) {
            self.provide(request);
        }
    }

    /// Offers `value` to a `provide` request, as `Request::provide_ref` does.
    #[cfg(culprix_provide)]
    #[inline]
    pub fn provide_ref<'a, T: ?Sized + 'static>(request: &mut Request<'a>, value: &'a T) {
        request.provide_ref::<T>(value);
    }

    #[cfg(culprix_provide)]
    pub use crate::__culprix_provide as provide;

    // The seals keep the traits above to the impls written here. Their names match no trait of
    // the standard library: rustc lists traits of the same name as one that is missing
    // ("implements similarly named trait"), in every crate that depends on this one.
    mod sealed {
        use super::Error;

        pub trait ErrorSeal<'a> {}
        impl<'a, T: Error + 'a> ErrorSeal<'a> for T {}
        impl<'a> ErrorSeal<'a> for dyn Error + 'a {}
        impl<'a> ErrorSeal<'a> for dyn Error + Send + 'a {}
        impl<'a> ErrorSeal<'a> for dyn Error + Sync + 'a {}
        impl<'a> ErrorSeal<'a> for dyn Error + Send + Sync + 'a {}

        pub trait DisplaySeal {}
        impl<T: ?Sized> DisplaySeal for super::Displayed<'_, T> {}
        impl<T: ?Sized> DisplaySeal for &super::Displayed<'_, T> {}
        impl<T: ?Sized> DisplaySeal for &&super::Displayed<'_, T> {}

        #[cfg(culprix_provide)]
        pub trait ProvideSeal {}
        #[cfg(culprix_provide)]
        impl<T: Error + ?Sized> ProvideSeal for T {}
    }
}

/// Writes a generated `provide` method: `provide! { self request { body } }`.
///
/// The method's signature names the unstable request type, so it is written here, where the
/// error member-access feature is enabled, and not by the derive: the crate that derives needs
/// no feature of its own. The body only calls this crate's helpers (`provide_ref`,
/// `CulprixProvide`), whose use needs no feature either.
#[cfg(culprix_provide)]
#[doc(hidden)]
#[macro_export]
#[allow_internal_unstable(error_generic_member_access)]
macro_rules! __culprix_provide {
    ($self:ident $request:ident $body:block) => {
        fn provide<'__request>(
            &'__request $self,
            $request: &mut $crate::__private::Request<'__request>,
        ) $body
    };
}
