//! Runs the built `culprix-expand` on the files in tests/fixtures and checks what it prints and
//! how it exits. `CULPRIX_BLESS=1` rewrites the expected outputs from the actual ones.

use std::io::Write;
use std::path::{Path, PathBuf};
use std::process::{Command, Output, Stdio};

fn fixtures() -> PathBuf {
    Path::new(env!("CARGO_MANIFEST_DIR")).join("tests/fixtures")
}

// The tool, run in the fixtures directory (so paths in its output stay short), with rustfmt off
// unless `rustfmt` says otherwise.
fn tool(args: &[&str], stdin: Option<&str>, rustfmt: bool) -> Output {
    let mut cmd = Command::new(env!("CARGO_BIN_EXE_culprix-expand"));
    cmd.args(args)
        .current_dir(fixtures())
        .stdin(Stdio::piped())
        .stdout(Stdio::piped())
        .stderr(Stdio::piped());
    if rustfmt {
        cmd.env_remove("CULPRIX_EXPAND_NO_RUSTFMT");
    } else {
        cmd.env("CULPRIX_EXPAND_NO_RUSTFMT", "1");
    }
    let mut child = cmd.spawn().expect("running culprix-expand");
    let mut input = child.stdin.take().expect("stdin");
    input
        .write_all(stdin.unwrap_or("").as_bytes())
        .expect("writing stdin");
    drop(input);
    child
        .wait_with_output()
        .expect("waiting for culprix-expand")
}

fn text(bytes: &[u8]) -> String {
    String::from_utf8(bytes.to_vec()).expect("output is UTF-8")
}

// Compares with an expected-output file, or rewrites it under CULPRIX_BLESS=1.
fn check_golden(actual: &str, expected_file: &str) {
    let path = fixtures().join(expected_file);
    if std::env::var_os("CULPRIX_BLESS").map_or(false, |v| v == "1") {
        std::fs::write(&path, actual).expect("blessing the expected output");
        return;
    }
    let expected = std::fs::read_to_string(&path)
        .unwrap_or_else(|e| panic!("cannot read {}: {e}", path.display()));
    assert!(
        actual == expected,
        "output differs from {} (CULPRIX_BLESS=1 rewrites it)\n--- actual ---\n{actual}",
        path.display()
    );
}

fn rustfmt_works() -> bool {
    Command::new("rustfmt")
        .arg("--version")
        .stdout(Stdio::null())
        .stderr(Stdio::null())
        .status()
        .map_or(false, |s| s.success())
}

// Every derived item of the file, in order, each the derive's code or its error; exit status 1
// because two of them have mistakes. `provide` methods come and go with the switch, and the
// error trait is core's or std's with the other.
#[test]
fn lists_every_derived_item() {
    let out = tool(&["--provide", "--core-error", "items.rs"], None, false);
    assert_eq!(text(&out.stderr), "");
    check_golden(&text(&out.stdout), "items.expected");
    assert_eq!(out.status.code(), Some(1));

    let without = text(&tool(&["--no-provide", "items.rs"], None, false).stdout);
    assert!(text(&out.stdout).contains("::culprix::__private::provide! {"));
    assert!(!without.contains("provide"));

    let std_error = text(&tool(&["--provide", "--std-error", "items.rs"], None, false).stdout);
    assert!(!std_error.contains("::core::error::"));
    assert_eq!(
        std_error,
        text(&out.stdout).replace("::core::error::Error", "::std::error::Error")
    );
}

