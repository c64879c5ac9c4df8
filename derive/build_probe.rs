//! Detects whether the compiler accepts the error member-access feature (`std::error::Request`,
//! `Error::provide`). It does on nightly, and on stable when `RUSTC_BOOTSTRAP=1` is set. The
//! derive's build script includes it; the derive then generates `provide` methods, and the culprix
//! crate (told through `links` metadata) offers `CulprixProvide`.

use std::env;
use std::ffi::OsString;
use std::fs;
use std::path::{Path, PathBuf};
use std::process::{Child, Command, Stdio};

const PROBE: &str = r#"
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

/// A compile of the probe with the compiler cargo uses for this build, running in the background
/// (the build scripts compile the C++ core meanwhile).
pub struct Probe {
    child: Option<Child>,
    out_dir: PathBuf,
}

impl Probe {
    /// Whether the probe compiled.
    pub fn finish(self) -> bool {
        let ok = match self.child {
            Some(mut child) => child.wait().map(|s| s.success()).unwrap_or(false),
            None => false,
        };
        remove_quietly(&self.out_dir.join("libculprix_probe.rmeta"));
        ok
    }
}

/// Starts the probe compile.
pub fn start() -> Probe {
    // rustc reads the bootstrap switch itself, so a change of it changes the answer.
    println!("cargo:rerun-if-env-changed=RUSTC_BOOTSTRAP");
    let Some(out_dir) = env::var_os("OUT_DIR").map(PathBuf::from) else {
        return Probe {
            child: None,
            out_dir: PathBuf::new(),
        };
    };
    let rustc = env::var_os("RUSTC").unwrap_or_else(|| OsString::from("rustc"));
    let source = out_dir.join("probe_provide.rs");
    if fs::write(&source, PROBE).is_err() {
        return Probe {
            child: None,
            out_dir,
        };
    }

    // The probe runs the compiler itself, not a configured wrapper (a caching wrapper would only
    // add noise); the environment is inherited, RUSTC_BOOTSTRAP with it.
    let mut cmd = Command::new(rustc);
    cmd.arg("--edition=2021")
        .arg("--crate-name=culprix_probe")
        .arg("--crate-type=lib")
        .arg("--emit=metadata")
        .arg("--cap-lints=allow")
        .arg("-o")
        .arg(out_dir.join("libculprix_probe.rmeta"))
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
        out_dir,
    }
}

fn remove_quietly(path: &Path) {
    let _ = fs::remove_file(path);
}
