//! User crates that reach culprix in ways a plain dependency does not (tests/crates): a `no_std`
//! library checked from a crate that depends on it, a facade crate that re-exports the derive with
//! a crate that depends only on the facade, a crate that depends on culprix under another name,
//! an edition 2015 crate, and a library with backtraces that enables no unstable feature (built on
//! stable, with the bootstrap switch and on nightly). Each denies warnings; their tests run in a target folder outside the
//! workspace's.

// The harness runs on the current toolchain only; the crates keep to their rust-version.
#![allow(clippy::incompatible_msrv)]

use std::fs;
use std::io::Write;
use std::path::{Path, PathBuf};
use std::process::Command;

/// How a run of `cargo test` on the crates gets its compiler: the one this test runs on, or
/// another through rustup (`stable`, `nightly`), with or without RUSTC_BOOTSTRAP=1.
#[derive(Clone, Copy, Debug)]
struct Toolchain {
    rustup: Option<&'static str>,
    bootstrap: bool,
}

const CURRENT: Toolchain = Toolchain {
    rustup: None,
    bootstrap: false,
};

/// The manifest of the crates' workspace, written out of tests/crates into a scratch folder by the
/// first test that asks (the tests run in parallel).
fn workspace() -> PathBuf {
    static WRITTEN: std::sync::Once = std::sync::Once::new();
    WRITTEN.call_once(write_workspace);
    PathBuf::from(env!("CARGO_TARGET_TMPDIR")).join("crates/Cargo.toml")
}

/// The manifests are kept as `Cargo.toml.in` (cargo leaves folders with a manifest of their own
/// out of a package, and these tests run from the package too), naming culprix as
/// `@CULPRIX_DIR@`; from an unpacked package, whose culprix names the derive by version, the
/// workspace finds the derive unpacked beside culprix.
fn write_workspace() {
    let culprix = Path::new(env!("CARGO_MANIFEST_DIR"));
    let scratch = PathBuf::from(env!("CARGO_TARGET_TMPDIR")).join("crates");
    let _ = fs::remove_dir_all(&scratch);
    copy_tree(&culprix.join("tests/crates"), &scratch, culprix);
    let parent = culprix.parent().unwrap_or(culprix);
    let unpacked = parent.join(concat!("culprix-derive-", env!("CARGO_PKG_VERSION")));
    let manifest = scratch.join("Cargo.toml");
    if !parent.join("derive/Cargo.toml").is_file() && unpacked.join("Cargo.toml").is_file() {
        let mut text = fs::read_to_string(&manifest).expect("reading the workspace's manifest");
        text.push_str(&format!(
            "\n[patch.crates-io]\nculprix-derive = {{ path = {:?} }}\n",
            unpacked.display().to_string()
        ));
        fs::write(&manifest, text).expect("writing the workspace's manifest");
    }
}

// Copies the folder, each `Cargo.toml.in` as `Cargo.toml` with culprix's folder put in.
fn copy_tree(from: &Path, to: &Path, culprix: &Path) {
    fs::create_dir_all(to).unwrap_or_else(|e| panic!("creating {}: {e}", to.display()));
    let entries = fs::read_dir(from).unwrap_or_else(|e| panic!("reading {}: {e}", from.display()));
    for entry in entries {
        let entry = entry.expect("a folder entry");
        let path = entry.path();
        let name = entry.file_name();
        if path.is_dir() {
            copy_tree(&path, &to.join(&name), culprix);
        } else if name == "Cargo.toml.in" {
            let text = fs::read_to_string(&path).expect("reading a manifest");
            let dir = format!("{:?}", culprix.display().to_string());
            fs::write(
                to.join("Cargo.toml"),
                text.replace("\"@CULPRIX_DIR@\"", &dir),
            )
            .expect("writing a manifest");
        } else {
            fs::copy(&path, to.join(&name)).expect("copying a source");
        }
    }
}

/// Runs `cargo test` in the crates' workspace on the given packages. One package set per call:
/// features unify across the packages of one build, and the `no_std` library must get a culprix
/// without its `std` feature.
fn cargo_test(packages: &[&str]) {
    if let Err(report) = cargo_test_on(packages, CURRENT) {
        panic!("{report}");
    }
}