// With rustfmt the listing is the same code laid out by rustfmt: the headers and errors are
// unchanged and every code section is what rustfmt makes of the plain one.
#[test]
fn formats_the_code_with_rustfmt() {
    if !rustfmt_works() {
        eprintln!("rustfmt is not available; skipped");
        return;
    }
    let plain = text(&tool(&["--provide", "items.rs"], None, false).stdout);
    let formatted = tool(&["--provide", "items.rs"], None, true);
    assert_eq!(formatted.status.code(), Some(1));
    let formatted = text(&formatted.stdout);
    let sections = |s: &str| -> Vec<String> {
        s.split("// ---- ")
            .filter(|p| !p.is_empty())
            .map(str::to_string)
            .collect()
    };
    let (plain, formatted) = (sections(&plain), sections(&formatted));
    assert_eq!(plain.len(), formatted.len());
    let mut reformatted = 0;
    for (p, f) in plain.iter().zip(&formatted) {
        let (p_head, p_body) = p.split_once('\n').expect("header line");
        let (f_head, f_body) = f.split_once('\n').expect("header line");
        assert_eq!(p_head, f_head);
        if p_body.contains(": error: ") {
            assert_eq!(p_body, f_body);
            continue;
        }
        let mut rustfmt = Command::new("rustfmt")
            .args(["--edition", "2021", "--emit", "stdout"])
            .stdin(Stdio::piped())
            .stdout(Stdio::piped())
            .spawn()
            .expect("running rustfmt");
        let code = p_body.trim_end_matches('\n').to_string() + "\n";
        rustfmt
            .stdin
            .take()
            .expect("stdin")
            .write_all(code.as_bytes())
            .expect("writing to rustfmt");
        let out = rustfmt.wait_with_output().expect("rustfmt");
        assert!(
            out.status.success(),
            "rustfmt rejects the plain layout of {p_head}"
        );
        assert_eq!(text(&out.stdout).trim_end(), f_body.trim_end(), "{p_head}");
        reformatted += usize::from(text(&out.stdout).trim_end() != p_body.trim_end());
    }
    // The fixture has code that rustfmt lays out differently (a where-clause, long calls).
    assert!(reformatted > 0);
}

// Standard input, named `<stdin>`, with or without `-`; all items fine gives status 0; no
// derived item gives no output.
#[test]
fn reads_standard_input() {
    let src =
        "struct Plain;\n\n#[derive(Debug, culprix::Error)]\n#[error(\"gone\")]\npub struct Gone;\n";
    for args in [&["--core-error"][..], &["--core-error", "-"][..]] {
        let out = tool(args, Some(src), false);
        assert_eq!(out.status.code(), Some(0), "{args:?}");
        assert_eq!(text(&out.stderr), "");
        check_golden(&text(&out.stdout), "stdin.expected");
    }
    let out = tool(&[], Some("#[derive(Debug)]\nstruct NotAnError;\n"), false);
    assert_eq!(out.status.code(), Some(0));
    assert_eq!(text(&out.stdout), "");
}

#[test]
fn unreadable_file() {
    let out = tool(&["no_such_file.rs"], None, false);
    assert_eq!(out.status.code(), Some(2));
    assert_eq!(text(&out.stdout), "");
    assert_eq!(
        text(&out.stderr),
        "culprix-expand: cannot read no_such_file.rs: No such file or directory\n"
    );
}

// A file that does not lex stops everything: nothing on stdout, the lexer's error on stderr with
// the line and a caret under the place.
#[test]
fn text_that_does_not_lex() {
    let out = tool(&["bad_lex.rs"], None, false);
    assert_eq!(out.status.code(), Some(2));
    assert_eq!(text(&out.stdout), "");
    let err = text(&out.stderr);
    let mut lines = err.lines();
    let first = lines.next().unwrap_or("");
    assert!(first.starts_with("bad_lex.rs:6:13: error: "), "{err}");
    assert_eq!(
        lines.collect::<Vec<_>>(),
        [
            "   |",
            " 6 |     #[error(\"bad {0})]",
            "   |             ^^^^^^^^^^",
        ],
        "{err}"
    );
}

#[test]
fn usage() {
    let help = tool(&["--help"], None, false);
    assert_eq!(help.status.code(), Some(0));
    assert!(text(&help.stdout).starts_with("usage: culprix-expand"));

    for (args, message) in [
        (
            &["--frobnicate"][..],
            "culprix-expand: unknown option `--frobnicate`",
        ),
        (
            &["items.rs", "bad_lex.rs"][..],
            "culprix-expand: expected one file, got more",
        ),
    ] {
        let out = tool(args, None, false);
        assert_eq!(out.status.code(), Some(2), "{args:?}");
        assert_eq!(text(&out.stdout), "");
        assert_eq!(text(&out.stderr).lines().next(), Some(message));
    }
}
