//! A configuration loader, written the way an application would write it with culprix.
//!
//! It reads `key = value` files from a configuration folder, parses them, checks them against
//! the application's own rules and prints every failure with its whole chain of causes, through
//! `culprix::Report`. The files it loads live in `examples/config/` (one of them,
//! `missing.conf`, on purpose not); they are found through the package's manifest directory, so
//! `cargo run --example config` works from any folder of the checkout.
//!
//! With `RUST_BACKTRACE=1` the error of the missing file also shows the backtrace that its
//! `#[from]` conversion captured.

// The backtrace fields need Rust 1.65, newer than the crates' rust-version (1.63).
#![allow(clippy::incompatible_msrv)]
// On a compiler that offers the error member-access feature (nightly), the derive also writes a
// `provide` method for every error with a backtrace field, through a macro of culprix that
// enables the feature for itself: this crate needs no feature of its own.

use culprix::{Error, Report};
use std::backtrace::{Backtrace, BacktraceStatus};
use std::fs;
use std::io;
use std::num::ParseIntError;
use std::path::{Path, PathBuf};
use std::str::FromStr;

/// The settings of the application.
#[derive(Debug)]
pub struct Config {
    pub name: String,
    pub port: u16,
    pub workers: u32,
    /// Relative to the folder of the configuration file.
    pub log_dir: PathBuf,
}

/// Loading one configuration file failed. `path` is the file as the caller named it.
#[derive(Error, Debug)]
#[error("cannot load {path}")]
pub struct ConfigError {
    path: PathBuf,
    #[source]
    cause: LoadError,
}

