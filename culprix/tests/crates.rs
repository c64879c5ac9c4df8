//! User crates that reach culprix in ways a plain dependency does not (tests/crates): a `no_std`
//! library checked from a crate that depends on it, a facade crate that re-exports the derive with
//! a crate that depends only on the facade, a crate that depends on culprix under another name,
//! and an edition 2015 crate. Each denies warnings; their tests run in a target folder outside the
//! workspace's.

use std::fs;
use std::path::{Path, PathBuf};
use std::process::Command;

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
    let cargo = std::env::var_os("CARGO").unwrap_or_else(|| "cargo".into());
    let manifest = workspace();
    // The target folder of tests/lints.rs: the derive (and its C++ core) is built once for both.
    let target = PathBuf::from(env!("CARGO_TARGET_TMPDIR")).join("lint_crate");
    let mut cmd = Command::new(cargo);
    cmd.args(["test", "--offline", "--quiet", "--lib", "--manifest-path"])
        .arg(&manifest);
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
