//! Generated code is clean under clippy's `all` and `pedantic` groups with `-D warnings`, in a
//! user crate of its own (tests/lint_crate).

use std::path::PathBuf;
use std::process::Command;

#[test]
fn clippy_pedantic_is_clean_on_generated_code() {
    let cargo = std::env::var_os("CARGO").unwrap_or_else(|| "cargo".into());
    let krate = PathBuf::from(env!("CARGO_MANIFEST_DIR")).join("tests/lint_crate");
    let target = PathBuf::from(env!("CARGO_TARGET_TMPDIR")).join("lint_crate");
    let out = Command::new(cargo)
        .args(["clippy", "--offline", "--quiet", "--manifest-path"])
        .arg(krate.join("Cargo.toml"))
        .args([
            "--",
            "-D",
            "warnings",
            "-D",
            "clippy::all",
            "-D",
            "clippy::pedantic",
        ])
        .env("CARGO_TARGET_DIR", &target)
        .env_remove("RUSTC_BOOTSTRAP")
        .output()
        .expect("running cargo clippy (is clippy installed?)");
    assert!(
        out.status.success(),
        "clippy found problems in generated code:\n{}",
        String::from_utf8_lossy(&out.stderr)
    );
}
