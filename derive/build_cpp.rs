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
//! is `cl.exe`, else `clang-cl`, with MSVC command lines, and the archiver `lib.exe`, else
//! `llvm-lib`; the C++ runtime is then the compiler's to name, not the linker's. The compiler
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
use std::io;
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

/// A compiler or archiver: the program, the arguments that came with it, and where it came from
/// (the variable, or "" for a default).
struct Tool {
    program: String,
    args: Vec<String>,
    var: String,
}

fn line(cargo: &mut String, key: &str, value: &str) {
    cargo.push_str(key);
    cargo.push_str(value);
    cargo.push('\n');
}

/// The first of `<base>_<target>`, `<base>_<target_underscored>`, `<kind><base>` and `<base>`
/// that is set (and, for a command, not blank): (its name, its value). Every one of them is
/// watched, whichever is set.
fn lookup(
    cargo: &mut String,
    base: &str,
    target: &str,
    kind: &str,
    command: bool,
) -> Option<(String, String)> {
    let mut names: Vec<String> = Vec::new();
    if !target.is_empty() {
        names.push(String::from(base) + "_" + target);
        names.push(String::from(base) + "_" + &target.replace('-', "_"));
    }
    names.push(String::from(kind) + base);
    names.push(String::from(base));
    let mut found = None;
    for name in names {
        line(cargo, "cargo:rerun-if-env-changed=", &name);
        if found.is_some() {
            continue;
        }
        if let Ok(value) = env::var(&name) {
            if !command || !value.trim().is_empty() {
                found = Some((name, value));
            }
        }
    }
    found
}

fn tool(chosen: &Option<(String, String)>, default: &str) -> Tool {
    match chosen {
        Some((var, value)) => {
            let mut words = value.split_whitespace();
            let program = String::from(words.next().unwrap_or(""));
            let mut args = Vec::new();
            for word in words {
                args.push(String::from(word));
            }
            Tool {
                program,
                args,
                var: var.clone(),
            }
        }
        None => Tool {
            program: String::from(default),
            args: Vec::new(),
            var: String::new(),
        },
    }
}

fn command(tool: &Tool) -> Command {
    let mut cmd = Command::new(&tool.program);
    for arg in &tool.args {
        cmd.arg(arg);
    }
    cmd
}

