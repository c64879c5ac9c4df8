//! `culprix::Report`: an error with its chain of causes on one line (`{}`), as a block (`{:#}`,
//! and `{:?}` alike), as what `main` returns, and with the deepest captured backtrace where the
//! compiler has `provide` (on a compiler without it, the backtrace tests run again under the
//! bootstrap switch).
#![cfg_attr(culprix_provide, feature(error_generic_member_access))]
#![deny(warnings)]
// The tests run on the current toolchain only; the crates keep to their rust-version. Their
// fixture harness is written for it (OnceLock, Option::is_none_or): left out of the build with
// the oldest supported Rust (.ci/run).
#![allow(clippy::incompatible_msrv)]
#![cfg(not(culprix_oldest_rust))]

mod fixture;

use culprix::{Error, Report};
use std::error::Error as StdError;
use std::fmt;
use std::io;
use std::path::PathBuf;
use std::process::{Command, Output, Stdio};
use std::sync::OnceLock;

#[derive(Error, Debug)]
#[error("disk on fire")]
pub struct DiskOnFire;

#[derive(Error, Debug)]
#[error("cannot read block {block}")]
pub struct ReadError {
    block: u64,
    #[source]
    cause: DiskOnFire,
}

#[derive(Error, Debug)]
pub enum IndexError {
    #[error("cannot load the index")]
    Load(#[from] ReadError),
    #[error("cannot open {0}")]
    Open(String, #[source] io::Error),
    #[error("the index is empty")]
    Empty,
    // Adds no line of its own.
    #[error(transparent)]
    Other(Box<dyn StdError + Send + Sync>),
}

fn read_error() -> ReadError {
    ReadError {
        block: 7,
        cause: DiskOnFire,
    }
}

/// A hand-written error of several lines, beside derived ones.
#[derive(Debug)]
struct Lines(&'static str, Option<Box<dyn StdError + Send + Sync>>);

impl fmt::Display for Lines {
    fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
        f.write_str(self.0)
    }
}

impl StdError for Lines {
    fn source(&self) -> Option<&(dyn StdError + 'static)> {
        match &self.1 {
            Some(source) => Some(&**source),
            None => None,
        }
    }
}

/// The three forms of a report: `{}`, `{:#}`, and `{:?}` (and `{:#?}`), which must be `{:#}`.
fn forms<E: ?Sized + culprix::Reportable>(report: &Report<E>) -> (String, String) {
    let line = report.to_string();
    let block = format!("{report:#}");
    assert_eq!(format!("{report:?}"), block, "{{:?}} of {line}");
    assert_eq!(format!("{report:#?}"), block, "{{:#?}} of {line}");
    (line, block)
}

// The three lines of an `IndexError::Load` of a `ReadError`, as a block and as one line.
const SEVERAL: &str =
    "cannot load the index\n\nCaused by:\n    0: cannot read block 7\n    1: disk on fire";
const SEVERAL_LINE: &str = "cannot load the index: cannot read block 7: disk on fire";

#[test]
fn each_form_with_no_one_and_several_causes() {
    let open = IndexError::Open("index.db".into(), io::Error::other("permission denied"));
    let other = IndexError::Other(Box::new(IndexError::from(read_error())));
    let borrowed = IndexError::from(read_error());
    let cases = [
        // Structs and enums; none, one and several causes.
        (
            forms(&Report::new(DiskOnFire)),
            "disk on fire",
            "disk on fire",
        ),
        (
            forms(&Report::new(read_error())),
            "cannot read block 7: disk on fire",
            "cannot read block 7\n\nCaused by:\n    disk on fire",
        ),
        (
            forms(&Report::new(IndexError::from(read_error()))),
            SEVERAL_LINE,
            SEVERAL,
        ),
        (
            forms(&Report::new(IndexError::Empty)),
            "the index is empty",
            "the index is empty",
        ),
        (
            forms(&Report::new(open)),
            "cannot open index.db: permission denied",
            "cannot open index.db\n\nCaused by:\n    permission denied",
        ),
        // A transparent variant shows what it wraps, with that error's causes.
        (forms(&Report::new(other)), SEVERAL_LINE, SEVERAL),
        // A report of a borrowed error, and of an error of the standard library.
        (forms(&Report::new(&borrowed)), SEVERAL_LINE, SEVERAL),
        (
            forms(&Report::new("x".parse::<u8>().unwrap_err())),
            "invalid digit found in string",
            "invalid digit found in string",
        ),
    ];
    for ((line, block), want_line, want_block) in cases {
        assert_eq!(line, want_line);
        assert_eq!(block, want_block);
    }
}

// Boxed errors, with and without `Send` and `Sync`: `Report::from(boxed)`.
#[test]
fn boxed_dynamic_errors() {
    let (line, several) = (SEVERAL_LINE, SEVERAL);
    let index = || IndexError::from(read_error());

    let boxed: Box<dyn StdError + Send + Sync> = Box::new(index());
    let report = Report::from(boxed);
    assert_eq!(forms(&report), (line.to_owned(), several.to_owned()));
    assert_eq!(report.error().to_string(), "cannot load the index");
    let back: Box<dyn StdError + Send + Sync> = report.into_inner();
    assert!(back.is::<IndexError>());

    let boxed: Box<dyn StdError> = Box::new(index());
    let report: Report<dyn StdError> = Report::from(boxed);
    assert_eq!(forms(&report), (line.to_owned(), several.to_owned()));
    let boxed: Box<dyn StdError + Send> = Box::new(index());
    assert_eq!(forms(&Report::from(boxed)).1, several);
    let boxed: Box<dyn StdError + Sync> = Box::new(index());
    assert_eq!(forms(&Report::from(boxed)).1, several);

    // A boxed error without causes, made from a string.
    let boxed: Box<dyn StdError + Send + Sync> = "no index".into();
    assert_eq!(
        forms(&Report::from(boxed)),
        ("no index".into(), "no index".into())
    );

    // A report of a sendable error is sendable.
    fn send_sync<T: Send + Sync>(_: &T) {}
    send_sync(&Report::from(Box::<dyn StdError + Send + Sync>::from("x")));
    send_sync(&Report::new(index()));
}

#[test]
fn question_mark_makes_the_report_and_gives_the_error_back() {
    fn load() -> Result<(), IndexError> {
        Err(read_error())?;
        Ok(())
    }
    fn run() -> Result<(), Report<IndexError>> {
        load()?;
        Ok(())
    }
    let report = run().unwrap_err();
    assert!(matches!(report.error(), IndexError::Load(_)));
    assert!(matches!(report.into_inner(), IndexError::Load(e) if e.block == 7));

    fn parse(text: &str) -> Result<u8, Box<dyn StdError + Send + Sync>> {
        Ok(text.parse()?)
    }
    fn run_boxed() -> Result<u8, Report<dyn StdError + Send + Sync>> {
        Ok(parse("300")?)
    }
    let report = run_boxed().unwrap_err();
    assert_eq!(report.to_string(), "number too large to fit in target type");
    assert!(report.error().is::<std::num::ParseIntError>());
}

// Generic code over reports names the trait; importing it changes nothing for derived errors
// (whose `source` methods call a method of the runtime's own).
mod generic {
    use culprix::{Error, Report, Reportable};

    #[derive(Error, Debug)]
    #[error("cannot index")]
    pub struct Wrapped {
        pub source: super::IndexError,
    }

    pub fn line<E: ?Sized + Reportable>(report: &Report<E>) -> String {
        report.to_string()
    }
}

#[test]
fn generic_code_over_reports() {
    let err = generic::Wrapped {
        source: IndexError::from(read_error()),
    };
    assert_eq!(
        generic::line(&Report::new(err)),
        format!("cannot index: {SEVERAL_LINE}")
    );
    let boxed: Box<dyn StdError> = Box::new(IndexError::Empty);
    assert_eq!(generic::line(&Report::from(boxed)), "the index is empty");
}

// The further lines of a cause line up with its first; the error's own lines stay as they are.
#[test]
fn messages_of_several_lines() {
    let leaf: Box<dyn StdError + Send + Sync> = Box::new(Lines("expected `=`\n\n  at 3:8", None));
    let middle = Lines("cannot parse\nsettings.toml", Some(leaf));
    let top = Lines("cannot start\nthe server", Some(Box::new(middle)));
    let (line, block) = forms(&Report::new(top));
    assert_eq!(
        line,
        "cannot start\nthe server: cannot parse\nsettings.toml: expected `=`\n\n  at 3:8"
    );
    assert_eq!(
        block,
        "cannot start\nthe server\n\nCaused by:\n    0: cannot parse\n       settings.toml\n    \
         1: expected `=`\n\n         at 3:8"
    );

    let one = Lines("top", Some(Box::new(Lines("first\nsecond", None))));
    assert_eq!(
        forms(&Report::new(one)).1,
        "top\n\nCaused by:\n    first\n    second"
    );
}

/// An error whose source is itself: the chain never ends.
#[derive(Debug)]
struct Loop;

impl fmt::Display for Loop {
    fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
        f.write_str("loop")
    }
}

impl StdError for Loop {
    fn source(&self) -> Option<&(dyn StdError + 'static)> {
        Some(&Loop)
    }
}

/// Link `i` of a chain of `LINKS.len()` errors: its source is link `i + 1`.
#[derive(Debug, Clone, Copy)]
struct Link(usize);

static LINKS: [Link; 10_000] = {
    let mut links = [Link(0); 10_000];
    let mut i = 0;
    while i < links.len() {
        links[i] = Link(i);
        i += 1;
    }
    links
};

impl fmt::Display for Link {
    fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
        write!(f, "link {}", self.0)
    }
}