fn cargo_test_on(packages: &[&str], toolchain: Toolchain) -> Result<(), String> {
    let cargo = std::env::var_os("CARGO").unwrap_or_else(|| "cargo".into());
    let manifest = workspace();
    // The target folder of tests/lints.rs: the derive (and its C++ core) is built once for both.
    // Another compiler, or the bootstrap switch, builds in a folder of its own.
    let tmp = PathBuf::from(env!("CARGO_TARGET_TMPDIR"));
    let mut folder = String::from("lint_crate");
    let mut cmd = match toolchain.rustup {
        None => Command::new(cargo),
        Some(name) => {
            folder = format!("crates_{name}");
            let mut cmd = Command::new("rustup");
            cmd.args(["run", name, "cargo"]);
            // The other toolchain's own cargo and rustc, not this run's.
            for var in ["RUSTUP_TOOLCHAIN", "CARGO", "RUSTC", "RUSTDOC"] {
                cmd.env_remove(var);
            }
            cmd
        }
    };
    if toolchain.bootstrap {
        folder.push_str("_bootstrap");
        cmd.env("RUSTC_BOOTSTRAP", "1");
    } else {
        cmd.env_remove("RUSTC_BOOTSTRAP");
    }
    let target = tmp.join(folder);
    cmd.args(["test", "--offline", "--quiet", "--lib", "--manifest-path"])
        .arg(&manifest);
    for package in packages {
        cmd.args(["-p", package]);
    }
    cmd.env("CARGO_TARGET_DIR", &target);
    let out = cmd.output().expect("running cargo");
    let stdout = String::from_utf8_lossy(&out.stdout);
    if !out.status.success() {
        return Err(format!(
            "cargo test -p {} ({toolchain:?}) failed:\n{stdout}\n{}",
            packages.join(" -p "),
            String::from_utf8_lossy(&out.stderr)
        ));
    }
    let results: Vec<&str> = stdout
        .lines()
        .filter(|l| l.starts_with("test result:"))
        .collect();
    if results.len() != packages.len() || results.iter().any(|l| l.contains(" 0 passed")) {
        return Err(format!(
            "the tests of {packages:?} ({toolchain:?}) did not all run:\n{stdout}"
        ));
    }
    Ok(())
}

/// Whether `rustc` of this run is a nightly one.
fn on_nightly() -> bool {
    let rustc = std::env::var_os("RUSTC").unwrap_or_else(|| "rustc".into());
    Command::new(rustc)
        .arg("-V")
        .output()
        .map(|o| String::from_utf8_lossy(&o.stdout).contains("nightly"))
        .unwrap_or(false)
}

/// Whether rustup has the toolchain `name` installed.
fn rustup_has(name: &str) -> bool {
    Command::new("rustup")
        .args(["run", name, "rustc", "-V"])
        .env_remove("RUSTUP_TOOLCHAIN")
        .output()
        .map(|o| o.status.success())
        .unwrap_or(false)
}

#[test]
#[cfg_attr(
    not(culprix_core_error),
    ignore = "the error trait is in core from Rust 1.81 on"
)]
fn no_std_library() {
    cargo_test(&["no_std_check"]);
}

#[test]
#[cfg_attr(
    culprix_oldest_rust,
    ignore = "facade_user has a Backtrace field, which needs Rust 1.65"
)]
fn facade_and_renamed_dependency() {
    cargo_test(&["facade_user", "renamed_user"]);
}

#[test]
fn edition_2015_crate() {
    cargo_test(&["edition2015_user"]);
}

/// A library with backtrace fields, `#[from]` capturing one, that enables no unstable feature:
/// it builds and passes its tests on stable, with RUSTC_BOOTSTRAP=1 and on nightly. The toolchain
/// this test does not run on comes through rustup; without it that run is skipped with a note.
#[test]
#[cfg_attr(
    culprix_oldest_rust,
    ignore = "backtrace_lib has Backtrace fields, which need Rust 1.65"
)]
fn feature_free_library_builds_on_every_toolchain() {
    let package = ["backtrace_lib"];
    let mut failures: Vec<String> = cargo_test_on(&package, CURRENT).err().into_iter().collect();
    let via = |name, bootstrap| Toolchain {
        rustup: Some(name),
        bootstrap,
    };
    let (other, runs) = if on_nightly() {
        ("stable", [via("stable", false), via("stable", true)])
    } else {
        let switched = Toolchain {
            rustup: None,
            bootstrap: true,
        };
        ("nightly", [switched, via("nightly", false)])
    };
    for run in runs {
        if run.rustup.is_some() && !rustup_has(other) {
            let _ = writeln!(
                std::io::stderr(),
                "skipped: no {other} toolchain through rustup, so backtrace_lib did not run on it"
            );
            continue;
        }
        failures.extend(cargo_test_on(&package, run).err());
    }
    assert!(failures.is_empty(), "{}", failures.join("\n"));
}

/// The derive's build script asks the compiler whether `core::error::Error` exists; a probe that
/// fails for any other reason would quietly put every user back on std's paths.
#[test]
fn core_error_probe_matches_the_compiler() {
    let rustc = std::env::var_os("RUSTC").unwrap_or_else(|| "rustc".into());
    let out = Command::new(rustc)
        .arg("-V")
        .output()
        .expect("running rustc -V");
    let version = String::from_utf8_lossy(&out.stdout);
    let minor: u32 = version
        .split_whitespace()
        .nth(1)
        .and_then(|v| v.split('.').nth(1))
        .and_then(|m| m.parse().ok())
        .unwrap_or_else(|| panic!("unexpected `rustc -V`: {version}"));
    assert_eq!(cfg!(culprix_core_error), minor >= 81, "{version}");
}