// "`ccache g++` (from CXX)", or "`clang++`" for a default.
fn describe(tool: &Tool) -> String {
    let mut text = String::from("`");
    text.push_str(&tool.program);
    for arg in &tool.args {
        text.push(' ');
        text.push_str(arg);
    }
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
                for entry in entries.flatten() {
                    let file = entry.path().to_string_lossy().into_owned();
                    if file.ends_with(".cpp") || file.ends_with(".hpp") {
                        line(&mut cargo, "cargo:rerun-if-changed=", &file);
                    }
                }
            }
            Err(_) => line(
                &mut cargo,
                "cargo:rerun-if-changed=",
                &full.to_string_lossy(),
            ),
        }
    }

    // The derive is a proc macro, built for the host: its TARGET is the host's triple. The tool
    // may be cross-compiled, and then takes the TARGET_ variables.
    let target = env::var("TARGET").unwrap_or_default();
    let kind = if env::var("HOST").unwrap_or_default() == target {
        "HOST_"
    } else {
        "TARGET_"
    };
    line(
        &mut cargo,
        "cargo:rerun-if-env-changed=",
        "CULPRIX_TEST_TARGET_ENV",
    );
    let target_env = match env::var("CULPRIX_TEST_TARGET_ENV") {
        Ok(forced) => forced,
        Err(_) => env::var("CARGO_CFG_TARGET_ENV").unwrap_or_default(),
    };
    let msvc = target_env == "msvc";
    let cxx_var = lookup(&mut cargo, "CXX", &target, kind, true);
    let flags_var = lookup(&mut cargo, "CXXFLAGS", &target, kind, false);
    let ar_var = lookup(&mut cargo, "AR", &target, kind, true);

    let opt_level = env::var("OPT_LEVEL").unwrap_or_default();
    // Chosen by measurement (bench/). Users pay this compile on every clean build, and the build
    // dependencies of cargo's dev and release profiles alike get OPT_LEVEL 0 unless the user
    // asks otherwise. -O0 compiles the core fastest (g++'s -Og takes about 30% longer, -O1 about
    // twice as long) and runs it about a third as fast as -O1, which costs a derive a fraction
    // of a millisecond. Asked to optimise: -O1; -O2 compiles far longer for little more. MSVC
    // has no level between /Od and its /O1 (size) and /O2 (speed).
    let small = opt_level == "s" || opt_level == "z";
    let base: [&str; 7] = if msvc {
        let static_crt = env::var("CARGO_CFG_TARGET_FEATURE")
            .unwrap_or_default()
            .split(',')
            .any(|f| f == "crt-static");
        [
            "/nologo",
            "/std:c++17",
            "/EHsc",
            if opt_level == "0" {
                "/Od"
            } else if small {
                "/O1"
            } else {
                "/O2"
            },
            // The C runtime Rust links: the DLL one unless the target feature asks otherwise.
            if static_crt { "/MT" } else { "/MD" },
            "/DNDEBUG",
            "/w",
        ]
    } else {
        [
            "-std=c++17",
            if opt_level == "0" {
                "-O0"
            } else if small {
                "-Os"
            } else {
                "-O1"
            },
            "-fPIC",
            "-fvisibility=hidden",
            "-DNDEBUG",
            "-w",
            "-pipe",
        ]
    };
    let mut flags: Vec<String> = Vec::new();
    for flag in base {
        flags.push(String::from(flag));
    }
    if let Some((_, extra)) = &flags_var {
        for flag in extra.split_whitespace() {
            flags.push(String::from(flag));
        }
    }
    let parallel = match env::var("NUM_JOBS").map(|j| j.parse::<usize>()) {
        Ok(Ok(jobs)) => jobs >= 2,
        _ => true,
    };

    // A unity build: each unit #includes its share of the sources, so that every header is
    // parsed once per unit instead of once per source. Sources must not define the same
    // internal name.
    let mut texts = [String::new(), String::new()];
    for i in 0..2 {
        let listed = archive.units[i]
            .iter()
            .filter(|s| !archive.skip.contains(s));
        for src in listed.chain(archive.extra[i].iter()) {
            let text = &mut texts[if parallel { i } else { 0 }];
            text.push_str("#include \"");
            text.push_str(&root);
            text.push('/');
            text.push_str(src);
            text.push_str("\"\n");
        }
    }
    let obj = if msvc { "obj" } else { "o" };
    let mut units: Vec<String> = Vec::new();
    for (i, text) in texts.iter().enumerate() {
        if text.is_empty() {
            continue;
        }
        let unit = out_dir.clone() + if i == 0 { "/unity0.cpp" } else { "/unity1.cpp" };
        if let Err(e) = fs::write(&unit, text) {
            stop(&(String::from(name) + ": cannot write " + &unit + ": " + &e.to_string()));
        }
        units.push(unit);
    }

    // No variable: the first default that runs and compiles (clang++ may run but lack the C++
    // headers it looks for, say), the next one having the last word.
    let defaults = if msvc {
        ["cl.exe", "clang-cl"]
    } else {
        ["clang++", "c++"]
    };
    let mut cxx = tool(&cxx_var, defaults[0]);
    let mut result = compile(&cxx, &flags, &units, parallel, msvc, obj);
    if cxx_var.is_none() && !matches!(result, Ok(true)) {
        let next = tool(&None, defaults[1]);
        let second = compile(&next, &flags, &units, parallel, msvc, obj);
        // A first default that ran and failed keeps the blame when the next one cannot run.
        if second.is_ok() || result.is_err() {
            cxx = next;
            result = second;
        }
    }
    match result {
        Ok(true) => {}
        Ok(false) => failed(name, &cxx, &flags, &flags_var, &out_dir, msvc),
        Err(e) => no_compiler(name, &cxx, &e, &cxx_var, defaults, msvc, &target, kind),
    }

    let mut lib = out_dir.clone();
    lib.push_str(if msvc { "/" } else { "/lib" });
    lib.push_str(archive.lib_name);
    lib.push_str(if msvc { ".lib" } else { ".a" });
    let _ = fs::remove_file(&lib);
    let mut ar = tool(&ar_var, if msvc { "lib.exe" } else { "ar" });
    let mut status = archive_units(&ar, &lib, &units, msvc, obj);
    if msvc && ar_var.is_none() && status.is_err() {
        ar = tool(&None, "llvm-lib");
        status = archive_units(&ar, &lib, &units, msvc, obj);
    }
    match status {
        Ok(true) => {}
        Ok(false) => stop(
            &(String::from(name) + ": the archiver " + &describe(&ar) + " failed to build " + &lib),
        ),
        Err(e) => {
            let mut text = String::from(name) + ": cannot run the archiver " + &describe(&ar);
            text.push_str(": ");
            text.push_str(&e.to_string());
            text.push_str(if msvc {
                ". Build from a Developer Command Prompt for Visual Studio, which puts lib.exe on \
                 the PATH, or point AR at lib.exe or llvm-lib."
            } else {
                ". Install binutils, or point AR at an archiver (llvm-ar, say)."
            });
            stop(&text);
        }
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

// unity0.cpp -> unity0.o (MSVC: unity0.obj)
fn object(unit: &str, obj: &str) -> String {
    String::from(&unit[..unit.len() - 3]) + obj
}

// Compiles every unit (all at once when `parallel`): Ok(all succeeded), or the error of a
// compiler that cannot be run at all.
fn compile(
    cxx: &Tool,
    flags: &[String],
    units: &[String],
    parallel: bool,
    msvc: bool,
    obj: &str,
) -> io::Result<bool> {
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
            Err(e) => {
                finish(&mut running);
                return Err(e);
            }
        }
        if !parallel {
            ok &= finish(&mut running);
        }
    }
    ok &= finish(&mut running);
    Ok(ok)
}