impl StdError for Link {
    fn source(&self) -> Option<&(dyn StdError + 'static)> {
        match LINKS.get(self.0 + 1) {
            Some(link) => Some(link),
            None => None,
        }
    }
}

/// The forms of a chain whose causes are `causes`, and which goes on after them if `cut`.
fn chain_forms(top: &str, causes: &[String], cut: bool) -> (String, String) {
    let mut line = top.to_owned();
    let mut block = format!("{top}\n\nCaused by:");
    for (i, cause) in causes.iter().enumerate() {
        line += &format!(": {cause}");
        block += &format!("\n    {i}: {cause}");
    }
    if cut {
        line += ": ... (stopped after 100 causes)";
        block += "\n    ... (stopped after 100 causes)";
    }
    (line, block)
}

#[test]
fn a_cycle_or_a_long_chain_stops_after_100_causes() {
    let loops = vec!["loop".to_owned(); 100];
    assert_eq!(forms(&Report::new(Loop)), chain_forms("loop", &loops, true));

    let links =
        |from: usize, to: usize| (from..to).map(|i| format!("link {i}")).collect::<Vec<_>>();
    // 10,000 errors: the first and 100 causes.
    assert_eq!(
        forms(&Report::new(LINKS[0])),
        chain_forms("link 0", &links(1, 101), true)
    );
    // Exactly 100 causes: all shown, nothing cut; 101: the last one is not shown.
    let last = LINKS.len() - 1;
    assert_eq!(
        forms(&Report::new(LINKS[last - 100])),
        chain_forms(
            &format!("link {}", last - 100),
            &links(last - 99, last + 1),
            false
        )
    );
    assert_eq!(
        forms(&Report::new(LINKS[last - 101])),
        chain_forms(
            &format!("link {}", last - 101),
            &links(last - 100, last),
            true
        )
    );
}

