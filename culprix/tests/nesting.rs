//! Display arguments nested as deep as rustc's own parser cannot follow: every construct of the
//! expression grammar (prefixes, keywords, closures, blocks, conditions, operators) at 1,300
//! levels gets the derive's "nesting too deep" error, never a rustc crash (rustc overflows its
//! stack on most of them from about 400 to 1,200 levels; culprix/tests/deep_probe/probe.py
//! measures where), and at the deepest level the derive accepts rustc checks the item without
//! crashing. One small crate a construct and depth, checked by rustc without code generation.
// The harness runs on the current toolchain only; the crates keep to their rust-version. Its
// fixture helpers are written for it (OnceLock, Option::is_none_or): left out of the build with
// the oldest supported Rust (.ci/run).
#![allow(clippy::incompatible_msrv)]
#![cfg(not(culprix_oldest_rust))]

#[path = "fixture/mod.rs"]
mod fixture;

use std::fs;
use std::path::PathBuf;
use std::sync::atomic::{AtomicUsize, Ordering};
use std::thread;

const NESTING_ERROR: &str = "nesting too deep for #[derive(Error)]";

/// A display argument nested `n` deep: `prefix`, `open` n times, `inner`, `close` n times, `suffix`.
struct Construct {
    name: &'static str,
    format: &'static str,
    prefix: &'static str,
    open: &'static str,
    inner: &'static str,
    close: &'static str,
    suffix: &'static str,
    /// The deepest nesting the derive accepts.
    deepest: usize,
    /// Whether the item is valid Rust at that depth (else rustc's own error is expected there).
    valid: bool,
}

