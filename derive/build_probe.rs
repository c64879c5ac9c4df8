//! Asks the compiler two questions, each by compiling a small crate:
//!
//! - does it accept the error member-access feature (`std::error::Request`, `Error::provide`)?
//!   It does on nightly, and on stable when `RUSTC_BOOTSTRAP=1` is set. The derive then
//!   generates `provide` methods, and the culprix crate offers `CulprixProvide`;
//! - is the error trait in core (`core::error::Error`, stable since Rust 1.81)? The derive then
//!   names it there, so that `no_std` crates can derive, and the culprix crate uses it too.
//!
//! The derive's build script includes this file and tells the culprix crate the answers through
//! `links` metadata.

use std::env;
use std::ffi::OsString;
use std::fs;
use std::path::{Path, PathBuf};
use std::process::{Child, Command, Stdio};

// Implements `provide` and asks for a member, as generated code and its users do.
const PROVIDE: &str = r#"
#![feature(error_generic_member_access)]

use std::error::{Error, Request};
use std::fmt::{self, Debug, Display};

struct Trace;

struct Probe(Trace);

impl Debug for Probe {
    fn fmt(&self, f: &mut fmt::Formatter) -> fmt::Result {
        f.write_str("Probe")
    }
}

impl Display for Probe {
    fn fmt(&self, f: &mut fmt::Formatter) -> fmt::Result {
        f.write_str("Probe")
    }
}

impl Error for Probe {
    fn provide<'a>(&'a self, request: &mut Request<'a>) {
        request.provide_ref::<Trace>(&self.0);
    }
}

pub fn probe(e: &(dyn Error + 'static)) -> bool {
    std::error::request_ref::<Trace>(e).is_some()
}

pub fn make() -> Box<dyn Error> {
    Box::new(Probe(Trace))
}
"#;

// A `no_std` crate (no feature, so no bootstrap switch changes the answer) that implements and
// calls the error trait of core.
const CORE_ERROR: &str = r#"
#![no_std]

use core::error::Error;
use core::fmt;

#[derive(Debug)]
struct Probe;

impl fmt::Display for Probe {
    fn fmt(&self, f: &mut fmt::Formatter) -> fmt::Result {
        f.write_str("Probe")
    }
}

impl Error for Probe {}

pub fn source<'a>(e: &'a (dyn Error + 'static)) -> Option<&'a (dyn Error + 'static)> {
    e.source()
}

pub fn make() -> &'static (dyn Error + Send + Sync + 'static) {
    &Probe
}
"#;

/// What the probes found out.
pub struct Answers {
    /// The error member-access feature compiles: generate `provide` methods.
    pub provide: bool,
    /// `core::error::Error` exists: name it instead of std's.
    pub core_error: bool,
}

/// Both probe compiles, running in the background.
pub struct Probes {
    provide: Probe,
    core_error: Probe,
}

impl Probes {
    /// Waits for both compiles.
    pub fn finish(self) -> Answers {
        Answers {
            provide: self.provide.finish(),
            core_error: self.core_error.finish(),
        }
    }
}

/// Starts both probe compiles.
pub fn start() -> Probes {
    // rustc reads the bootstrap switch itself, so a change of it changes the answer.
    println!("cargo:rerun-if-env-changed=RUSTC_BOOTSTRAP");
    Probes {
        provide: start_one("provide", PROVIDE),
        core_error: start_one("core_error", CORE_ERROR),
    }
}

/// A compile of one probe with the compiler cargo uses for this build, running in the background
/// (the build scripts compile the C++ core meanwhile).
struct Probe {
    child: Option<Child>,
    output: PathBuf,
}

impl Probe {
    /// Whether the probe compiled.
    fn finish(self) -> bool {
        let ok = match self.child {
            Some(mut child) => child.wait().map(|s| s.success()).unwrap_or(false),
            None => false,
        };
        remove_quietly(&self.output);
        ok
    }
}

fn start_one(name: &str, text: &str) -> Probe {
    let failed = Probe {
        child: None,
        output: PathBuf::new(),
    };
    let Some(out_dir) = env::var_os("OUT_DIR").map(PathBuf::from) else {
        return failed;
    };
    let rustc = env::var_os("RUSTC").unwrap_or_else(|| OsString::from("rustc"));
    let source = out_dir.join(format!("probe_{name}.rs"));
    let output = out_dir.join(format!("libculprix_probe_{name}.rmeta"));
    if fs::write(&source, text).is_err() {
        return failed;
    }

    // The probe runs the compiler itself, not a configured wrapper (a caching wrapper would only
    // add noise); the environment is inherited, RUSTC_BOOTSTRAP with it.
    let mut cmd = Command::new(rustc);
    cmd.arg("--edition=2021")
        .arg(format!("--crate-name=culprix_probe_{name}"))
        .arg("--crate-type=lib")
        .arg("--emit=metadata")
        .arg("--cap-lints=allow")
        .arg("-o")
        .arg(&output)
        .arg(&source);
    if let (Some(target), Some(host)) = (env::var_os("TARGET"), env::var_os("HOST")) {
        if target != host {
            cmd.arg("--target").arg(target);
        }
    }
    // The flags the crate itself is compiled with; `-Zallow-features` among them can forbid
    // the feature even on nightly.
    if let Ok(flags) = env::var("CARGO_ENCODED_RUSTFLAGS") {
        for flag in flags.split('\x1f') {
            if !flag.is_empty() {
                cmd.arg(flag);
            }
        }
    }
    cmd.stdin(Stdio::null())
        .stdout(Stdio::null())
        .stderr(Stdio::null());

    Probe {
        child: cmd.spawn().ok(),
        output,
    }
}

fn remove_quietly(path: &Path) {
    let _ = fs::remove_file(path);
}