/// Runs the program of tests/fixture/report/main_returns_report.rs with `case`, with the
/// backtrace variables removed and then `vars` set.
fn run_main(case: &str, vars: &[(&str, &str)]) -> Output {
    // Built once for the tests that run it.
    static PROGRAM: OnceLock<PathBuf> = OnceLock::new();
    let program = PROGRAM.get_or_init(|| fixture::program("report/main_returns_report.rs", "2021"));
    let mut cmd = Command::new(program);
    cmd.arg(case)
        .env_remove("RUST_BACKTRACE")
        .env_remove("RUST_LIB_BACKTRACE")
        .stdin(Stdio::null());
    for (var, value) in vars {
        cmd.env(var, value);
    }
    cmd.output().expect("running the program")
}

#[test]
fn main_returning_a_report() {
    let cases = [
        ("none", "Error: nothing to do\n"),
        (
            "one",
            "Error: cannot open the log\n\nCaused by:\n    no log folder\n",
        ),
        (
            "several",
            "Error: cannot start the server\n\nCaused by:\n    0: bad port \"80a\"\n    \
             1: invalid digit found in string\n",
        ),
    ];
    for (case, stderr) in cases {
        let out = run_main(case, &[]);
        assert_eq!(String::from_utf8_lossy(&out.stderr), stderr, "case {case}");
        assert_eq!(out.stdout, b"", "case {case}");
        assert_eq!(out.status.code(), Some(1), "case {case}");
    }
    let out = run_main("fine", &[]);
    assert_eq!(
        (&out.stdout[..], &out.stderr[..]),
        (&b"done\n"[..], &b""[..])
    );
    assert_eq!(out.status.code(), Some(0));
}