fn finish(running: &mut Vec<Child>) -> bool {
    let mut ok = true;
    for mut child in running.drain(..) {
        ok &= matches!(child.wait(), Ok(status) if status.success());
    }
    ok
}

fn archive_units(
    ar: &Tool,
    lib: &str,
    units: &[String],
    msvc: bool,
    obj: &str,
) -> io::Result<bool> {
    let mut cmd = command(ar);
    if msvc {
        cmd.arg("/nologo").arg(String::from("/OUT:") + lib);
    } else {
        cmd.arg("crs").arg(lib);
    }
    for unit in units {
        cmd.arg(object(unit, obj));
    }
    Ok(cmd.stdin(Stdio::null()).status()?.success())
}

// The build stops here: one message, no panic (which would add its own lines and, with
// RUST_BACKTRACE, a backtrace).
fn stop(message: &str) -> ! {
    let mut text = String::from(message);
    text.push('\n');
    let _ = io::Write::write_all(&mut io::stderr(), text.as_bytes());
    std::process::exit(1);
}

#[allow(clippy::too_many_arguments)]
fn no_compiler(
    name: &str,
    cxx: &Tool,
    error: &io::Error,
    chosen: &Option<(String, String)>,
    defaults: [&str; 2],
    msvc: bool,
    target: &str,
    kind: &str,
) -> ! {
    let mut text = String::from(name);
    text.push_str(" needs a C++17 compiler to build its core, but ");
    if chosen.is_some() {
        text.push_str(&describe(cxx));
        text.push_str(" could not be run (");
        text.push_str(&error.to_string());
        text.push_str("). Point ");
        text.push_str(&cxx.var);
        text.push_str(" at ");
        text.push_str(if msvc {
            "cl.exe or clang-cl"
        } else {
            "a C++17 compiler"
        });
        text.push_str(", or unset it to use `");
        text.push_str(defaults[0]);
        text.push_str("` or `");
        text.push_str(defaults[1]);
        text.push_str("` from the PATH.");
    } else {
        text.push_str("neither `");
        text.push_str(defaults[0]);
        text.push_str("` nor `");
        text.push_str(defaults[1]);
        text.push_str("` could be run (");
        text.push_str(&error.to_string());
        text.push_str(") and none of CXX_");
        text.push_str(target);
        text.push_str(", ");
        text.push_str(kind);
        text.push_str("CXX and CXX is set. ");
        text.push_str(if msvc {
            "Build from a Developer Command Prompt for Visual Studio, which puts cl.exe on the \
             PATH, or point CXX at cl.exe or clang-cl."
        } else {
            "Install one (g++ 12 and clang 14 are tested), or point CXX at one."
        });
    }
    stop(&text);
}

// A failed compile: a compiler that does not speak C++17 (or rejects a flag) is told apart from
// an error in a source, so that the message says what to install or set.
fn failed(
    name: &str,
    cxx: &Tool,
    flags: &[String],
    flags_var: &Option<(String, String)>,
    out_dir: &str,
    msvc: bool,
) -> ! {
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
    let out = cmd
        .arg(if msvc { "/Zs" } else { "-fsyntax-only" })
        .arg(&probe)
        .stdin(Stdio::null())
        .output();
    let mut text = String::from(name);
    if let Ok(out) = out {
        if !out.status.success() {
            text.push_str(" needs a C++17 compiler (g++ 12 and clang 14 are tested); ");
            text.push_str(&describe(cxx));
            text.push_str(" fails on a C++17 test file with the flags `");
            let mut own = flags.len();
            if let Some((_, value)) = flags_var {
                own -= value.split_whitespace().count();
            }
            text.push_str(&flags[..own].join(" "));
            text.push('`');
            if let Some((var, value)) = flags_var {
                text.push_str(" and `");
                text.push_str(value.trim());
                text.push_str("` from ");
                text.push_str(var);
            }
            text.push_str(":\n");
            // cl.exe writes its diagnostics to stdout.
            text.push_str(&String::from_utf8_lossy(&out.stdout));
            text.push_str(&String::from_utf8_lossy(&out.stderr));
            stop(&text);
        }
    }
    text.push_str(": the C++ compiler ");
    text.push_str(&describe(cxx));
    text.push_str(" failed on the core (its messages are above)");
    stop(&text);
}
