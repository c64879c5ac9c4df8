//! Generated code is clean under clippy's `all` and `pedantic` groups with `-D warnings`, in a
//! user crate of its own: tests/lint_crate/src/lib.rs, derived errors of every shape, built with
//! a manifest written here (a folder with a manifest of its own would be left out of this
//! crate's package), so that the test runs from the package as from the workspace. And it meets
//! whatever levels a crate sets for rustc's lints: `forbid` included.
// Needs clippy of the compiler under test, which Debian's rustc comes without: left out of the
// build with the oldest supported Rust (.ci/run).
#![cfg(not(culprix_oldest_rust))]

use std::io::Write;
use std::path::{Path, PathBuf};
use std::process::Command;

mod fixture;

// Where the lint crate finds culprix-derive: the workspace's culprix names it by path; a
// culprix unpacked from its package names it by version, and finds it unpacked beside itself.
fn derive_patch(culprix: &Path) -> Result<String, String> {
    let parent = culprix.parent().unwrap_or(culprix);
    if parent.join("derive/Cargo.toml").is_file() {
        return Ok(String::new());
    }
    let unpacked = parent.join(concat!("culprix-derive-", env!("CARGO_PKG_VERSION")));
    if unpacked.join("Cargo.toml").is_file() {
        return Ok(format!(
            "\n[patch.crates-io]\nculprix-derive = {{ path = {:?} }}\n",
            unpacked.display().to_string()
        ));
    }
    Err(format!(
        "skipped: clippy over generated code needs the culprix-derive sources, which are neither \
         at {} (the workspace) nor at {} (unpacked beside this package)",
        parent.join("derive").display(),
        unpacked.display()
    ))
}

#[test]
fn clippy_pedantic_is_clean_on_generated_code() {
    let culprix = Path::new(env!("CARGO_MANIFEST_DIR"));
    let source = culprix.join("tests/lint_crate/src/lib.rs");
    assert!(
        source.is_file(),
        "the lint test's fixture {} is missing",
        source.display()
    );
    let patch = match derive_patch(culprix) {
        Ok(patch) => patch,
        Err(skipped) => {
            // Straight to stderr, past the test harness's capture.
            let _ = writeln!(std::io::stderr(), "{skipped}");
            return;
        }
    };
    let tmp = PathBuf::from(env!("CARGO_TARGET_TMPDIR"));
    let krate = tmp.join("lint_crate_manifest");
    std::fs::create_dir_all(&krate).expect("creating the lint crate's folder");
    let manifest = krate.join("Cargo.toml");
    std::fs::write(
        &manifest,
        format!(
            "[package]\nname = \"culprix-lint-crate\"\nversion = \"0.0.0\"\nedition = \"2021\"\n\
             publish = false\n\n[lib]\npath = {:?}\n\n[dependencies]\nculprix = {{ path = {:?} }}\n\
             {patch}\n[workspace]\n",
            source.display().to_string(),
            culprix.display().to_string()
        ),
    )
    .expect("writing the lint crate's manifest");
    let cargo = std::env::var_os("CARGO").unwrap_or_else(|| "cargo".into());
    let out = Command::new(cargo)
        .args(["clippy", "--offline", "--quiet", "--manifest-path"])
        .arg(&manifest)
        .args([
            "--",
            "-D",
            "warnings",
            "-D",
            "clippy::all",
            "-D",
            "clippy::pedantic",
            // In the nursery group of current clippy, and enabled by crates that keep their
            // bounds tidy: the derive must not repeat a bound the item already has.
            "-D",
            "clippy::trait_duplication_in_bounds",
        ])
        // tests/crates.rs builds in the same folder: the derive is built once for both.
        .env("CARGO_TARGET_DIR", tmp.join("lint_crate"))
        .env_remove("RUSTC_BOOTSTRAP")
        .output()
        .expect("running cargo clippy (is clippy installed?)");
    let stderr = String::from_utf8_lossy(&out.stderr);
    // A finding names the lint level that made it an error.
    assert!(
        out.status.success(),
        "{}:\n{stderr}",
        if stderr.contains("implied by `-D") {
            "clippy found problems in generated code"
        } else {
            "cargo clippy could not check the lint crate"
        }
    );
}

/// The usual forms, written out and built by `macro_rules!`, in a crate that forbids lints whose
/// level generated code might want to lower: they compile silently and behave.
const FORBIDDING_BODY: &str = r#"
use culprix::Error;
use std::backtrace::Backtrace;
use std::fmt::Debug;
use std::io;
use std::path::PathBuf;

#[derive(Error, Debug)]
#[error("cannot read {path} at line {line}: {}", .reason.len())]
pub struct ReadError {
    path: PathBuf,
    line: u32,
    reason: &'static str,
    #[source]
    cause: io::Error,
}