// With the backtrace variable set, the `#[from]` conversion captures the stack; where the
// compiler has `provide`, the report shows it after the causes, else nothing more.
#[test]
fn main_backtrace() {
    let out = run_main("one", &[("RUST_LIB_BACKTRACE", "1")]);
    let stderr = String::from_utf8_lossy(&out.stderr);
    let block = "Error: cannot open the log\n\nCaused by:\n    no log folder";
    assert_eq!(out.status.code(), Some(1));
    if cfg!(culprix_provide) {
        let trace = stderr
            .strip_prefix(block)
            .and_then(|rest| rest.strip_prefix("\n\nBacktrace:\n"))
            .unwrap_or_else(|| panic!("no backtrace after the causes:\n{stderr}"));
        // The conversion called by `?` in `run`; one line break at the end, from `main`.
        assert!(trace.contains("::run\n"), "{stderr}");
        assert!(
            trace.ends_with("\n") && !trace.ends_with("\n\n"),
            "{stderr}"
        );
    } else {
        assert_eq!(stderr, format!("{block}\n"));
    }
}

// The README shows the output of the config example (which prints through `Report`) as it is.
#[test]
fn readme_shows_what_the_config_example_prints() {
    let dir = std::path::Path::new(env!("CARGO_MANIFEST_DIR"));
    // The workspace's README, or in the package the copy beside the manifest.
    let readme = std::fs::read_to_string(dir.join("../README.md"))
        .or_else(|_| std::fs::read_to_string(dir.join("README.md")))
        .expect("reading the README");
    let start = "```text\nloaded config/app.conf";
    let shown = readme
        .find(start)
        .map(|at| &readme[at + "```text\n".len()..])
        .and_then(|rest| rest.split("```").next())
        .unwrap_or_else(|| panic!("no output of the config example in the README"));

    // In the target folder of tests/lints.rs and tests/crates.rs: the derive is built once.
    let cargo = std::env::var_os("CARGO").unwrap_or_else(|| "cargo".into());
    let out = Command::new(cargo)
        .args(["run", "--offline", "--quiet", "--example", "config"])
        .arg("--manifest-path")
        .arg(dir.join("Cargo.toml"))
        .env(
            "CARGO_TARGET_DIR",
            PathBuf::from(env!("CARGO_TARGET_TMPDIR")).join("lint_crate"),
        )
        .env_remove("RUSTC_BOOTSTRAP")
        .env_remove("RUST_BACKTRACE")
        .env_remove("RUST_LIB_BACKTRACE")
        .stdin(Stdio::null())
        .output()
        .expect("running cargo");
    assert!(
        out.status.success(),
        "cargo run --example config failed:\n{}",
        String::from_utf8_lossy(&out.stderr)
    );
    // The README's block ends before the example's last empty line.
    let printed = String::from_utf8_lossy(&out.stdout);
    assert_eq!(printed.trim_end(), shown.trim_end());
}

