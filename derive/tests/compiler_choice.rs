//! Which C++ compiler the build script uses, seen from a user's build: a clang++ on the PATH that
//! cannot build the core gives way to the system's c++, and a CXX that cannot be run stops the
//! build with a message that says what is needed.

#![cfg(unix)]

use std::path::{Path, PathBuf};
use std::process::{Command, Output};

// `cargo build` of the derive alone in a target folder of its own, with the given environment.
fn build_derive(name: &str, setup: impl FnOnce(&mut Command)) -> Output {
    let cargo = std::env::var_os("CARGO").unwrap_or_else(|| "cargo".into());
    let manifest = Path::new(env!("CARGO_MANIFEST_DIR")).join("Cargo.toml");
    let target = PathBuf::from(env!("CARGO_TARGET_TMPDIR")).join(name);
    // From clean every time: an earlier run's build would be reused without the build script.
    let _ = std::fs::remove_dir_all(&target);
    let mut cmd = Command::new(cargo);
    cmd.args(["build", "--offline", "--quiet", "--manifest-path"])
        .arg(&manifest)
        .env("CARGO_TARGET_DIR", &target)
        .env_remove("CXX")
        .env_remove("CXXFLAGS");
    setup(&mut cmd);
    cmd.output().expect("running cargo build")
}

#[test]
fn a_clang_that_fails_gives_way_to_the_system_compiler() {
    use std::os::unix::fs::PermissionsExt;
    let bin = PathBuf::from(env!("CARGO_TARGET_TMPDIR")).join("broken-clang-bin");
    std::fs::create_dir_all(&bin).expect("creating the fake compiler's folder");
    let clang = bin.join("clang++");
    std::fs::write(
        &clang,
        "#!/bin/sh\necho \"clang++: fatal error: 'cstddef' file not found\" >&2\nexit 1\n",
    )
    .expect("writing the fake compiler");
    std::fs::set_permissions(&clang, std::fs::Permissions::from_mode(0o755))
        .expect("making the fake compiler runnable");
    let path = std::env::join_paths(std::iter::once(bin).chain(std::env::split_paths(
        &std::env::var_os("PATH").unwrap_or_default(),
    )))
    .expect("PATH");
    let out = build_derive("broken-clang", |cmd| {
        cmd.env("PATH", &path);
    });
    assert!(
        out.status.success(),
        "the build did not fall back to c++:\n{}",
        String::from_utf8_lossy(&out.stderr)
    );
}

#[test]
fn a_compiler_that_cannot_run_is_named_in_the_error() {
    let out = build_derive("missing-cxx", |cmd| {
        cmd.env("CXX", "/nonexistent/c++");
    });
    assert!(
        !out.status.success(),
        "the build succeeded without a compiler"
    );
    let stderr = String::from_utf8_lossy(&out.stderr);
    assert!(
        stderr.contains(
            "culprix-derive needs a C++17 compiler (g++ 12 and clang 14 are tested) to build its \
             core, but `/nonexistent/c++` could not be run."
        ),
        "unexpected message:\n{stderr}"
    );
}
