//! User crates that reach culprix in ways a plain dependency does not (tests/crates): a `no_std`
//! library checked from a crate that depends on it, a facade crate that re-exports the derive with
//! a crate that depends only on the facade, a crate that depends on culprix under another name,
//! and an edition 2015 crate. Each denies warnings; their tests run in a target folder outside the
//! workspace's.

use std::path::PathBuf;
use std::process::Command;

/// Runs `cargo test` in the crates' workspace on the given packages. One package set per call:
/// features unify across the packages of one build, and the `no_std` library must get a culprix
/// without its `std` feature.
fn cargo_test(packages: &[&str]) {
    let cargo = std::env::var_os("CARGO").unwrap_or_else(|| "cargo".into());
    let crates = PathBuf::from(env!("CARGO_MANIFEST_DIR")).join("tests/crates");
    // Folders with manifests of their own are left out of this crate's package.
    if !crates.join("Cargo.toml").is_file() {
        let _ = std::io::Write::write_all(
            &mut std::io::stderr(),
            b"skipped: tests/crates is not in this package; these run from the workspace\n",
        );
        return;
    }
    // The target folder of tests/lints.rs: the derive (and its C++ core) is built once for both.
    let target = PathBuf::from(env!("CARGO_TARGET_TMPDIR")).join("lint_crate");
    let mut cmd = Command::new(cargo);
    cmd.args(["test", "--offline", "--quiet", "--lib", "--manifest-path"])
        .arg(crates.join("Cargo.toml"));
    for package in packages {
        cmd.args(["-p", package]);
    }
    let out = cmd
        .env("CARGO_TARGET_DIR", &target)
        .env_remove("RUSTC_BOOTSTRAP")
        .output()
        .expect("running cargo");
    let stdout = String::from_utf8_lossy(&out.stdout);
    assert!(
        out.status.success(),
        "cargo test -p {} failed:\n{stdout}\n{}",
        packages.join(" -p "),
        String::from_utf8_lossy(&out.stderr)
    );
    let results: Vec<&str> = stdout
        .lines()
        .filter(|l| l.starts_with("test result:"))
        .collect();
    assert!(
        results.len() == packages.len() && results.iter().all(|l| !l.contains(" 0 passed")),
        "the tests of {packages:?} did not all run:\n{stdout}"
    );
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
