//! Builds the C++ unit tests with CMake and runs them with CTest, so that `cargo test` answers
//! for the C++ core too.

use std::path::PathBuf;
use std::process::Command;

fn run(cmd: &mut Command, what: &str) {
    let status = cmd.status().unwrap_or_else(|e| {
        panic!("cannot run {what} ({e}); the C++ tests need cmake, a C++20 compiler and GoogleTest")
    });
    assert!(status.success(), "{what} failed");
}

#[test]
fn cpp_unit_tests() {
    let source = PathBuf::from(env!("CARGO_MANIFEST_DIR"));
    let build = PathBuf::from(env!("CARGO_TARGET_TMPDIR")).join("cpp-unit");
    let jobs = std::thread::available_parallelism()
        .map_or(2, |n| n.get())
        .to_string();
    run(
        Command::new("cmake")
            .arg("-S")
            .arg(&source)
            .arg("-B")
            .arg(&build)
            .arg("-DCMAKE_BUILD_TYPE=Debug"),
        "cmake configure",
    );
    run(
        Command::new("cmake")
            .arg("--build")
            .arg(&build)
            .arg("-j")
            .arg(&jobs),
        "cmake build",
    );
    run(
        Command::new("ctest")
            .arg("--test-dir")
            .arg(&build)
            .arg("--output-on-failure")
            .arg("-j")
            .arg(&jobs),
        "ctest",
    );
}
