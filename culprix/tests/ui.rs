//! Compile-fail cases: every `tests/ui/<topic>/<case>.rs` is compiled with rustc against the
//! built `culprix` library and must fail; its stderr, normalised, must equal `<case>.stderr`.
//!
//! - `CULPRIX_BLESS=1` writes the `.stderr` files (and `rustc-version`) instead of comparing.
//! - `CULPRIX_UI_FILTER=text` runs only the cases whose `<topic>/<case>` path contains `text`.
//! - Leading `//@` lines of a case hold directives: `bin` (compile as a binary, default is a
//!   library), `pass` (the case must compile; its stderr must be empty unless a `.stderr` file
//!   says otherwise), `provide` (needs the error member-access feature: runs with
//!   `RUSTC_BOOTSTRAP=1`, skipped when the library was built without it).
//!
//! tests/ui/README.md describes the normalisation and the version rule.
// Needs a harness written for the current toolchain (let-else, Option::is_some_and and is_none_or),
// and expected messages of the current rustc: left out of the build with the oldest supported Rust
// (.ci/run).
#![cfg(not(culprix_oldest_rust))]
// The harness runs on the current toolchain only; the crates keep to their rust-version.
#![allow(clippy::incompatible_msrv)]

use std::collections::BTreeSet;
use std::env;
use std::ffi::OsString;
use std::fmt::Write as _;
use std::fs;
use std::path::{Path, PathBuf};
use std::process::{Command, Stdio};
use std::sync::atomic::{AtomicUsize, Ordering};
use std::sync::Mutex;
use std::thread;
use std::time::SystemTime;

const BLESS_HINT: &str = "CULPRIX_BLESS=1 cargo test -p culprix --test ui";
const VERSION_FILE: &str = "rustc-version";

#[test]
fn ui() {
    let ui_dir = Path::new(env!("CARGO_MANIFEST_DIR"))
        .join("tests")
        .join("ui");
    let bless = env::var_os("CULPRIX_BLESS").is_some_and(|v| !v.is_empty() && v != "0");
    let filter = env::var("CULPRIX_UI_FILTER").unwrap_or_default();

    let env = match Env::discover(&ui_dir) {
        Ok(env) => env,
        Err(message) => panic!("ui harness: {message}"),
    };

    let (cases, orphans) = collect_cases(&ui_dir);
    let cases: Vec<Case> = cases
        .into_iter()
        .filter(|c| c.name.contains(&filter))
        .collect();

    let recorded_version = fs::read_to_string(ui_dir.join(VERSION_FILE))
        .ok()
        .map(|v| v.trim().to_string());
    let full_compare = bless
        || recorded_version
            .as_deref()
            .is_none_or(|v| v == env.rustc_version);

    let outcomes = run_all(&env, &cases, bless, full_compare);

    let mut failures: Vec<String> = outcomes.into_iter().flatten().collect();
    for orphan in &orphans {
        let rel = orphan
            .strip_prefix(&ui_dir)
            .unwrap_or(orphan)
            .display()
            .to_string();
        if bless && filter.is_empty() {
            let _ = fs::remove_file(orphan);
            eprintln!("ui: removed {rel} (no case beside it)");
        } else if filter.is_empty() {
            failures.push(format!(
                "{rel}: expected output without a case beside it; delete it or run `{BLESS_HINT}`"
            ));
        }
    }

    if bless && filter.is_empty() && failures.is_empty() {
        fs::write(
            ui_dir.join(VERSION_FILE),
            format!("{}\n", env.rustc_version),
        )
        .expect("write tests/ui/rustc-version");
    }
    if !full_compare {
        eprintln!(
            "ui: the expected output was blessed with `{}`, this is `{}`: comparing the error \
             and warning headlines only (run `{BLESS_HINT}` with this compiler to compare all)",
            recorded_version.as_deref().unwrap_or_default(),
            env.rustc_version
        );
    }

    if !failures.is_empty() {
        let mut report = String::new();
        for failure in &failures {
            let _ = writeln!(report, "{failure}\n");
        }
        panic!(
            "{report}ui: {} failure(s) among {} case(s)",
            failures.len(),
            cases.len()
        );
    }
}