#[cfg(culprix_provide)]
mod backtrace {
    use super::{forms, DiskOnFire, Lines};
    use culprix::{Error, Report};
    use std::backtrace::Backtrace;
    use std::error::{Error as StdError, Request};
    use std::fmt;

    /// Provides its own backtrace only, whatever its source has.
    #[derive(Debug)]
    struct Traced {
        message: &'static str,
        backtrace: Backtrace,
        source: Option<Box<dyn StdError + Send + Sync>>,
    }

    impl fmt::Display for Traced {
        fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
            f.write_str(self.message)
        }
    }

    impl StdError for Traced {
        fn source(&self) -> Option<&(dyn StdError + 'static)> {
            match &self.source {
                Some(source) => Some(&**source),
                None => None,
            }
        }

        fn provide<'a>(&'a self, request: &mut Request<'a>) {
            request.provide_ref::<Backtrace>(&self.backtrace);
        }
    }

    fn traced(
        message: &'static str,
        backtrace: Backtrace,
        source: Option<Box<dyn StdError + Send + Sync>>,
    ) -> Traced {
        Traced {
            message,
            backtrace,
            source,
        }
    }

    // The text of a backtrace, as the report ends with it: without its final line break.
    fn text(backtrace: &Backtrace) -> String {
        backtrace.to_string().trim_end_matches('\n').to_owned()
    }

    #[test]
    fn the_deepest_captured_backtrace_ends_the_block() {
        let leaf = traced("leaf", Backtrace::force_capture(), None);
        let want = text(&leaf.backtrace);
        let middle = traced("middle", Backtrace::force_capture(), Some(Box::new(leaf)));
        let top = Lines("top", Some(Box::new(middle)));
        let (line, block) = forms(&Report::new(top));
        assert_eq!(line, "top: middle: leaf");
        assert_eq!(
            block,
            format!("top\n\nCaused by:\n    0: middle\n    1: leaf\n\nBacktrace:\n{want}")
        );
        assert!(want.contains("the_deepest_captured_backtrace_ends_the_block"));

        // A backtrace that was not captured is not shown: the next one up is.
        let leaf = traced("leaf", Backtrace::disabled(), None);
        let middle = traced("middle", Backtrace::force_capture(), Some(Box::new(leaf)));
        let want = text(&middle.backtrace);
        let (_, block) = forms(&Report::new(middle));
        assert_eq!(
            block,
            format!("middle\n\nCaused by:\n    leaf\n\nBacktrace:\n{want}")
        );

        // The error itself, without causes.
        let alone = traced("alone", Backtrace::force_capture(), None);
        let want = text(&alone.backtrace);
        let boxed: Box<dyn StdError + Send + Sync> = Box::new(alone);
        assert_eq!(
            forms(&Report::from(boxed)),
            ("alone".to_owned(), format!("alone\n\nBacktrace:\n{want}"))
        );

        // None captured: no section.
        let top = traced("top", Backtrace::disabled(), Some(Box::new(DiskOnFire)));
        assert_eq!(
            forms(&Report::new(top)).1,
            "top\n\nCaused by:\n    disk on fire"
        );
    }

    /// A derived error provides its backtrace field; the report finds it through `provide`.
    #[derive(Error, Debug)]
    #[error("cannot save")]
    pub struct SaveError {
        source: DiskOnFire,
        backtrace: Backtrace,
    }

    #[test]
    fn backtrace_of_a_derived_error() {
        let err = SaveError {
            source: DiskOnFire,
            backtrace: Backtrace::force_capture(),
        };
        let want = text(&err.backtrace);
        assert_eq!(
            forms(&Report::new(err)).1,
            format!("cannot save\n\nCaused by:\n    disk on fire\n\nBacktrace:\n{want}")
        );
    }
}

// Without the feature, the backtrace tests are built and run again with RUSTC_BOOTSTRAP=1, in
// the target folder of tests/provide.rs (which does the same, so the derive is built once).
#[cfg(not(culprix_provide))]
#[test]
fn backtraces_under_the_bootstrap_switch() {
    // main_backtrace and the two of mod backtrace.
    fixture::rerun_under_bootstrap("report", Some("backtrace"), 3);
}
