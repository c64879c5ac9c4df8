//! User crates that reach culprix in ways a plain dependency does not (tests/crates): a `no_std`
//! library checked from a crate that depends on it, a facade crate that re-exports the derive with
//! a crate that depends only on the facade, a crate that depends on culprix under another name,
//! an edition 2015 crate, and a library with backtraces that enables no unstable feature (built on
//! stable, with the bootstrap switch and on nightly). Each denies warnings; their tests run in a target folder outside the
//! workspace's.

// The harness runs on the current toolchain only; the crates keep to their rust-version.
#![allow(clippy::incompatible_msrv)]

use std::io::Write;
use std::path::PathBuf;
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
    let crates = PathBuf::from(env!("CARGO_MANIFEST_DIR")).join("tests/crates");
    // Folders with manifests of their own are left out of this crate's package.
    if !crates.join("Cargo.toml").is_file() {
        let _ = std::io::stderr().write_all(
            b"skipped: tests/crates is not in this package; these run from the workspace\n",
        );
        return Ok(());
    }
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
        .arg(crates.join("Cargo.toml"));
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
        .is_ok_and(|o| String::from_utf8_lossy(&o.stdout).contains("nightly"))
}

/// Whether rustup has the toolchain `name` installed.
fn rustup_has(name: &str) -> bool {
    Command::new("rustup")
        .args(["run", name, "rustc", "-V"])
        .env_remove("RUSTUP_TOOLCHAIN")
        .output()
        .is_ok_and(|o| o.status.success())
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