/// Everything needed to compile a case like a user crate that depends on culprix.
struct Env {
    rustc: OsString,
    rustc_version: String,
    culprix_rlib: PathBuf,
    deps_dir: PathBuf,
    out_dir: PathBuf,
    ui_dir: PathBuf,
    sysroot: Option<String>,
}

impl Env {
    fn discover(ui_dir: &Path) -> Result<Env, String> {
        let exe = env::current_exe().map_err(|e| format!("cannot locate the test binary: {e}"))?;
        let deps_dir = exe
            .parent()
            .ok_or("the test binary has no parent directory")?
            .to_path_buf();
        let rustc = env::var_os("RUSTC").unwrap_or_else(|| OsString::from("rustc"));
        let rustc_version = rustc_output(&rustc, &["-V"])
            .ok_or_else(|| format!("cannot run `{} -V`", rustc.to_string_lossy()))?;
        let culprix_rlib = pick_rlib(&deps_dir, "libculprix-", &rustc_version)
            .ok_or_else(|| format!("no libculprix-*.rlib in {}", deps_dir.display()))?;
        let sysroot = rustc_output(&rustc, &["--print", "sysroot"]);

        let out_dir = PathBuf::from(env!("CARGO_TARGET_TMPDIR")).join("culprix-ui");
        fs::create_dir_all(&out_dir)
            .map_err(|e| format!("cannot create {}: {e}", out_dir.display()))?;

        Ok(Env {
            rustc,
            rustc_version,
            culprix_rlib,
            deps_dir,
            out_dir,
            ui_dir: ui_dir.to_path_buf(),
            sysroot,
        })
    }
}

fn rustc_output(rustc: &OsString, args: &[&str]) -> Option<String> {
    let out = Command::new(rustc)
        .args(args)
        .stdin(Stdio::null())
        .output()
        .ok()?;
    if !out.status.success() {
        return None;
    }
    Some(String::from_utf8_lossy(&out.stdout).trim().to_string())
}

/// The `<prefix>*.rlib` to link the cases with. Builds by other toolchains may lie beside the
/// current one; a library records the `rustc -V` line of its compiler, so prefer those built by
/// `rustc_version`, then the newest by modification time.
fn pick_rlib(dir: &Path, prefix: &str, rustc_version: &str) -> Option<PathBuf> {
    let mut best: Option<((bool, SystemTime), PathBuf)> = None;
    for entry in fs::read_dir(dir).ok()?.flatten() {
        let name = entry.file_name();
        let name = name.to_string_lossy();
        if !(name.starts_with(prefix) && name.ends_with(".rlib")) {
            continue;
        }
        let path = entry.path();
        let same_compiler =
            fs::read(&path).is_ok_and(|bytes| contains(&bytes, rustc_version.as_bytes()));
        let modified = entry
            .metadata()
            .and_then(|m| m.modified())
            .unwrap_or(SystemTime::UNIX_EPOCH);
        let key = (same_compiler, modified);
        if best.as_ref().is_none_or(|(k, _)| key > *k) {
            best = Some((key, path));
        }
    }
    best.map(|(_, path)| path)
}

fn contains(haystack: &[u8], needle: &[u8]) -> bool {
    !needle.is_empty() && haystack.windows(needle.len()).any(|w| w == needle)
}

struct Case {
    /// `<topic>/<case>`, the name reports use.
    name: String,
    source: PathBuf,
    expected: PathBuf,
}

