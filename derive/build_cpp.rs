//! Compiling the C++ core into one static archive, shared by the build scripts of the derive
//! (derive/build.rs) and of the expand tool (derive/tools/build.rs), each of which includes this
//! file with `#[path = "..."] mod cpp;`.
//!
//! The compiler, its extra flags and the archiver are chosen as Rust's build ecosystem chooses
//! them: the first set of `CXX_<target>`, `CXX_<target with underscores>`, `HOST_CXX`
//! (`TARGET_CXX` when cross-compiling the tool) and `CXX`; the same for `CXXFLAGS` and `AR`. A
//! compiler or archiver variable may hold a command with arguments (`ccache g++`): split on
//! whitespace, its first word is the program; an empty one counts as unset. Without one, the
//! compiler is `clang++` where one runs (it compiles the core in about two thirds of g++'s
//! time), else `c++`, and the archiver `ar`. On an MSVC host (`target_env = "msvc"`) the compiler
//! is `cl.exe`, else `clang-cl`, with MSVC command lines, and the archiver `lib.exe` (`llvm-lib`
//! beside clang-cl); the C++ runtime is then the compiler's to name, not the linker's. The compiler
//! must speak C++17. The optimisation level follows cargo's `OPT_LEVEL`; with two or more jobs
//! (`NUM_JOBS`) the two unity units compile in parallel.
//!
//! `CULPRIX_TEST_TARGET_ENV`, set by the derive's own tests only, stands in for the host's
//! `target_env`, so that the MSVC command lines can be checked on any host.
//!
//! Every user compiles this script on a clean build before the C++ can start, so it is written
//! plainly: few generic calls and formatting macros, which are most of what it costs rustc.

use std::env;
use std::fs;
use std::path::PathBuf;
use std::process::{Child, Command, Stdio};

/// What to compile and how to name it.
pub struct Archive<'a> {
    /// Names the crate in error messages ("culprix-derive").
    pub crate_name: &'a str,
    /// The archive is `lib<lib_name>.a` (MSVC: `<lib_name>.lib`) in `OUT_DIR`.
    pub lib_name: &'a str,
    /// The derive/ directory: every other path is relative to it.
    pub root: PathBuf,
    /// Files, and directories of C++ files, whose changes rebuild the archive.
    pub watch: &'a [&'a str],
    /// The sources of the two unity units (sources.rs), less `skip`, plus `extra`.
    pub units: [&'a [&'a str]; 2],
    pub skip: &'a [&'a str],
    pub extra: [&'a [&'a str]; 2],
}

/// A compiler or archiver (the program, then its arguments), or extra flags: words separated by
/// whitespace, and the variable that chose them ("" for a default).
struct Tool {
    words: String,
    var: String,
}

fn line(cargo: &mut String, key: &str, value: &str) {
    cargo.push_str(key);
    cargo.push_str(value);
    cargo.push('\n');
}

/// The first of `<base>_<target>`, `<base>_<target with underscores>`, `<kind><base>` and
/// `<base>` that is set (for a command, with a word in it); else the `default` command, or no
/// flags. Every one of the variables is watched, whichever is set.
fn choose(cargo: &mut String, base: &str, target: &str, kind: &str, default: &str) -> Tool {
    let mut chosen = Tool {
        words: String::from(default),
        var: String::new(),
    };
    for i in 0..4usize {
        let mut var = String::new();
        if i == 2 {
            var.push_str(kind);
        }
        var.push_str(base);
        if i < 2 {
            var.push('_');
            for byte in target.as_bytes() {
                var.push(if i == 1 && *byte == b'-' {
                    '_'
                } else {
                    *byte as char
                });
            }
        }
        line(cargo, "cargo:rerun-if-env-changed=", &var);
        if !chosen.var.is_empty() {
            continue;
        }
        if let Ok(words) = env::var(var.as_str()) {
            if default.is_empty() || words.split_whitespace().next().is_some() {
                chosen = Tool { words, var };
            }
        }
    }
    chosen
}

fn program(name: &str) -> Tool {
    Tool {
        words: String::from(name),
        var: String::new(),
    }
}

fn command(tool: &Tool) -> Command {
    let mut words = tool.words.split_whitespace();
    let mut cmd = Command::new(words.next().unwrap_or(""));
    for arg in words {
        cmd.arg(arg);
    }
    cmd
}

