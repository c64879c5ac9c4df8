//! Compiling the C++ core into one static archive, shared by the build scripts of the derive
//! (derive/build.rs) and of the expand tool (derive/tools/build.rs), each of which includes this
//! file with `#[path = "..."] mod cpp;` (and build_probe.rs as `mod probe`, whose questions to
//! the compiler run while the C++ compiles).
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
//! Every user compiles this script on a clean build before the C++ can start, and rustc's cost
//! for it grows with every call written (measured: 0.23M instructions a call, 0.33M where an
//! owned value is live, which makes the call an `invoke` with a clean-up path) and with every
//! generic function of the standard library it instantiates. So it is written plainly: strings
//! and lists the script keeps until it exits are leaked (`keep`, `join`, `split`) and passed as
//! `&str` and `&[&str]`, so that almost no function holds a value to drop (one that is built
//! and then kept is built in a function of its own: otherwise every call to the end of its
//! scope gets a clean-up path too); commands are built in one place; there are no closures or
//! iterator adaptors, and formatting macros only where text is printed.

use std::env;
use std::ffi::OsStr;
use std::fs;
use std::path::{Path, PathBuf};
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

/// A compiler or archiver (the program, then its arguments), or extra flags, and the variable
/// that chose them ("" for a default).
struct Tool {
    words: &'static [&'static str],
    var: &'static str,
}

/// Keeps a string until the script exits.
pub fn keep(text: String) -> &'static str {
    let kept: &'static String = Box::leak(Box::new(text));
    kept
}

/// The parts, one after another.
pub fn join(parts: &[&str]) -> &'static str {
    let mut text = String::new();
    for part in parts {
        text.push_str(part);
    }
    keep(text)
}

/// The value of an environment variable, if it is set (and Unicode).
pub fn var(name: &str) -> Option<&'static str> {
    match env::var(name) {
        Ok(value) => Some(keep(value)),
        Err(_) => None,
    }
}

/// The pieces of `text` between the `sep` characters (as `str::split` cuts them, empty ones
/// too), or its words, between runs of whitespace, when `sep` is ' '.
pub fn split(text: &str, sep: char) -> &[&str] {
    let words = sep == ' ';
    let mut pieces = Vec::new();
    let mut start = 0;
    for (at, c) in text.char_indices() {
        if c == sep || (words && c.is_whitespace()) {
            if !words || at > start {
                pieces.push(&text[start..at]);
            }
            start = at + c.len_utf8();
        }
    }
    if !words || text.len() > start {
        pieces.push(&text[start..]);
    }
    pieces.leak()
}

/// `text` with every `from` replaced by `to`.
fn replace(text: &str, from: char, to: &str) -> &'static str {
    let mut replaced = String::new();
    let mut sep = "";
    for piece in split(text, from) {
        replaced.push_str(sep);
        replaced.push_str(piece);
        sep = to;
    }
    keep(replaced)
}