#[derive(Error, Debug)]
#[error("converted")]
pub struct Converted {
    #[from]
    source: io::Error,
    backtrace: Backtrace,
}

#[derive(Error, Debug)]
#[error(transparent)]
pub struct Opaque(Box<dyn std::error::Error + Send + Sync>);

#[derive(Error, Debug)]
pub enum AppError<K: Debug> {
    #[error("unit")]
    Unit,
    #[error("code {0:#x}")]
    Code(u32),
    #[error("{key:?} unused {}", .line + 1)]
    Keyed { key: K, line: usize, unused: u8 },
    #[error("io")]
    Io(#[from] io::Error),
    #[error(transparent)]
    Read(ReadError),
    #[error("maybe")]
    Maybe {
        #[source]
        cause: Option<ReadError>,
        #[backtrace]
        trace: Option<Backtrace>,
    },
}

macro_rules! built {
    ($name:ident, $field:ident) => {
        #[derive(Error, Debug)]
        pub enum $name {
            #[error("built {}", .$field)]
            One { $field: u8, other: u8 },
            #[error("built io")]
            Io(#[from] io::Error, Backtrace),
        }
    };
}

built!(Built, code);

// Fields the arguments name bare, written out and from a macro's caller.
#[derive(Error, Debug)]
#[error("{} of {}", count / 2, count)]
pub struct Halves {
    count: usize,
}

macro_rules! counted {
    ($name:ident, $count:ident) => {
        #[derive(Error, Debug)]
        #[error("{} items", $count)]
        pub struct $name {
            $count: usize,
        }
    };
}

counted!(Counted, items);

fn main() {
    let read = ReadError {
        path: PathBuf::from("a/b"),
        line: 3,
        reason: "bad",
        cause: io::Error::new(io::ErrorKind::Other, "disk"),
    };
    assert_eq!(read.to_string(), "cannot read a/b at line 3: 3");
    assert!(std::error::Error::source(&read).is_some());
    let c = Converted::from(io::Error::new(io::ErrorKind::Other, "x"));
    assert_eq!(c.to_string(), "converted");
    let _ = &c.backtrace;
    assert_eq!(Opaque("boxed".into()).to_string(), "boxed");
    let keyed: AppError<&str> = AppError::Keyed { key: "k", line: 1, unused: 0 };
    assert_eq!(keyed.to_string(), "\"k\" unused 2");
    let e: AppError<u8> = io::Error::new(io::ErrorKind::Other, "y").into();
    assert_eq!(e.to_string(), "io");
    assert_eq!(AppError::<u8>::Code(255).to_string(), "code 0xff");
    assert_eq!(AppError::<u8>::Unit.to_string(), "unit");
    assert_eq!(AppError::<u8>::Read(read).to_string(), "cannot read a/b at line 3: 3");
    let maybe: AppError<u8> = AppError::Maybe { cause: None, trace: None };
    assert!(std::error::Error::source(&maybe).is_none());
    assert_eq!(Built::One { code: 9, other: 1 }.to_string(), "built 9");
    assert_eq!(Halves { count: 6 }.to_string(), "3 of 6");
    assert_eq!(Counted { items: 2 }.to_string(), "2 items");
    let b = Built::from(io::Error::new(io::ErrorKind::Other, "z"));
    assert_eq!(b.to_string(), "built io");
    PROVIDE
}
"#;

/// With `provide`: the conversion's backtrace is the one it captured.
const FORBIDDING_PROVIDE: &str = r#"
    let held = std::error::request_ref::<Backtrace>(&c).map(|t| t as *const Backtrace);
    assert_eq!(held, Some(&c.backtrace as *const Backtrace));
"#;

#[test]
fn forbidden_lints_do_not_stop_the_derive() {
    const LEVELS: &[(&str, &str)] = &[
        ("deprecated", "#![forbid(deprecated)]"),
        ("unused_qualifications", "#![forbid(unused_qualifications)]"),
        ("unused_variables", "#![forbid(unused_variables)]"),
        (
            "all_three",
            "#![forbid(deprecated, unused_qualifications, unused_variables)]",
        ),
    ];
    let mut failures = Vec::new();
    for (name, level) in LEVELS {
        let provide = if fixture::provide() {
            FORBIDDING_PROVIDE
        } else {
            ""
        };
        let body = FORBIDDING_BODY.replace("PROVIDE", provide);
        let program = format!("#![deny(warnings)]\n{level}\n{body}");
        if let Err(report) = fixture::run_text(&format!("forbid_{name}"), "2021", &program) {
            failures.push(format!("{level}: {report}"));
        }
    }
    assert!(failures.is_empty(), "{}", failures.join("\n"));
}