/// The cases in name order, and the `.stderr` files that have no case beside them.
fn collect_cases(ui_dir: &Path) -> (Vec<Case>, Vec<PathBuf>) {
    let mut cases = Vec::new();
    let mut orphans = Vec::new();
    let mut topics: Vec<PathBuf> = match fs::read_dir(ui_dir) {
        Ok(entries) => entries
            .flatten()
            .map(|e| e.path())
            .filter(|p| p.is_dir())
            .collect(),
        Err(_) => Vec::new(),
    };
    topics.sort();
    for topic in topics {
        let topic_name = topic
            .file_name()
            .unwrap_or_default()
            .to_string_lossy()
            .into_owned();
        let mut files: Vec<PathBuf> = fs::read_dir(&topic)
            .map(|entries| entries.flatten().map(|e| e.path()).collect())
            .unwrap_or_default();
        files.sort();
        let sources: BTreeSet<PathBuf> = files
            .iter()
            .filter(|p| p.extension().is_some_and(|e| e == "rs"))
            .cloned()
            .collect();
        for file in &files {
            if file.extension().is_some_and(|e| e == "stderr")
                && !sources.contains(&file.with_extension("rs"))
            {
                orphans.push(file.clone());
            }
        }
        for source in sources {
            let stem = source
                .file_stem()
                .unwrap_or_default()
                .to_string_lossy()
                .into_owned();
            cases.push(Case {
                name: format!("{topic_name}/{stem}"),
                expected: source.with_extension("stderr"),
                source,
            });
        }
    }
    (cases, orphans)
}

/// Runs the cases on a bounded pool of threads; the result holds one entry per case, in case
/// order, with the failure report if the case failed.
fn run_all(env: &Env, cases: &[Case], bless: bool, full_compare: bool) -> Vec<Option<String>> {
    let workers = thread::available_parallelism()
        .map_or(4, |n| n.get())
        .min(cases.len().max(1));
    let next = AtomicUsize::new(0);
    let results: Mutex<Vec<Option<String>>> = Mutex::new(vec![None; cases.len()]);
    thread::scope(|scope| {
        for _ in 0..workers {
            scope.spawn(|| loop {
                let i = next.fetch_add(1, Ordering::Relaxed);
                let Some(case) = cases.get(i) else { break };
                let outcome = run_case(env, case, bless, full_compare).err();
                results.lock().unwrap_or_else(|e| e.into_inner())[i] = outcome;
            });
        }
    });
    results.into_inner().unwrap_or_else(|e| e.into_inner())
}

#[derive(Default)]
struct Directives {
    bin: bool,
    pass: bool,
    provide: bool,
}

fn directives(text: &str) -> Result<Directives, String> {
    let mut d = Directives::default();
    for line in text.lines() {
        let Some(rest) = line.trim_start().strip_prefix("//@") else {
            break;
        };
        for word in rest.split_whitespace() {
            match word {
                "bin" => d.bin = true,
                "pass" => d.pass = true,
                "provide" => d.provide = true,
                other => {
                    return Err(format!(
                        "unknown directive `//@ {other}` (known: bin, pass, provide)"
                    ))
                }
            }
        }
    }
    Ok(d)
}