/// The two lists, one after the other.
fn concat<'a>(first: &[&'a str], second: &[&'a str]) -> &'a [&'a str] {
    let mut list = Vec::new();
    for part in &[first, second] {
        for word in *part {
            list.push(*word);
        }
    }
    list.leak()
}

/// Starts `program`, its arguments the words of each list in turn, with its input closed and
/// its output and errors sent to `out` and `err`; None when it cannot be run.
pub fn spawn(program: &OsStr, args: &[&[&str]], out: Stdio, err: Stdio) -> Option<Child> {
    let mut cmd = Command::new(program);
    for list in args {
        for arg in *list {
            cmd.arg(arg);
        }
    }
    cmd.stdin(Stdio::null())
        .stdout(out)
        .stderr(err)
        .spawn()
        .ok()
}

// Starts a tool with more arguments, its output and errors where the build script's go.
fn spawn_tool(tool: &Tool, args: &[&str], more: &[&str]) -> Option<Child> {
    let (program, own) = match tool.words.split_first() {
        Some((program, own)) => (*program, own),
        None => ("", tool.words),
    };
    spawn(
        OsStr::new(program),
        &[own, args, more],
        Stdio::inherit(),
        Stdio::inherit(),
    )
}

// Whether the tool ran and succeeded; None when it could not be run.
fn run(tool: &Tool, args: &[&str], more: &[&str]) -> Option<bool> {
    let mut child = spawn_tool(tool, args, more)?;
    Some(success(&mut child))
}

/// Waits for a command: whether it succeeded.
pub fn success(child: &mut Child) -> bool {
    match child.wait() {
        Ok(status) => status.success(),
        Err(_) => false,
    }
}

fn line(cargo: &mut String, key: &str, value: &str) {
    cargo.push_str(key);
    cargo.push_str(value);
    cargo.push('\n');
}

/// The first of `<base>_<target>`, `<base>_<target with underscores>`, `<kind><base>` and
/// `<base>` that is set (for a command, with a word in it); else the `default` command, or no
/// flags. Every one of the variables is watched, whichever is set.
fn choose(
    cargo: &mut String,
    base: &str,
    targets: [&str; 2],
    kind: &str,
    default: &'static str,
) -> Tool {
    let mut chosen = Tool {
        words: split(default, ' '),
        var: "",
    };
    let names = [
        join(&[base, "_", targets[0]]),
        join(&[base, "_", targets[1]]),
        join(&[kind, base]),
        join(&[base]),
    ];
    for name in &names {
        line(cargo, "cargo:rerun-if-env-changed=", name);
        if !chosen.var.is_empty() {
            continue;
        }
        if let Some(value) = var(name) {
            let words = split(value, ' ');
            if default.is_empty() || !words.is_empty() {
                chosen = Tool { words, var: name };
            }
        }
    }
    chosen
}

// "`ccache g++` (from CXX)", or "`clang++`" for a default.
fn describe(tool: &Tool) -> &'static str {
    let mut text = String::from("`");
    let mut space = "";
    for word in tool.words {
        text.push_str(space);
        text.push_str(word);
        space = " ";
    }
    text.push('`');
    if !tool.var.is_empty() {
        text.push_str(" (from ");
        text.push_str(tool.var);
        text.push(')');
    }
    keep(text)
}

/// Compiles the sources, archives them and tells cargo to link the archive and the platform's
/// C++ runtime; the probes decide what to ask once the compiles run. Any failure stops the
/// build with one message that names the cause.
pub fn build(archive: &Archive, probes: &mut super::probe::Probes) {
    // Owned here, so that the functions doing the work hold nothing to drop.
    let mut cargo = String::new();
    let mut texts = [String::new(), String::new()];
    build_into(&mut cargo, &mut texts, archive, probes);
    print(&cargo);
}