// "`ccache g++` (from CXX)", or "`clang++`" for a default.
fn describe(tool: &Tool) -> String {
    let mut text = String::from("`");
    for word in tool.words.split_whitespace() {
        text.push_str(word);
        text.push(' ');
    }
    text.pop();
    text.push('`');
    if !tool.var.is_empty() {
        text.push_str(" (from ");
        text.push_str(&tool.var);
        text.push(')');
    }
    text
}

/// Compiles the sources, archives them and tells cargo to link the archive and the platform's
/// C++ runtime. Any failure stops the build with one message that names the cause.
pub fn build(archive: &Archive) {
    let name = archive.crate_name;
    let out_dir = env::var("OUT_DIR").expect("OUT_DIR");
    let root = archive.root.to_string_lossy().into_owned();
    // What cargo is told, printed at once at the end.
    let mut cargo = String::from("cargo:rerun-if-changed=build.rs\n");
    for path in archive.watch {
        let full = archive.root.join(path);
        match fs::read_dir(&full) {
            // A directory: its C++ files (a new one takes an edit of sources.rs, or of a file
            // that includes it, both watched). The Rust sources beside them do not count.
            Ok(entries) => {
                for entry in entries {
                    let Ok(entry) = entry else { continue };
                    let file = entry.path().to_string_lossy().into_owned();
                    if file.ends_with(".cpp") || file.ends_with(".hpp") {
                        line(&mut cargo, "cargo:rerun-if-changed=", &file);
                    }
                }
            }
            Err(_) => {
                let file = full.to_string_lossy();
                line(&mut cargo, "cargo:rerun-if-changed=", &file);
            }
        }
    }

    // The derive is a proc macro, built for the host: its TARGET is the host's triple. The tool
    // may be cross-compiled, and then takes the TARGET_ variables.
    let target = env::var("TARGET").unwrap_or_default();
    let host = env::var("HOST").unwrap_or_default();
    let kind = if host.as_str() == target.as_str() {
        "HOST_"
    } else {
        "TARGET_"
    };
    let forced = "CULPRIX_TEST_TARGET_ENV";
    line(&mut cargo, "cargo:rerun-if-env-changed=", forced);
    let target_env = match env::var(forced) {
        Ok(family) => family,
        Err(_) => env::var("CARGO_CFG_TARGET_ENV").unwrap_or_default(),
    };
    let msvc = target_env == "msvc";
    // Without a variable: the first default that runs and compiles (clang++ may run but lack the
    // C++ headers it looks for, say), the second having the last word.
    let defaults = if msvc {
        ["cl.exe", "clang-cl"]
    } else {
        ["clang++", "c++"]
    };
    let mut cxx = choose(&mut cargo, "CXX", &target, kind, defaults[0]);
    let extra = choose(&mut cargo, "CXXFLAGS", &target, kind, "");

    let opt_level = env::var("OPT_LEVEL").unwrap_or_default();
    let features = env::var("CARGO_CFG_TARGET_FEATURE").unwrap_or_default();
    let mut static_crt = false;
    for feature in features.split(',') {
        static_crt |= feature == "crt-static";
    }
    // Chosen by measurement (bench/). Users pay this compile on every clean build, and the build
    // dependencies of cargo's dev and release profiles alike get OPT_LEVEL 0 unless the user
    // asks otherwise. -O0 compiles the core fastest (g++'s -Og takes about 30% longer, -O1 about
    // twice as long) and runs it about a third as fast as -O1, which costs a derive a fraction
    // of a millisecond. Asked to optimise: -O1; -O2 compiles far longer for little more. MSVC
    // has nothing between /Od and its /O1 (for size) and /O2 (for speed).
    let level = if opt_level == "0" {
        0
    } else if opt_level == "s" || opt_level == "z" {
        1
    } else {
        2
    };
    let own: [&str; 7] = if msvc {
        [
            "/nologo",
            "/std:c++17",
            "/EHsc",
            ["/Od", "/O1", "/O2"][level],
            // The C runtime Rust links: the DLL one unless the target feature asks otherwise.
            if static_crt { "/MT" } else { "/MD" },
            "/DNDEBUG",
            "/w",
        ]
    } else {
        [
            "-std=c++17",
            ["-O0", "-Os", "-O1"][level],
            "-fPIC",
            "-fvisibility=hidden",
            "-DNDEBUG",
            "-w",
            "-pipe",
        ]
    };
    let mut flags: Vec<String> = Vec::new();
    for flag in own {
        flags.push(String::from(flag));
    }
    for flag in extra.words.split_whitespace() {
        flags.push(String::from(flag));
    }
    // cargo's NUM_JOBS is at least 1.
    let parallel = env::var("NUM_JOBS").unwrap_or_default() != "1";

    // A unity build: each unit #includes its share of the sources, so that every header is
    // parsed once per unit instead of once per source. Sources must not define the same
    // internal name.
    let mut texts = [String::new(), String::new()];
    for i in 0..2 {
        let text = &mut texts[if parallel { i } else { 0 }];
        for src in archive.units[i] {
            if !archive.skip.contains(src) {
                include(text, &root, src);
            }
        }
        for src in archive.extra[i] {
            include(text, &root, src);
        }
    }
    let obj = if msvc { "obj" } else { "o" };
    let mut units: Vec<String> = Vec::new();
    for (i, text) in texts.iter().enumerate() {
        if text.is_empty() {
            continue;
        }
        let unit = out_dir.clone() + if i == 0 { "/unity0.cpp" } else { "/unity1.cpp" };
        let body = text;
        if fs::write(&unit, body).is_err() {
            stop(&[name, ": cannot write ", &unit]);
        }
        units.push(unit);
    }

    let mut compiled = compile(&cxx, &flags, &units, parallel, msvc, obj);
    if cxx.var.is_empty() && compiled != Some(true) {
        let next = program(defaults[1]);
        let second = compile(&next, &flags, &units, parallel, msvc, obj);
        // A first default that ran and failed keeps the blame when the second cannot run.
        if second.is_some() || compiled.is_none() {
            cxx = next;
            compiled = second;
        }
    }
    match compiled {
        Some(true) => {}
        Some(false) => failed(name, &cxx, &flags, &extra.var, &out_dir, msvc),
        None => no_compiler(name, &cxx, defaults, msvc, &target, kind),
    }

    let mut lib = out_dir.clone();
    lib.push_str(if msvc { "/" } else { "/lib" });
    lib.push_str(archive.lib_name);
    lib.push_str(if msvc { ".lib" } else { ".a" });
    let _ = fs::remove_file(&lib);
    // clang-cl comes with llvm-lib, cl.exe with lib.exe.
    let mut clang_cl = false;
    for word in cxx.words.split_whitespace() {
        clang_cl |= word.ends_with("clang-cl") || word.ends_with("clang-cl.exe");
    }
    let default_ar = if !msvc {
        "ar"
    } else if clang_cl {
        "llvm-lib"
    } else {
        "lib.exe"
    };
    let ar = choose(&mut cargo, "AR", &target, kind, default_ar);
    let mut cmd = command(&ar);
    if msvc {
        cmd.arg("/nologo").arg(String::from("/OUT:") + &lib);
    } else {
        cmd.arg("crs").arg(&lib);
    }
    for unit in &units {
        cmd.arg(object(unit, obj));
    }
    match cmd.stdin(Stdio::null()).status() {
        Ok(status) if status.success() => {}
        Ok(_) => stop(&[
            name,
            ": the archiver ",
            &describe(&ar),
            " failed to build ",
            &lib,
        ]),
        Err(_) => stop(&[
            name,
            ": cannot run the archiver ",
            &describe(&ar),
            if msvc {
                ". Build from a Developer Command Prompt for Visual Studio, which puts lib.exe on \
                 the PATH, or point AR at lib.exe or llvm-lib."
            } else {
                ". Install binutils, or point AR at an archiver (llvm-ar, say)."
            },
        ]),
    }

    line(&mut cargo, "cargo:rustc-link-search=native=", &out_dir);
    line(&mut cargo, "cargo:rustc-link-lib=static=", archive.lib_name);
    // MSVC objects name their C++ runtime to the linker themselves (after /MD or /MT).
    if !msvc {
        let runtime = match env::var("CARGO_CFG_TARGET_OS").as_deref() {
            Ok("macos") | Ok("ios") | Ok("freebsd") | Ok("openbsd") => "c++",
            _ => "stdc++",
        };
        line(&mut cargo, "cargo:rustc-link-lib=dylib=", runtime);
    }
    print!("{cargo}");
}

