//! What users see of derived struct errors: the message, the source chain, conversions.
// Needs std::backtrace (Rust 1.65): left out of the build with the oldest supported Rust (.ci/run).
#![cfg(not(culprix_oldest_rust))]
#![allow(clippy::incompatible_msrv)]

use culprix::Error;
use std::error::Error as _;
use std::fmt::Debug;
use std::io;
use std::path::PathBuf;

mod common;
use common::chain;

fn io_error(msg: &str) -> io::Error {
    io::Error::new(io::ErrorKind::NotFound, msg.to_string())
}

#[derive(Error, Debug)]
#[error("cannot read the configuration")]
pub struct ReadError {
    #[source]
    cause: io::Error,
}

#[derive(Error, Debug)]
#[error("code {}: {}", code, detail)]
pub struct Explicit {
    code: u16,
    detail: &'static str,
}

#[derive(Error, Debug)]
#[error("unit error")]
pub struct Unit;

#[derive(Error, Debug)]
#[error("tuple error with {} and {:?}", .0, .1)]
pub struct Tuple(u8, &'static str);

#[test]
fn display_uses_the_format_string_and_its_arguments() {
    let cases: Vec<(Box<dyn std::error::Error>, &str)> = vec![
        (
            Box::new(ReadError {
                cause: io_error("gone"),
            }),
            "cannot read the configuration",
        ),
        (
            Box::new(Explicit {
                code: 404,
                detail: "missing",
            }),
            "code 404: missing",
        ),
        (Box::new(Unit), "unit error"),
        (Box::new(Tuple(7, "x")), "tuple error with 7 and \"x\""),
    ];
    for (err, want) in cases {
        assert_eq!(err.to_string(), want);
    }
}

#[test]
fn source_returns_the_source_field() {
    let err = ReadError {
        cause: io_error("gone"),
    };
    assert_eq!(chain(&err), ["cannot read the configuration", "gone"]);
    let src = err.source().expect("a source");
    assert!(src.downcast_ref::<io::Error>().is_some());
    assert!(Unit.source().is_none());
    assert!(Explicit {
        code: 1,
        detail: ""
    }
    .source()
    .is_none());
}

// A field named `source` is the source without an attribute.
#[derive(Error, Debug)]
#[error("by name")]
pub struct ByName {
    source: io::Error,
}

#[derive(Error, Debug)]
#[error("maybe")]
pub struct Optional {
    #[source]
    cause: Option<io::Error>,
}

#[test]
fn optional_source_is_none_when_absent() {
    assert_eq!(
        chain(&ByName {
            source: io_error("named")
        }),
        ["by name", "named"]
    );
    assert!(Optional { cause: None }.source().is_none());
    assert_eq!(
        chain(&Optional {
            cause: Some(io_error("inner"))
        }),
        ["maybe", "inner"]
    );
}

#[derive(Error, Debug)]
#[error(transparent)]
pub struct Transparent(ReadError);

#[derive(Error, Debug)]
#[error(transparent)]
pub struct TransparentNamed {
    inner: io::Error,
}

#[test]
fn transparent_forwards_display_and_source() {
    let err = Transparent(ReadError {
        cause: io_error("deep"),
    });
    assert_eq!(err.to_string(), "cannot read the configuration");
    assert_eq!(chain(&err), ["cannot read the configuration", "deep"]);
    let named = TransparentNamed {
        inner: io_error("plain"),
    };
    assert_eq!(named.to_string(), "plain");
    assert!(named.source().is_none());
}

#[derive(Error, Debug)]
#[error("wrapped")]
pub struct FromIo {
    #[from]
    source: io::Error,
}

#[derive(Error, Debug)]
#[error("traced")]
pub struct FromWithBacktrace {
    #[from]
    source: io::Error,
    backtrace: std::backtrace::Backtrace,
}

#[derive(Error, Debug)]
#[error("maybe traced")]
pub struct FromOptional {
    #[from]
    source: Option<io::Error>,
    #[backtrace]
    trace: Option<std::backtrace::Backtrace>,
}

#[derive(Error, Debug)]
#[error("tuple from")]
pub struct FromTuple(#[from] io::Error);

fn open() -> Result<(), io::Error> {
    Err(io_error("no such file"))
}

fn load() -> Result<(), FromIo> {
    open()?;
    Ok(())
}

#[test]
fn from_builds_the_value_and_captures_a_backtrace() {
    let err = load().unwrap_err();
    assert_eq!(chain(&err), ["wrapped", "no such file"]);

    let traced = FromWithBacktrace::from(io_error("t"));
    assert_eq!(traced.source.to_string(), "t");
    // A captured backtrace: its status depends on RUST_BACKTRACE, but it exists.
    let _ = traced.backtrace.status();

    let opt = FromOptional::from(io_error("o"));
    assert_eq!(
        opt.source.as_ref().map(ToString::to_string).as_deref(),
        Some("o")
    );
    assert!(opt.trace.is_some());
    assert_eq!(chain(&opt), ["maybe traced", "o"]);

    let tuple: FromTuple = io_error("positional").into();
    assert_eq!(chain(&tuple), ["tuple from", "positional"]);
}

#[derive(Error, Debug)]
#[error("boxed")]
pub struct Boxed {
    #[source]
    cause: Box<dyn std::error::Error + Send + Sync>,
}

#[derive(Error, Debug)]
#[error("boxed plain")]
pub struct BoxedPlain {
    #[source]
    cause: Box<dyn std::error::Error>,
}

#[derive(Error, Debug)]
#[error("boxed send")]
pub struct BoxedSend(#[source] Box<dyn std::error::Error + Send>);

#[derive(Error, Debug)]
#[error("boxed sync")]
pub struct BoxedSync(#[from] Box<dyn std::error::Error + Sync>);

#[derive(Error, Debug)]
#[error(transparent)]
pub struct BoxedTransparent(Box<dyn std::error::Error + Send + Sync + 'static>);

#[test]
fn boxed_trait_object_sources() {
    assert_eq!(
        chain(&Boxed {
            cause: Box::new(io_error("a"))
        }),
        ["boxed", "a"]
    );
    assert_eq!(
        chain(&BoxedPlain {
            cause: "plain text".into()
        }),
        ["boxed plain", "plain text"]
    );
    assert_eq!(
        chain(&BoxedSend(Box::new(io_error("b")))),
        ["boxed send", "b"]
    );
    let sync: Box<dyn std::error::Error + Sync> = Box::new(io_error("c"));
    assert_eq!(chain(&BoxedSync::from(sync)), ["boxed sync", "c"]);
    let transparent = BoxedTransparent(Box::new(ReadError {
        cause: io_error("d"),
    }));
    assert_eq!(chain(&transparent), ["cannot read the configuration", "d"]);
}

#[derive(Error, Debug)]
#[error("cannot open {}", .path.display())]
pub struct PathMessage {
    path: PathBuf,
}

#[test]
fn path_fields() {
    let err = PathMessage {
        path: PathBuf::from("/etc/app.toml"),
    };
    assert_eq!(err.to_string(), "cannot open /etc/app.toml");
}

// Generic errors get the bounds their implementations need, and no more.
#[derive(Error, Debug)]
#[error("wrapping")]
pub struct Wrap<E> {
    #[source]
    inner: E,
}

#[derive(Error, Debug)]
#[error(transparent)]
pub struct Forward<E>(E);

#[derive(Error, Debug)]
#[error("limited: {:?}", .0)]
pub struct Limited<'a, T: Debug, const N: usize>(&'a [T; N]);

#[test]
fn generic_structs() {
    let w = Wrap {
        inner: io_error("generic"),
    };
    assert_eq!(chain(&w), ["wrapping", "generic"]);
    let f = Forward(Wrap {
        inner: io_error("x"),
    });
    assert_eq!(chain(&f), ["wrapping", "x"]);
    let arr = [1u8, 2];
    let l = Limited(&arr);
    assert_eq!(l.to_string(), "limited: [1, 2]");
    fn is_error<E: std::error::Error>(_: &E) {}
    is_error(&l);
}