const fn c(
    name: &'static str,
    format: &'static str,
    [prefix, open, inner, close, suffix]: [&'static str; 5],
    deepest: usize,
    valid: bool,
) -> Construct {
    Construct {
        name,
        format,
        prefix,
        open,
        inner,
        close,
        suffix,
        deepest,
        valid,
    }
}

// One line a construct, so that the table reads as one.
#[rustfmt::skip]
const CONSTRUCTS: &[Construct] = &[
    c("braces", "{}", ["", "{ ", "1", " }", ""], 512, true),
    c("brackets", "{:?}", ["", "[", "1", "]", ""], 512, true),
    c("parentheses", "{}", ["", "(", "1", ")", ""], 512, true),
    c("references", "{}", ["", "&", "1", "", ""], 2048, true),
    c("negations", "{}", ["", "!", "true", "", ""], 2048, true),
    c("prefix ranges", "{:?}", ["", ".. ", "1", "", ""], 1365, true),
    c("inclusive prefix ranges", "{:?}", ["", "..= ", "1", "", ""], 1365, true),
    c("sums", "{}", ["1", " + 1", "", "", ""], 4096, true),
    c("casts", "{}", ["1u8", " as u8", "", "", ""], 4096, true),
    c("calls", "{}", ["{ let f = || 1; f", "()", "", "", " }"], 4080, false),
    c("methods", "{}", ["1u8", ".max(1)", "", "", ""], 2044, true),
    c("fields", "{}", ["{ let x = 1; x", ".0", "", "", " }"], 4088, false),
    c("question marks", "{}", ["{ let _v = Ok::<u8, ::core::fmt::Error>(1)", "?", "", "", "; 1 }"], 1356, false),
    c("awaits", "{}", ["{ let _f = async { let x = async { 1 }; x", ".await", "", "", " }; 1 }"], 1357, false),
    c("assignments", "{}", ["{ let mut _x = (); ", "_x = ", "()", "", "; 1 }"], 1360, true),
    c("compound assignments", "{}", ["{ let mut _x = 0; ", "_x += ", "1", "", "; 1 }"], 1362, false),
    c("returns", "{}", ["{ let _v = ", "return ", "Ok(())", "", "; 1 }"], 677, true),
    c("breaks", "{}", ["loop { ", "break ", "1", "", " }"], 681, true),
    c("labelled breaks", "{}", ["'a: { ", "break 'a ", "1", "", " }"], 583, true),
    c("yields", "{}", ["{ let _v = ", "yield ", "1", "", "; 1 }"], 679, false),
    c("lets", "{:?}", ["if ", "let _ = ", "true", "", " {}"], 454, false),
    c("closures", "{:p}", ["&(", "|| ", "1", "", ")"], 681, true),
    c("move closures", "{:p}", ["&(", "move || ", "1", "", ")"], 681, true),
    c("closures of a typed parameter", "{:p}", ["&(", "|_x: u8| ", "1", "", ")"], 583, true),
    c("closures of a parameter and a comma", "{:p}", ["&(", "|_x: u8,| ", "1", "", ")"], 680, true),
    c("closures of two parameters after prefixes", "{:p}", ["&(", "- - - - - - - - |_a: u8, _b: u8| ", "1", "", ")"], 177, false),
    c("closures with a return type", "{}", ["", "(|| -> u8 { ", "1", " })()", ""], 157, true),
    c("async closures", "{:p}", ["&(", "async || ", "1", "", ")"], 340, true),
    c("async move closures", "{:p}", ["&(", "async move || ", "1", "", ")"], 340, true),
    c("static closures", "{:p}", ["&(", "static || ", "1", "", ")"], 681, false),
    c("const closures", "{:p}", ["&(", "const || ", "1", "", ")"], 681, false),
    c("closures with a binder", "{:p}", ["&(", "for<'a> || ", "1", "", ")"], 454, false),
    c("unsafe blocks", "{}", ["", "unsafe { ", "1", " }", ""], 512, true),
    c("const blocks", "{}", ["", "const { ", "1", " }", ""], 512, true),
    c("async blocks", "{:p}", ["&", "async { ", "1", " }", ""], 511, true),
    c("async move blocks", "{:p}", ["&", "async move { ", "1", " }", ""], 511, true),
    c("loops", "{}", ["", "loop { break ", "1", " }", ""], 292, true),
    c("labelled blocks", "{}", ["", "'a: { ", "1", " }", ""], 409, true),
    c("if blocks", "{}", ["", "if true { ", "1", " } else { 1 }", ""], 455, true),
    c("else ifs", "{}", ["", "if false { 1 } else ", "{ 1 }", "", ""], 4088, true),
    c("conditions", "{}", ["if ", "if ", "true", " { true } else { false }", " { 1 } else { 2 }"], 681, true),
    c("match arms", "{}", ["", "match 1 { _ => ", "1", " }", ""], 372, true),
    c("scrutinees", "{}", ["", "match ", "1", " { _ => 1 }", ""], 681, true),
    c("while loops", "{:?}", ["", "while false { ", "", " }", ""], 455, true),
    c("while conditions", "{:?}", ["", "while ", "false", " { }", ""], 682, false),
    c("for loops", "{:?}", ["", "for _ in 0..1 { ", "", " }", ""], 455, true),
    c("for iterators", "{:?}", ["", "for _ in ", "0..1", " { }", ""], 682, false),
];

fn source(c: &Construct, levels: usize) -> String {
    format!(
        "#![recursion_limit = \"8192\"]\n#![allow(warnings)]\n\
         #[derive(Debug, culprix::Error)]\n#[error(\"{}\", {}{}{}{}{})]\npub struct Deep;\n",
        c.format,
        c.prefix,
        c.open.repeat(levels),
        c.inner,
        c.close.repeat(levels),
        c.suffix,
    )
}

/// Checks `levels(c)` deep every construct that `wanted` selects, a few at once, and answers
/// what went wrong.
fn check_all(
    test: &str,
    wanted: impl Fn(&Construct) -> bool + Sync,
    levels: impl Fn(&Construct) -> usize + Sync,
    judge: impl Fn(&Construct, std::process::ExitStatus, &str) -> Option<String> + Sync,
) -> Vec<String> {
    let dir = PathBuf::from(env!("CARGO_TARGET_TMPDIR")).join("nesting");
    fs::create_dir_all(&dir).expect("creating the crates' folder");
    let cases: Vec<&Construct> = CONSTRUCTS.iter().filter(|c| wanted(c)).collect();
    let next = AtomicUsize::new(0);
    let workers = thread::available_parallelism().map_or(2, |n| n.get().clamp(1, 6));
    let failures = std::sync::Mutex::new(Vec::new());
    thread::scope(|s| {
        for _ in 0..workers {
            s.spawn(|| {
                while let Some(c) = cases.get(next.fetch_add(1, Ordering::Relaxed)) {
                    let name: String = format!("{test}_{}", c.name)
                        .chars()
                        .map(|ch| if ch.is_ascii_alphanumeric() { ch } else { '_' })
                        .collect();
                    let path = dir.join(format!("{name}.rs"));
                    fs::write(&path, source(c, levels(c))).expect("writing a crate");
                    let (status, stderr) = fixture::check_library(&path, &name);
                    let crashed =
                        status.code().is_none() || stderr.contains("overflowed its stack");
                    let problem = if crashed {
                        Some(format!("rustc crashed ({status})"))
                    } else {
                        judge(c, status, &stderr)
                    };
                    if let Some(problem) = problem {
                        let first: String = stderr.lines().take(6).collect::<Vec<_>>().join("\n");
                        failures.lock().unwrap().push(format!(
                            "{} at {} levels: {problem}\n{first}",
                            c.name,
                            levels(c)
                        ));
                    }
                }
            });
        }
    });
    failures.into_inner().unwrap()
}

#[test]
fn each_construct_nested_1300_deep_gets_the_derives_error() {
    let failures = check_all(
        "deep1300",
        |c| c.deepest < 1300,
        |_| 1300,
        |_, status, stderr| {
            let errors = stderr.matches("error: ").count();
            let nesting = stderr.matches(NESTING_ERROR).count();
            (status.success() || nesting != 1 || errors != 2)
                .then(|| "wanted the derive's one error, and only it".to_string())
        },
    );
    assert!(failures.is_empty(), "{}", failures.join("\n\n"));
}

#[test]
fn each_construct_at_the_deepest_nesting_the_derive_accepts_is_checked_by_rustc() {
    let failures = check_all(
        "deepest",
        |_| true,
        |c| c.deepest,
        |c, status, stderr| {
            if stderr.contains(NESTING_ERROR) {
                Some("the derive refused it".to_string())
            } else if c.valid && !status.success() {
                Some("rustc rejected it".to_string())
            } else {
                None
            }
        },
    );
    assert!(failures.is_empty(), "{}", failures.join("\n\n"));
}

#[test]
fn one_level_deeper_is_refused() {
    let failures = check_all(
        "past",
        |_| true,
        |c| c.deepest + 1,
        |_, _, stderr| {
            (!stderr.contains(NESTING_ERROR)).then(|| "the derive accepted it".to_string())
        },
    );
    assert!(failures.is_empty(), "{}", failures.join("\n\n"));
}