fn include(text: &mut String, root: &str, src: &str) {
    text.push_str("#include \"");
    text.push_str(root);
    text.push('/');
    text.push_str(src);
    text.push_str("\"\n");
}

// unity0.cpp -> unity0.o (MSVC: unity0.obj)
fn object(unit: &str, obj: &str) -> String {
    String::from(&unit[..unit.len() - 3]) + obj
}

// Compiles every unit (all at once when `parallel`): Some(all succeeded), or None when the
// compiler cannot be run at all.
fn compile(
    cxx: &Tool,
    flags: &[String],
    units: &[String],
    parallel: bool,
    msvc: bool,
    obj: &str,
) -> Option<bool> {
    let mut running: Vec<Child> = Vec::new();
    let mut ok = true;
    for unit in units {
        let mut cmd = command(cxx);
        for flag in flags {
            cmd.arg(flag);
        }
        if msvc {
            cmd.arg("/c")
                .arg(unit)
                .arg(String::from("/Fo") + &object(unit, obj));
        } else {
            cmd.arg("-c").arg(unit).arg("-o").arg(object(unit, obj));
        }
        match cmd.stdin(Stdio::null()).spawn() {
            Ok(child) => running.push(child),
            Err(_) => {
                finish(&mut running);
                return None;
            }
        }
        if !parallel {
            ok &= finish(&mut running);
        }
    }
    ok &= finish(&mut running);
    Some(ok)
}

