//! Asks the compiler two questions:
//!
//! - does it accept the error member-access feature (`std::error::Request`, `Error::provide`)?
//!   It does on nightly, and on stable when `RUSTC_BOOTSTRAP=1` is set. The derive then
//!   generates `provide` methods, and the culprix crate offers `CulprixProvide`;
//! - is the error trait in core (`core::error::Error`, stable since Rust 1.81)? The derive then
//!   names it there, so that `no_std` crates can derive, and the culprix crate uses it too.
//!
//! A small crate compiled with the compiler cargo uses answers each for sure, but is a whole
//! compile, run while the C++ core compiles on the same CPUs, where `rustc -vV`, or a `-Z` flag
//! it rejects, answers at once. So two quick questions go first, and a probe compiles only where
//! they leave the answer open:
//!
//! - rustc rejects `-Z` flags (for the probe's crate name, which the bootstrap switch may name)
//!   exactly where it rejects `#![feature]`: on stable and beta without the switch. Asked of the
//!   compiler itself, so that a wrapper script that sets the switch is seen too;
//! - the release `rustc -vV` names settles core's error trait for a stable or beta compiler, and
//!   for a nightly of any but the 1.81 cycle that stabilised it, when neither RUSTFLAGS (which
//!   could add an attribute) nor another target (whose core may be missing) are involved.
//!
//! The derive's build script includes this file beside build_cpp.rs, whose helpers it uses, and
//! tells the culprix crate the answers through `links` metadata.

use super::cpp::{spawn, success, var};
use std::env;
use std::ffi::OsString;
use std::fs;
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
    /// cargo takes `rustc-check-cfg`: only cargo 1.80 on does without a warning of its own, and
    /// the compiler's release stands in for cargo's (Debian pairs rustc 1.63 with cargo 1.65).
    pub check_cfg: bool,
}

// The cfgs the crates declare: the two answers, and `culprix_oldest_rust`, which .ci/run sets
// when it tests with the oldest supported Rust.
const CFGS: [&str; 3] = [
    "culprix_provide",
    "culprix_core_error",
    "culprix_oldest_rust",
];

impl Answers {
    /// Tells cargo the answers as cfgs of the crate being built; with `links` also as the
    /// metadata the culprix crate reads (DEP_CULPRIX_DERIVE_PROVIDE, DEP_CULPRIX_DERIVE_CORE_ERROR),
    /// so that the two crates agree, and whether to declare the cfgs (DEP_CULPRIX_DERIVE_CHECK_CFG).
    pub fn print(&self, links: bool) {
        let mut lines = String::new();
        if links {
            lines.push_str(&format!("cargo:check_cfg={}\n", self.check_cfg as u8));
        }
        if self.check_cfg {
            for cfg in &CFGS {
                lines.push_str(&format!("cargo:rustc-check-cfg=cfg({cfg})\n"));
            }
        }
        answer(&mut lines, "provide", self.provide, links);
        answer(&mut lines, "core_error", self.core_error, links);
        print!("{lines}");
    }
}

// An answer: the cfg `culprix_<name>` where it is yes; with `links` the metadata `<name>`.
fn answer(lines: &mut String, name: &str, yes: bool, links: bool) {
    if yes {
        lines.push_str(&format!("cargo:rustc-cfg=culprix_{name}\n"));
    }
    if links {
        lines.push_str(&format!("cargo:{name}={}\n", yes as u8));
    }
}

/// The questions in flight: first `rustc -vV` and the `-Z` check, then the probe compiles they
/// leave open.
pub struct Probes {
    rustc: OsString,
    version: Option<Child>,
    unstable: Option<Child>,
    decided: bool,
    provide: Option<Child>,
    core_error: Option<Child>,
    // The answer `rustc -vV` gave, when it gave one.
    core_error_known: Option<bool>,
    // Whether cargo takes `rustc-check-cfg`, by the release `rustc -vV` names.
    check_cfg: bool,
}

/// Starts the quick questions. The probes run the compiler itself, not a configured wrapper (a
/// caching wrapper would only add noise); the environment is inherited, RUSTC_BOOTSTRAP with
/// it.
pub fn start() -> Probes {
    // rustc reads the bootstrap switch itself, so a change of it changes the answer.
    println!("cargo:rerun-if-env-changed=RUSTC_BOOTSTRAP");
    let rustc = match env::var_os("RUSTC") {
        Some(rustc) => rustc,
        None => OsString::from("rustc"),
    };
    let version = spawn(
        Command::new(&rustc).arg("-vV"),
        Stdio::piped(),
        Stdio::null(),
    );
    let unstable = spawn(
        Command::new(&rustc)
            .arg("--crate-name=culprix_probe_provide")
            .arg("-Zunstable-options")
            .arg("--print=sysroot"),
        Stdio::null(),
        Stdio::null(),
    );
    Probes {
        rustc,
        version,
        unstable,
        decided: false,
        provide: None,
        core_error: None,
        core_error_known: None,
        check_cfg: true,
    }
}