fn run_case(env: &Env, case: &Case, bless: bool, full_compare: bool) -> Result<(), String> {
    let fail = |message: String| format!("{}: {message}", case.name);
    let text =
        fs::read_to_string(&case.source).map_err(|e| fail(format!("cannot read the case: {e}")))?;
    let d = directives(&text).map_err(fail)?;
    if d.provide && !cfg!(culprix_provide) {
        eprintln!(
            "ui: {} skipped: the compiler does not accept the error member-access feature",
            case.name
        );
        return Ok(());
    }

    let crate_name: String = case
        .name
        .chars()
        .map(|c| if c.is_ascii_alphanumeric() { c } else { '_' })
        .collect();
    let mut cmd = Command::new(&env.rustc);
    cmd.arg("--edition=2021")
        .arg("--crate-type")
        .arg(if d.bin { "bin" } else { "lib" })
        .arg("--crate-name")
        .arg(format!("ui_{crate_name}"))
        .arg("--emit=metadata")
        .arg("--color=never")
        .arg("--diagnostic-width=140")
        .arg("-o")
        .arg(env.out_dir.join(format!("lib{crate_name}.rmeta")))
        .arg("--extern")
        .arg(format!("culprix={}", env.culprix_rlib.display()))
        .arg("-L")
        .arg(format!("dependency={}", env.deps_dir.display()))
        .arg(&case.source)
        .stdin(Stdio::null());
    // The bootstrap switch changes what rustc suggests; only cases that need the feature get it.
    if d.provide {
        cmd.env("RUSTC_BOOTSTRAP", "1");
    } else {
        cmd.env_remove("RUSTC_BOOTSTRAP");
    }
    let out = cmd
        .output()
        .map_err(|e| fail(format!("cannot run rustc: {e}")))?;
    let actual = normalize(&String::from_utf8_lossy(&out.stderr), env);

    if d.pass && !out.status.success() {
        return Err(fail(format!(
            "should compile, but rustc failed:\n{}",
            indent(&actual)
        )));
    }
    if !d.pass && out.status.success() {
        return Err(fail(format!(
            "compiled, but should fail{}",
            if actual.is_empty() {
                String::new()
            } else {
                format!(":\n{}", indent(&actual))
            }
        )));
    }

    if bless {
        let written = if d.pass && actual.is_empty() {
            match fs::remove_file(&case.expected) {
                Err(e) if e.kind() != std::io::ErrorKind::NotFound => Err(e),
                _ => Ok(()),
            }
        } else {
            fs::write(&case.expected, &actual)
        };
        return written.map_err(|e| fail(format!("cannot write {}: {e}", case.expected.display())));
    }

    let expected = match fs::read_to_string(&case.expected) {
        Ok(text) => text.replace("\r\n", "\n"),
        Err(_) if d.pass => String::new(),
        Err(_) => {
            return Err(fail(format!(
                "no {} beside the case; rustc printed:\n{}\nwrite it with `{BLESS_HINT}`",
                file_name(&case.expected),
                indent(&actual)
            )))
        }
    };
    let (expected_cmp, actual_cmp) = if full_compare {
        (expected.clone(), actual.clone())
    } else {
        (headlines(&expected), headlines(&actual))
    };
    if expected_cmp != actual_cmp {
        return Err(fail(format!(
            "stderr differs from {} (- expected, + actual{}):\n{}\nif the new output is right, run `{BLESS_HINT}`",
            file_name(&case.expected),
            if full_compare { "" } else { ", headlines only" },
            diff(&expected_cmp, &actual_cmp)
        )));
    }
    Ok(())
}

fn file_name(path: &Path) -> String {
    path.file_name()
        .unwrap_or_default()
        .to_string_lossy()
        .into_owned()
}

fn indent(text: &str) -> String {
    text.lines().map(|l| format!("    {l}\n")).collect()
}

/// The lines that name a diagnostic, for comparing across compiler versions.
fn headlines(text: &str) -> String {
    text.lines()
        .filter(|l| l.starts_with("error") || l.starts_with("warning"))
        .map(|l| format!("{l}\n"))
        .collect()
}

/// Makes rustc's stderr independent of where the checkout lies and of the toolchain's own
/// sources; see tests/ui/README.md.
fn normalize(stderr: &str, env: &Env) -> String {
    let mut text = stderr.replace("\r\n", "\n");
    let mut prefixes: Vec<(String, &str)> = vec![
        (env.ui_dir.display().to_string(), "$DIR"),
        (env.deps_dir.display().to_string(), "$DEPS"),
    ];
    if let Some(sysroot) = &env.sysroot {
        prefixes.push((
            format!("{sysroot}/lib/rustlib/src/rust/library"),
            "$SRC_DIR",
        ));
    }
    for (prefix, name) in &prefixes {
        text = text.replace(prefix.as_str(), name);
        if cfg!(windows) {
            text = text.replace(&prefix.replace('\\', "/"), name);
        }
    }

    let mut out = String::new();
    let mut in_std_snippet = false;
    for line in text.lines() {
        let line = replace_rustc_source_prefix(line);
        let line = line.trim_end();
        let trimmed = line.trim_start();
        if in_std_snippet {
            // A snippet of the standard library appears only where its sources are installed.
            let is_snippet = trimmed.starts_with('|')
                || trimmed.split_once('|').is_some_and(|(n, _)| {
                    let n = n.trim();
                    !n.is_empty() && (n.bytes().all(|b| b.is_ascii_digit()) || n == "...")
                });
            if is_snippet {
                continue;
            }
            in_std_snippet = false;
        }
        if let Some(pos) = line.find("$SRC_DIR/") {
            if trimmed.starts_with("-->") || trimmed.starts_with(":::") {
                in_std_snippet = true;
            }
            let _ = writeln!(out, "{}", strip_line_col(line, pos));
            continue;
        }
        if trimmed == "error: aborting due to previous error" {
            out.push_str("error: aborting due to 1 previous error\n");
            continue;
        }
        let _ = writeln!(out, "{line}");
    }
    while out.ends_with("\n\n") {
        out.pop();
    }
    if out.trim().is_empty() {
        out.clear();
    }
    out
}