fn finish(running: &mut Vec<Child>) -> bool {
    let mut ok = true;
    while let Some(mut child) = running.pop() {
        ok &= matches!(child.wait(), Ok(status) if status.success());
    }
    ok
}

// The build stops here, with one message and no panic (which would add its own lines and, with
// RUST_BACKTRACE set, a backtrace).
fn stop(parts: &[&str]) -> ! {
    let mut text = String::new();
    for part in parts {
        text.push_str(part);
    }
    eprintln!("{text}");
    std::process::exit(1);
}

fn no_compiler(
    name: &str,
    cxx: &Tool,
    defaults: [&str; 2],
    msvc: bool,
    target: &str,
    kind: &str,
) -> ! {
    let needs = " needs a C++17 compiler to build its core, but ";
    if !cxx.var.is_empty() {
        stop(&[
            name,
            needs,
            &describe(cxx),
            " could not be run. Point ",
            &cxx.var,
            if msvc {
                " at cl.exe or clang-cl"
            } else {
                " at a C++17 compiler"
            },
            ", or unset it to use `",
            defaults[0],
            "` or `",
            defaults[1],
            "` from the PATH.",
        ]);
    }
    stop(&[
        name,
        needs,
        "neither `",
        defaults[0],
        "` nor `",
        defaults[1],
        "` could be run, and none of CXX_",
        target,
        ", ",
        kind,
        "CXX and CXX is set. ",
        if msvc {
            "Build from a Developer Command Prompt for Visual Studio, which puts cl.exe on the \
             PATH, or point CXX at cl.exe or clang-cl."
        } else {
            "Install one (g++ 12 and clang 14 are tested), or point CXX at one."
        },
    ]);
}

// A failed compile: a compiler that does not speak C++17 (or rejects a flag) is told apart from
// an error in a source, so that the message says what to install or set.
fn failed(name: &str, cxx: &Tool, flags: &[String], extra: &str, out_dir: &str, msvc: bool) -> ! {
    let probe = String::from(out_dir) + "/culprix_cxx_probe.cpp";
    // MSVC keeps __cplusplus at 199711L unless asked otherwise; _MSVC_LANG is its language level.
    let _ = fs::write(
        &probe,
        "#if defined(_MSVC_LANG) ? _MSVC_LANG < 201703L : __cplusplus < 201703L\n\
         #error C++17 required\n#endif\nint culprix_probe;\n",
    );
    let mut cmd = command(cxx);
    for flag in flags {
        cmd.arg(flag);
    }
    // Its messages go where the compiler's others went (cl.exe writes them to stdout).
    let status = cmd
        .arg(if msvc { "/Zs" } else { "-fsyntax-only" })
        .arg(&probe)
        .stdin(Stdio::null())
        .status();
    let rejects = matches!(status, Ok(status) if !status.success());
    let mut shown = String::new();
    if rejects {
        for flag in flags {
            shown.push(' ');
            shown.push_str(flag);
        }
        if !extra.is_empty() {
            shown.push_str(" (the last of them from ");
            shown.push_str(extra);
            shown.push(')');
        }
    }
    stop(&[
        name,
        if rejects {
            " needs a C++17 compiler (g++ 12 and clang 14 are tested): "
        } else {
            ": the C++ compiler "
        },
        &describe(cxx),
        if rejects {
            " fails on a C++17 test file with the flags"
        } else {
            " failed on the core"
        },
        &shown,
        "; its messages are above",
    ]);
}