// The same, telling cargo through `cargo` (printed at once at the end), the units written
// through `texts`.
fn build_into(
    cargo: &mut String,
    texts: &mut [String; 2],
    archive: &Archive,
    probes: &mut super::probe::Probes,
) {
    let name = archive.crate_name;
    let Some(out_dir) = var("OUT_DIR") else {
        stop(&[
            name,
            ": OUT_DIR is unset or not Unicode; build it with cargo",
        ]);
    };
    let root = keep(archive.root.to_string_lossy().into_owned());
    line(cargo, "cargo:rerun-if-changed=", "build.rs");
    for path in archive.watch {
        watch(cargo, &archive.root.join(path));
    }

    // The derive is a proc macro, built for the host: its TARGET is the host's triple. The tool
    // may be cross-compiled, and then takes the TARGET_ variables.
    let target = var("TARGET").unwrap_or("");
    let host = var("HOST").unwrap_or("");
    let kind = if host == target { "HOST_" } else { "TARGET_" };
    let targets = [target, replace(target, '-', "_")];
    let forced = "CULPRIX_TEST_TARGET_ENV";
    line(cargo, "cargo:rerun-if-env-changed=", forced);
    let target_env = match var(forced) {
        Some(family) => family,
        None => var("CARGO_CFG_TARGET_ENV").unwrap_or(""),
    };
    let msvc = target_env == "msvc";
    // Without a variable: the first default that runs and compiles (clang++ may run but lack the
    // C++ headers it looks for, say), the second having the last word.
    let defaults = if msvc {
        ["cl.exe", "clang-cl"]
    } else {
        ["clang++", "c++"]
    };
    let mut cxx = choose(cargo, "CXX", targets, kind, defaults[0]);
    let extra = choose(cargo, "CXXFLAGS", targets, kind, "");

    let opt_level = var("OPT_LEVEL").unwrap_or("");
    let mut static_crt = false;
    for feature in split(var("CARGO_CFG_TARGET_FEATURE").unwrap_or(""), ',') {
        static_crt |= *feature == "crt-static";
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
    let cl = [
        "/nologo",
        "/std:c++17",
        "/EHsc",
        ["/Od", "/O1", "/O2"][level],
        // The C runtime Rust links: the DLL one unless the target feature asks otherwise.
        if static_crt { "/MT" } else { "/MD" },
        "/DNDEBUG",
        "/w",
    ];
    let gnu = [
        "-std=c++17",
        ["-O0", "-Os", "-O1"][level],
        "-fPIC",
        "-fvisibility=hidden",
        // Unwind tables only where an exception can pass (bridge.cpp catches them as before):
        // each unit's compile takes 1% fewer instructions.
        "-fno-asynchronous-unwind-tables",
        "-DNDEBUG",
        "-w",
        "-pipe",
    ];
    let own: &[&str] = if msvc { &cl } else { &gnu };
    let flags = concat(own, extra.words);
    // cargo's NUM_JOBS is at least 1.
    let parallel = var("NUM_JOBS").unwrap_or("") != "1";

    let (units, objects) = write_units(texts, archive, root, out_dir, parallel, msvc);
    let mut compiled = compile(&cxx, flags, units, objects, parallel, msvc, probes);
    let retry = match compiled {
        Some(ok) => !ok,
        None => true,
    };
    if cxx.var.is_empty() && retry {
        let next = Tool {
            words: split(defaults[1], ' '),
            var: "",
        };
        let second = compile(&next, flags, units, objects, parallel, msvc, probes);
        // A first default that ran and failed keeps the blame when the second cannot run.
        if second.is_some() || compiled.is_none() {
            cxx = next;
            compiled = second;
        }
    }
    match compiled {
        Some(true) => {}
        Some(false) => failed(name, &cxx, flags, extra.var, out_dir, msvc),
        None => no_compiler(name, &cxx, defaults, msvc, target, kind),
    }

    let lib = if msvc {
        join(&[out_dir, "/", archive.lib_name, ".lib"])
    } else {
        join(&[out_dir, "/lib", archive.lib_name, ".a"])
    };
    let _ = fs::remove_file(lib);
    // clang-cl comes with llvm-lib, cl.exe with lib.exe.
    let mut clang_cl = false;
    for word in cxx.words {
        clang_cl |= word.ends_with("clang-cl") || word.ends_with("clang-cl.exe");
    }
    let default_ar = if !msvc {
        "ar"
    } else if clang_cl {
        "llvm-lib"
    } else {
        "lib.exe"
    };
    let ar = choose(cargo, "AR", targets, kind, default_ar);
    let head = if msvc {
        ["/nologo", join(&["/OUT:", lib])]
    } else {
        ["crs", lib]
    };
    match run(&ar, &head, objects) {
        Some(true) => {}
        Some(false) => stop(&[
            name,
            ": the archiver ",
            describe(&ar),
            " failed to build ",
            lib,
        ]),
        None => stop(&[
            name,
            ": cannot run the archiver ",
            describe(&ar),
            if msvc {
                ". Build from a Developer Command Prompt for Visual Studio, which puts lib.exe on \
                 the PATH, or point AR at lib.exe or llvm-lib."
            } else {
                ". Install binutils, or point AR at an archiver (llvm-ar, say)."
            },
        ]),
    }

    line(cargo, "cargo:rustc-link-search=native=", out_dir);
    line(cargo, "cargo:rustc-link-lib=static=", archive.lib_name);
    // MSVC objects name their C++ runtime to the linker themselves (after /MD or /MT).
    if !msvc {
        let os = var("CARGO_CFG_TARGET_OS").unwrap_or("");
        let runtime = if os == "macos" || os == "ios" || os == "freebsd" || os == "openbsd" {
            "c++"
        } else {
            "stdc++"
        };
        line(cargo, "cargo:rustc-link-lib=dylib=", runtime);
    }
}

// Watches a file, or the C++ files of a directory (a new one takes an edit of sources.rs, or of
// a file that includes it, both watched); the Rust sources beside them do not count.
fn watch(cargo: &mut String, path: &Path) {
    match fs::read_dir(path) {
        Ok(entries) => {
            for entry in entries {
                let Ok(entry) = entry else { continue };
                let file = keep(entry.path().to_string_lossy().into_owned());
                if file.ends_with(".cpp") || file.ends_with(".hpp") {
                    line(cargo, "cargo:rerun-if-changed=", file);
                }
            }
        }
        Err(_) => line(cargo, "cargo:rerun-if-changed=", &path.to_string_lossy()),
    }
}

// A unity build: each unit #includes its share of the sources, so that every header is parsed
// once per unit instead of once per source (sources must not define the same internal name).
// Writes the units (one when not `parallel`): their paths, and those of their objects.
fn write_units(
    texts: &mut [String; 2],
    archive: &Archive,
    root: &str,
    out_dir: &str,
    parallel: bool,
    msvc: bool,
) -> (&'static [&'static str], &'static [&'static str]) {
    for i in 0..2 {
        let text = &mut texts[if parallel { i } else { 0 }];
        for src in archive.units[i] {
            let mut skipped = false;
            for skip in archive.skip {
                skipped |= skip == src;
            }
            if !skipped {
                include(text, root, src);
            }
        }
        for src in archive.extra[i] {
            include(text, root, src);
        }
    }
    let mut units = Vec::new();
    let mut objects = Vec::new();
    let mut unit = "/unity0";
    for text in texts.iter() {
        if !text.is_empty() {
            let path = join(&[out_dir, unit, ".cpp"]);
            if fs::write(path, text).is_err() {
                stop(&[archive.crate_name, ": cannot write ", path]);
            }
            units.push(path);
            objects.push(join(&[out_dir, unit, if msvc { ".obj" } else { ".o" }]));
        }
        unit = "/unity1";
    }
    (units.leak(), objects.leak())
}

