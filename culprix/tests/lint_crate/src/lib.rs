//! Derived errors of every shape, for clippy.
#![forbid(unsafe_code)]

use culprix::Error;
use std::backtrace::Backtrace;
use std::fmt::Debug;
use std::io;
use std::path::PathBuf;

/// A struct with placeholders, a path and a source.
#[derive(Error, Debug)]
#[error("cannot read {path} at line {line}: {reason:?}")]
pub struct ReadError {
    path: PathBuf,
    line: u32,
    reason: &'static str,
    #[source]
    cause: io::Error,
}

/// A tuple struct with positional placeholders and a conversion.
#[derive(Error, Debug)]
#[error("io error {0}")]
pub struct IoError(#[from] io::Error);

/// A conversion that captures a backtrace.
#[derive(Error, Debug)]
#[error("traced")]
pub struct Traced {
    #[from]
    source: io::Error,
    backtrace: Backtrace,
}

/// A transparent wrapper over a boxed error.
#[derive(Error, Debug)]
#[error(transparent)]
pub struct Opaque(Box<dyn std::error::Error + Send + Sync>);

/// A generic error.
#[derive(Error, Debug)]
#[error("{value} failed: {detail:?}")]
pub struct Generic<T, E> {
    value: T,
    detail: E,
    #[source]
    source: Option<E>,
}

/// An enum of every variant kind.
#[derive(Error, Debug)]
pub enum AppError {
    /// Unit.
    #[error("application error")]
    Unit,
    /// Tuple with a placeholder.
    #[error("code {0:#x}")]
    Code(u32),
    /// Named fields and a leading-dot argument.
    #[error("parse {name}: {}", .line + 1)]
    Parse {
        /// The name.
        name: String,
        /// The line.
        line: usize,
    },
    /// Conversion.
    #[error("io")]
    Io(#[from] io::Error),
    /// Transparent.
    #[error(transparent)]
    Read(ReadError),
    /// Backtrace beside a source.
    #[error("with trace")]
    WithTrace {
        /// The source.
        #[source]
        cause: IoError,
        /// Its trace.
        backtrace: Backtrace,
    },
}

/// An empty enum.
#[derive(Error, Debug)]
pub enum Never {}

/// A parameter that already carries the bound its placeholder needs: the derive's own bound
/// must not repeat it.
#[derive(Error, Debug)]
pub enum Keyed<K: Debug> {
    /// Shown with `{:?}`.
    #[error("{key:?}")]
    A {
        /// The key.
        key: K,
    },
}

/// The same bound in a where-clause, on a struct.
#[derive(Error, Debug)]
#[error("{key:?} and {key}")]
pub struct KeyedStruct<K>
where
    K: std::fmt::Debug + std::fmt::Display,
{
    key: K,
}

macro_rules! keyed {
    ($name:ident, $param:ident) => {
        /// Built by `macro_rules!`, the parameter from the caller.
        #[derive(Error, Debug)]
        pub enum $name<$param: std::fmt::Debug> {
            /// Shown with `{:?}`.
            #[error("{key:?}")]
            A {
                /// The key.
                key: $param,
            },
        }
    };
}

keyed!(BuiltKeyed, K);

/// A field named bare in the arguments, its name given by a macro's caller.
macro_rules! counted {
    ($name:ident, $count:ident) => {
        /// Counts.
        #[derive(Error, Debug)]
        #[error("{count} items, {} pairs", $count / 2)]
        pub struct $name {
            $count: usize,
        }
    };
}

counted!(Counted, count);