/// `/rustc/<commit hash>/library` (how rustc names its own sources when they are not installed)
/// becomes `$SRC_DIR`.
fn replace_rustc_source_prefix(line: &str) -> String {
    let mut result = String::new();
    let mut rest = line;
    while let Some(pos) = rest.find("/rustc/") {
        let after = &rest[pos + "/rustc/".len()..];
        let hash_len = after.bytes().take_while(u8::is_ascii_hexdigit).count();
        if hash_len >= 7 && after[hash_len..].starts_with("/library") {
            result.push_str(&rest[..pos]);
            result.push_str("$SRC_DIR");
            rest = &after[hash_len + "/library".len()..];
        } else {
            result.push_str(&rest[..pos + 1]);
            rest = &rest[pos + 1..];
        }
    }
    result.push_str(rest);
    result
}

/// `$SRC_DIR/core/src/x.rs:123:45` → `$SRC_DIR/core/src/x.rs:LL:COL`: lines in the standard
/// library move with every release.
fn strip_line_col(line: &str, src_pos: usize) -> String {
    let path_end = line[src_pos..].find(".rs:").map(|p| src_pos + p + 3);
    let Some(colon) = path_end else {
        return line.to_string();
    };
    let tail = &line[colon..];
    let digits = |s: &str| s.bytes().take_while(u8::is_ascii_digit).count();
    let first = digits(&tail[1..]);
    if first == 0 {
        return line.to_string();
    }
    let mut end = 1 + first;
    let mut replacement = ":LL";
    if tail[end..].starts_with(':') {
        let second = digits(&tail[end + 1..]);
        if second > 0 {
            end += 1 + second;
            replacement = ":LL:COL";
        }
    }
    format!("{}{}{}", &line[..colon], replacement, &tail[end..])
}

/// A line diff of `expected` against `actual` with three lines of context around each change.
fn diff(expected: &str, actual: &str) -> String {
    let a: Vec<&str> = expected.lines().collect();
    let b: Vec<&str> = actual.lines().collect();
    // Longest common subsequence table, suffix form: lcs[i][j] is the LCS of a[i..] and b[j..].
    let mut lcs = vec![vec![0u32; b.len() + 1]; a.len() + 1];
    for i in (0..a.len()).rev() {
        for j in (0..b.len()).rev() {
            lcs[i][j] = if a[i] == b[j] {
                lcs[i + 1][j + 1] + 1
            } else {
                lcs[i + 1][j].max(lcs[i][j + 1])
            };
        }
    }
    let mut ops: Vec<(char, &str)> = Vec::new();
    let (mut i, mut j) = (0, 0);
    while i < a.len() || j < b.len() {
        if i < a.len() && j < b.len() && a[i] == b[j] {
            ops.push((' ', a[i]));
            i += 1;
            j += 1;
        } else if i < a.len() && (j == b.len() || lcs[i + 1][j] >= lcs[i][j + 1]) {
            ops.push(('-', a[i]));
            i += 1;
        } else {
            ops.push(('+', b[j]));
            j += 1;
        }
    }

    // Show every change with CONTEXT lines around it; elide the rest.
    const CONTEXT: usize = 3;
    let mut shown = vec![false; ops.len()];
    for (n, (kind, _)) in ops.iter().enumerate() {
        if *kind != ' ' {
            let to = (n + CONTEXT + 1).min(ops.len());
            shown[n.saturating_sub(CONTEXT)..to]
                .iter_mut()
                .for_each(|s| *s = true);
        }
    }
    let mut out = String::new();
    let mut elided = false;
    for (n, (kind, line)) in ops.iter().enumerate() {
        if shown[n] {
            let _ = writeln!(out, "  {kind} {line}");
            elided = false;
        } else if !elided {
            out.push_str("    ...\n");
            elided = true;
        }
    }
    out
}