/// Writes `text` to the standard output, as cargo reads it.
pub fn print(text: &str) {
    print!("{text}");
}

fn include(text: &mut String, root: &str, src: &str) {
    text.push_str("#include \"");
    text.push_str(root);
    text.push('/');
    text.push_str(src);
    text.push_str("\"\n");
}

// Compiles every unit (all at once when `parallel`): Some(all succeeded), or None when the
// compiler cannot be run at all. The probes decide once the compiles run.
fn compile(
    cxx: &Tool,
    flags: &[&str],
    units: &[&str],
    objects: &[&str],
    parallel: bool,
    msvc: bool,
    probes: &mut super::probe::Probes,
) -> Option<bool> {
    let mut running: Vec<Child> = Vec::new();
    let mut ok = true;
    for i in 0..units.len() {
        let gnu = ["-c", units[i], "-o", objects[i]];
        let cl = ["/c", units[i], join(&["/Fo", objects[i]])];
        match spawn_tool(cxx, flags, if msvc { &cl } else { &gnu }) {
            Some(child) => running.push(child),
            None => {
                finish(&mut running);
                return None;
            }
        }
        if !parallel {
            probes.decide();
            ok &= finish(&mut running);
        }
    }
    probes.decide();
    ok &= finish(&mut running);
    Some(ok)
}

fn finish(running: &mut Vec<Child>) -> bool {
    let mut ok = true;
    while let Some(mut child) = running.pop() {
        ok &= success(&mut child);
    }
    ok
}

/// The build stops here, with one message and no panic (which would add its own lines and, with
/// RUST_BACKTRACE set, a backtrace).
pub fn stop(parts: &[&str]) -> ! {
    eprintln!("{}", join(parts));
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
            describe(cxx),
            " could not be run. Point ",
            cxx.var,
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
fn failed(name: &str, cxx: &Tool, flags: &[&str], extra: &str, out_dir: &str, msvc: bool) -> ! {
    let probe = join(&[out_dir, "/culprix_cxx_probe.cpp"]);
    // MSVC keeps __cplusplus at 199711L unless asked otherwise; _MSVC_LANG is its language level.
    let _ = fs::write(
        probe,
        "#if defined(_MSVC_LANG) ? _MSVC_LANG < 201703L : __cplusplus < 201703L\n\
         #error C++17 required\n#endif\nint culprix_probe;\n",
    );
    // Its messages go where the compiler's others went (cl.exe writes them to stdout).
    let check = [if msvc { "/Zs" } else { "-fsyntax-only" }, probe];
    let rejects = match run(cxx, flags, &check) {
        Some(ok) => !ok,
        None => false,
    };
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
        describe(cxx),
        if rejects {
            " fails on a C++17 test file with the flags"
        } else {
            " failed on the core"
        },
        keep(shown),
        "; its messages are above",
    ]);
}
