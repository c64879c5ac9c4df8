//! Compiles the C++ core (src/*.cpp and syntax/*.cpp) into one static archive and links it with
//! the platform's C++ runtime. The compiler is `$CXX` (default `c++`); it must speak C++20.

use std::env;
use std::fs;
use std::path::{Path, PathBuf};
use std::process::{Child, Command, Stdio};

// The lexer serves the tests, the fuzzer and the expand tool; the derive never lexes.
const NOT_IN_DERIVE: &[&str] = &["lex.cpp"];

fn main() {
    let manifest = PathBuf::from(env::var_os("CARGO_MANIFEST_DIR").expect("CARGO_MANIFEST_DIR"));
    let out_dir = PathBuf::from(env::var_os("OUT_DIR").expect("OUT_DIR"));
    let cxx = env::var("CXX").unwrap_or_else(|_| "c++".to_string());
    println!("cargo:rerun-if-env-changed=CXX");
    println!("cargo:rerun-if-env-changed=CXXFLAGS");
    println!("cargo:rerun-if-changed=build.rs");

    let mut sources = Vec::new();
    for dir in ["src", "syntax"] {
        let dir = manifest.join(dir);
        println!("cargo:rerun-if-changed={}", dir.display());
        let mut entries: Vec<PathBuf> = fs::read_dir(&dir)
            .unwrap_or_else(|e| panic!("cannot read {}: {e}", dir.display()))
            .filter_map(|e| e.ok().map(|e| e.path()))
            .collect();
        entries.sort();
        for path in entries {
            let ext = path.extension().and_then(|e| e.to_str()).unwrap_or("");
            if ext == "cpp" || ext == "hpp" {
                println!("cargo:rerun-if-changed={}", path.display());
            }
            let name = path.file_name().and_then(|n| n.to_str()).unwrap_or("");
            if ext == "cpp" && !NOT_IN_DERIVE.contains(&name) {
                sources.push(path);
            }
        }
    }

    let opt = match env::var("OPT_LEVEL").as_deref() {
        Ok("0") => "-O1",
        Ok("s") | Ok("z") => "-Os",
        _ => "-O2",
    };
    let mut flags: Vec<String> = vec![
        "-std=c++20".into(),
        opt.into(),
        "-fPIC".into(),
        "-fvisibility=hidden".into(),
        "-DNDEBUG".into(),
        "-w".into(),
    ];
    if let Ok(extra) = env::var("CXXFLAGS") {
        flags.extend(extra.split_whitespace().map(String::from));
    }

    check_compiler(&cxx, &flags, &out_dir);

    let jobs = env::var("NUM_JOBS")
        .ok()
        .and_then(|j| j.parse::<usize>().ok())
        .unwrap_or(4)
        .max(1);
    let mut objects = Vec::new();
    let mut running: Vec<(Child, PathBuf)> = Vec::new();
    for src in &sources {
        let stem = src.file_stem().and_then(|s| s.to_str()).unwrap_or("unit");
        let dir = src.parent().and_then(|p| p.file_name()).and_then(|s| s.to_str()).unwrap_or("");
        let obj = out_dir.join(format!("{dir}_{stem}.o"));
        if running.len() >= jobs {
            let (child, path) = running.remove(0);
            wait(child, &path);
        }
        let child = Command::new(&cxx)
            .args(&flags)
            .arg("-c")
            .arg(src)
            .arg("-o")
            .arg(&obj)
            .stdin(Stdio::null())
            .spawn()
            .unwrap_or_else(|e| no_compiler(&cxx, &e.to_string()));
        running.push((child, src.clone()));
        objects.push(obj);
    }
    for (child, path) in running {
        wait(child, &path);
    }

    let lib = out_dir.join("libculprix_core.a");
    let _ = fs::remove_file(&lib);
    let ar = env::var("AR").unwrap_or_else(|_| "ar".to_string());
    println!("cargo:rerun-if-env-changed=AR");
    let status = Command::new(&ar)
        .arg("crs")
        .arg(&lib)
        .args(&objects)
        .status()
        .unwrap_or_else(|e| panic!("culprix-derive: cannot run the archiver `{ar}`: {e}"));
    assert!(status.success(), "culprix-derive: `{ar}` failed to build {}", lib.display());

    println!("cargo:rustc-link-search=native={}", out_dir.display());
    println!("cargo:rustc-link-lib=static=culprix_core");
    let runtime = match env::var("CARGO_CFG_TARGET_OS").as_deref() {
        Ok("macos") | Ok("ios") | Ok("freebsd") | Ok("openbsd") => "c++",
        _ => "stdc++",
    };
    println!("cargo:rustc-link-lib=dylib={runtime}");
}

fn wait(child: Child, src: &Path) {
    let out = child.wait_with_output().expect("waiting for the C++ compiler");
    if !out.status.success() {
        panic!("culprix-derive: the C++ compiler failed on {}", src.display());
    }
}

fn no_compiler(cxx: &str, why: &str) -> ! {
    panic!(
        "culprix-derive needs a C++20 compiler (g++ 12 or clang 14 or newer) to build its core, \
         but `{cxx}` could not be run: {why}. Install one, or point the CXX environment variable \
         at it."
    );
}

// A missing compiler, or one without C++20, stops the build here with a message that says so.
fn check_compiler(cxx: &str, flags: &[String], out_dir: &Path) {
    let probe = out_dir.join("culprix_cxx20_probe.cpp");
    fs::write(
        &probe,
        "#if __cplusplus < 202002L\n#error C++20 required\n#endif\n#include <version>\nint culprix_probe;\n",
    )
    .expect("writing the compiler probe");
    let out = Command::new(cxx)
        .args(flags)
        .arg("-fsyntax-only")
        .arg(&probe)
        .stdin(Stdio::null())
        .output()
        .unwrap_or_else(|e| no_compiler(cxx, &e.to_string()));
    if !out.status.success() {
        panic!(
            "culprix-derive needs a C++20 compiler (g++ 12 or clang 14 or newer); `{cxx}` does \
             not accept -std=c++20:\n{}",
            String::from_utf8_lossy(&out.stderr)
        );
    }
}
