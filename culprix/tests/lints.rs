//! Generated code is clean under clippy's `all` and `pedantic` groups with `-D warnings`, in a
//! user crate of its own: tests/lint_crate/src/lib.rs, derived errors of every shape, built with
//! a manifest written here (a folder with a manifest of its own would be left out of this
//! crate's package), so that the test runs from the package as from the workspace.
// Needs clippy of the compiler under test, which Debian's rustc comes without: left out of the
// build with the oldest supported Rust (.ci/run).
#![cfg(not(culprix_oldest_rust))]

use std::io::Write;
use std::path::{Path, PathBuf};
use std::process::Command;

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