/// Why a file did not load.
#[derive(Error, Debug)]
pub enum LoadError {
    /// `?` on an `io::Error` lands here, through the `From` impl that `#[from]` derives; the
    /// conversion also captures a backtrace into the `backtrace` field.
    #[error("cannot read the file")]
    Read {
        #[from]
        source: io::Error,
        backtrace: Backtrace,
    },
    /// The parser's error says where the file went wrong; this variant adds nothing to it.
    #[error(transparent)]
    Parse(#[from] ParseError),
    /// One of the application's rules refused the file. Rules fail with errors of their own
    /// types, boxed; this variant shows the boxed error's message and its source as they are.
    #[error(transparent)]
    Rule(#[from] Box<dyn std::error::Error + Send + Sync>),
}

/// An entry that does not parse. Line and column count from 1.
#[derive(Error, Debug)]
#[error("bad entry at line {line}, column {column}")]
pub struct ParseError {
    line: usize,
    column: usize,
    #[source]
    kind: Syntax,
}

/// What is wrong with an entry.
#[derive(Error, Debug)]
pub enum Syntax {
    #[error("expected `key = value`")]
    MissingEquals,
    #[error("unknown key `{0}`")]
    UnknownKey(String),
    // A field named `source` is the source without an attribute.
    #[error("`{}` expects a whole number, found {:?}", .key, .value)]
    NotANumber {
        key: &'static str,
        value: String,
        source: ParseIntError,
    },
}

/// A rule of the application: a number outside the range it allows.
#[derive(Error, Debug)]
#[error("`{key}` must be between {min} and {max}, found {value}")]
pub struct OutOfRange {
    key: &'static str,
    value: u32,
    min: u32,
    max: u32,
}

/// A rule of the application: the log folder must exist.
#[derive(Error, Debug)]
#[error("the log folder {path} cannot be opened")]
pub struct LogDirError {
    path: PathBuf,
    source: io::Error,
}

impl ConfigError {
    /// The backtrace captured where reading the file failed, if it was.
    pub fn backtrace(&self) -> Option<&Backtrace> {
        match &self.cause {
            LoadError::Read { backtrace, .. } => Some(backtrace),
            _ => None,
        }
    }
}

/// Loads the configuration file `name` from the configuration folder `root`.
pub fn load(root: &Path, name: &Path) -> Result<Config, ConfigError> {
    load_file(&root.join(name)).map_err(|cause| ConfigError {
        path: name.to_owned(),
        cause,
    })
}

fn load_file(file: &Path) -> Result<Config, LoadError> {
    let text = fs::read_to_string(file)?; // io::Error -> LoadError::Read
    let config = parse(&text)?; // ParseError -> LoadError::Parse
    check(&config, file.parent().unwrap_or(Path::new(".")))?; // boxed -> LoadError::Rule
    Ok(config)
}

fn parse(text: &str) -> Result<Config, ParseError> {
    let mut config = Config {
        name: String::from("app"),
        port: 8080,
        workers: 1,
        log_dir: PathBuf::from("."),
    };
    for (index, line) in text.lines().enumerate() {
        // The column of the character at byte `offset` of the line.
        let at = |offset: usize, kind: Syntax| ParseError {
            line: index + 1,
            column: line[..offset].chars().count() + 1,
            kind,
        };
        let entry = line.trim_start();
        let key_offset = line.len() - entry.len();
        if entry.is_empty() || entry.starts_with('#') {
            continue;
        }
        let Some(equals) = line.find('=') else {
            return Err(at(key_offset, Syntax::MissingEquals));
        };
        let key = line[..equals].trim();
        let rest = &line[equals + 1..];
        let value_offset = equals + 1 + (rest.len() - rest.trim_start().len());
        let value = rest.trim();
        match key {
            "name" => config.name = value.to_owned(),
            "port" => config.port = number("port", value).map_err(|e| at(value_offset, e))?,
            "workers" => {
                config.workers = number("workers", value).map_err(|e| at(value_offset, e))?;
            }
            "log_dir" => config.log_dir = PathBuf::from(value),
            _ => return Err(at(key_offset, Syntax::UnknownKey(key.to_owned()))),
        }
    }
    Ok(config)
}

fn number<T: FromStr<Err = ParseIntError>>(key: &'static str, value: &str) -> Result<T, Syntax> {
    value.parse().map_err(|source| Syntax::NotANumber {
        key,
        value: value.to_owned(),
        source,
    })
}

/// The application's own rules. Each fails with an error type of its own; the boxed error
/// carries whichever it is.
fn check(config: &Config, dir: &Path) -> Result<(), Box<dyn std::error::Error + Send + Sync>> {
    const MAX_WORKERS: u32 = 64;
    if !(1..=MAX_WORKERS).contains(&config.workers) {
        return Err(OutOfRange {
            key: "workers",
            value: config.workers,
            min: 1,
            max: MAX_WORKERS,
        }
        .into());
    }
    fs::read_dir(dir.join(&config.log_dir)).map_err(|source| LogDirError {
        path: config.log_dir.clone(),
        source,
    })?;
    Ok(())
}

/// Prints an error and every error below it, one per line: `{:#}` of a report.
fn report(err: ConfigError) {
    let report = Report::new(err);
    println!("error: {report:#}");
    // Where the compiler has `provide`, the report finds the backtrace and prints it itself.
    if !cfg!(culprix_provide) {
        if let Some(backtrace) = report.error().backtrace() {
            if backtrace.status() == BacktraceStatus::Captured {
                // A captured backtrace ends with a line break of its own.
                print!("\nBacktrace:\n{backtrace}");
            }
        }
    }
}

fn main() {
    let root = Path::new(env!("CARGO_MANIFEST_DIR")).join("examples");
    let files = [
        "config/app.conf",
        "config/missing.conf",
        "config/broken.conf",
        "config/typo.conf",
        "config/too_many_workers.conf",
        "config/no_log_dir.conf",
    ];
    for name in files {
        match load(&root, Path::new(name)) {
            Ok(config) => println!(
                "loaded {name}: {} on port {} with {} workers, logging to {}",
                config.name,
                config.port,
                config.workers,
                config.log_dir.display()
            ),
            Err(err) => report(err),
        }
        println!();
    }
}