impl Probes {
    /// Reads the quick answers and starts the probe compiles they leave open; once.
    pub fn decide(&mut self) {
        if self.decided {
            return;
        }
        self.decided = true;
        let release = match self.version.take() {
            Some(child) => {
                let text = output_of(child);
                self.check_cfg = check_cfg_by_release(&text);
                core_error_by_release(&text)
            }
            None => None,
        };
        let unstable = match &mut self.unstable {
            Some(child) => success(child),
            None => false,
        };
        // The tool may be cross-compiled.
        let target = match (var("TARGET"), var("HOST")) {
            (Some(target), Some(host)) if target != host => target,
            _ => String::new(),
        };
        let flags = var("CARGO_ENCODED_RUSTFLAGS").unwrap_or_default();
        if unstable {
            self.provide = self.compile("provide", PROVIDE, &target, &flags);
        }
        if target.is_empty() && flags.is_empty() {
            self.core_error_known = release;
        }
        if self.core_error_known.is_none() {
            self.core_error = self.compile("core_error", CORE_ERROR, &target, &flags);
        }
    }

    /// Waits for the probe compiles.
    pub fn finish(mut self) -> Answers {
        self.decide();
        let provide = compiled(&mut self.provide, "provide");
        let core_error = match self.core_error_known {
            Some(yes) => yes,
            None => compiled(&mut self.core_error, "core_error"),
        };
        Answers {
            provide,
            core_error,
            check_cfg: self.check_cfg,
        }
    }

    // Starts the compile of one probe, for `target` ("": the host's) with the flags the crate
    // itself is compiled with (CARGO_ENCODED_RUSTFLAGS, separated by 0x1f, empty ones left out);
    // `-Zallow-features` among them can forbid the feature even on nightly.
    fn compile(&self, name: &str, text: &str, target: &str, flags: &str) -> Option<Child> {
        let out_dir = var("OUT_DIR")?;
        let source = format!("{out_dir}/probe_{name}.rs");
        if fs::write(&source, text).is_err() {
            return None;
        }
        let mut cmd = Command::new(&self.rustc);
        cmd.arg("--edition=2021")
            .arg(format!("--crate-name=culprix_probe_{name}"))
            .arg("--crate-type=lib")
            .arg("--emit=metadata")
            .arg("--cap-lints=allow")
            .arg("-o")
            .arg(output(&out_dir, name))
            .arg(source);
        if !target.is_empty() {
            cmd.arg("--target").arg(target);
        }
        for flag in flags.split('\x1f') {
            if !flag.is_empty() {
                cmd.arg(flag);
            }
        }
        spawn(&mut cmd, Stdio::null(), Stdio::null())
    }
}

// What a command wrote, once it succeeded ("" otherwise).
fn output_of(child: Child) -> String {
    match child.wait_with_output() {
        Ok(out) if out.status.success() => String::from_utf8_lossy(&out.stdout).into_owned(),
        _ => String::new(),
    }
}

// The file a probe writes.
fn output(out_dir: &str, name: &str) -> String {
    format!("{out_dir}/libculprix_probe_{name}.rmeta")
}

// Whether a probe compiled; its output goes.
fn compiled(child: &mut Option<Child>, name: &str) -> bool {
    let ok = match child {
        Some(child) => success(child),
        None => false,
    };
    if let Some(out_dir) = var("OUT_DIR") {
        let _ = fs::remove_file(output(&out_dir, name));
    }
    ok
}

// The release `rustc -vV` names ("1.97.0-nightly"): the minor version where the version reads
// as 1.<minor>.<patch>, and the channel after the first dash (None for a stable release). None
// without a release line; the minor version None where the version does not read so.
fn release(text: &str) -> Option<(Option<&str>, Option<&str>)> {
    for line in text.split('\n') {
        let mut words = line.split_whitespace();
        let release = match (words.next(), words.next(), words.next()) {
            (Some("release:"), Some(release), None) => release,
            _ => continue,
        };
        let mut parts = release.split('-');
        let version = parts.next().unwrap_or_default();
        let mut numbers = version.split('.');
        let minor = match (
            numbers.next(),
            numbers.next(),
            numbers.next(),
            numbers.next(),
        ) {
            (Some("1"), Some(minor), Some(_), None) if !minor.is_empty() => Some(minor),
            _ => None,
        };
        return Some((minor, parts.next()));
    }
    None
}

// The value of a minor version's digits, up to 999 (any more counts as 1000); None where it
// has a character other than a digit.
fn minor(digits: &str) -> Option<u32> {
    let mut minor = 0;
    for digit in digits.bytes() {
        if !digit.is_ascii_digit() {
            return None;
        }
        if minor < 1000 {
            minor = minor * 10 + u32::from(digit - b'0');
        }
    }
    Some(minor)
}

/// Whether the release `rustc -vV` names leaves cargo's `rustc-check-cfg` in: all but a release
/// that reads as one before 1.80 (whose cargo warns that it needs an unstable flag).
pub fn check_cfg_by_release(text: &str) -> bool {
    let digits = match release(text) {
        Some((Some(digits), _)) => digits,
        _ => return true,
    };
    // A minor version of more than two digits reads as no older release.
    match minor(digits) {
        Some(minor) => digits.len() > 2 || minor >= 80,
        None => true,
    }
}

/// What the release `rustc -vV` names ("1.95.0", "1.96.0-beta.3", "1.97.0-nightly") tells of
/// `core::error::Error`: in core from 1.81 on, for a nightly from 1.82 on (the 1.81 nightlies
/// lacked it until its stabilisation); None where only a compile can tell (a 1.81 nightly, a
/// compiler built from other sources, an answer that does not read as a release).
pub fn core_error_by_release(text: &str) -> Option<bool> {
    let (digits, channel) = release(text)?;
    let minor = minor(digits?)?;
    match channel {
        None => Some(minor >= 81),
        Some(channel) if channel.starts_with("beta") => Some(minor >= 81),
        Some("nightly") if minor != 81 => Some(minor > 81),
        Some(_) => None,
    }
}
