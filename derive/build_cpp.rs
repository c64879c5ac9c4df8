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
//! must speak C++17: one small compile asks before the core compiles, so that a compiler or flags
//! without it stop the build with one message instead of the core's pages of errors. The user's
//! flags come after the script's own, and link-time optimisation is switched off after them
//! (`-fno-lto`, cl.exe's `/GL-`): the linker rustc runs needs object code, not the compiler's
//! intermediate form. The optimisation level follows cargo's `OPT_LEVEL`; with two or more jobs
//! (`NUM_JOBS`) the two unity units compile in parallel.
//!
//! The compiler runs in `OUT_DIR`, on the units by their file names, so that its command lines
//! are the same in every target folder and a compiler cache hits across them; the product holds
//! no path of the machine that built it, so that the same sources give the same archive.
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

// Starts the compiler in `dir` with more arguments, its output and errors (cl.exe writes its
// messages to the output) both to the file `log`; None when it cannot be run.
fn spawn_compiler(
    tool: &Tool,
    args: &[&str],
    more: &[&str],
    dir: &str,
    log: &str,
) -> Option<Child> {
    let (program, own) = match tool.words.split_first() {
        Some((program, own)) => (*program, own),
        None => ("", tool.words),
    };
    let out = match fs::File::create(log) {
        Ok(file) => file,
        Err(_) => stop(&["cannot write ", log]),
    };
    let err = match out.try_clone() {
        Ok(file) => file,
        Err(_) => stop(&["cannot write ", log]),
    };
    let mut cmd = Command::new(program_path(program));
    for list in &[own, args, more] {
        for arg in *list {
            cmd.arg(arg);
        }
    }
    cmd.current_dir(dir)
        .stdin(Stdio::null())
        .stdout(out)
        .stderr(err)
        .spawn()
        .ok()
}

// A program named by a relative path (`bin/g++`) means the one below the build script's folder,
// also when the compiler runs in another.
fn program_path(program: &str) -> PathBuf {
    let path = Path::new(program);
    let mut folders = false;
    for c in program.chars() {
        folders |= std::path::is_separator(c);
    }
    if folders && path.is_relative() {
        if let Ok(here) = env::current_dir() {
            return here.join(path);
        }
    }
    PathBuf::from(program)
}

// Passes on what a compiler wrote to its log: whether it wrote anything.
fn show(log: &str) -> bool {
    match fs::read(log) {
        Ok(text) if !text.is_empty() => {
            let _ = std::io::Write::write_all(&mut std::io::stderr(), &text);
            true
        }
        _ => false,
    }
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
    let out_dir = match var("OUT_DIR") {
        Some(out_dir) => out_dir,
        None => stop(&[
            name,
            ": OUT_DIR is unset or not Unicode; build it with cargo",
        ]),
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
    // cargo's NUM_JOBS is at least 1.
    let parallel = var("NUM_JOBS").unwrap_or("") != "1";

    let (units, objects) = write_units(texts, archive, root, out_dir, parallel, msvc);
    if fs::write(join(&[out_dir, "/", CXX17_CHECK]), CXX17_TEST).is_err() {
        stop(&[name, ": cannot write ", out_dir, "/", CXX17_CHECK]);
    }
    let mut flags = compiler_flags(own, extra.words, &cxx, msvc);
    let mut outcome = compile(&cxx, flags, units, out_dir, parallel, msvc, probes);
    if cxx.var.is_empty() && !matches!(outcome, Outcome::Built) {
        let next = Tool {
            words: split(defaults[1], ' '),
            var: "",
        };
        let next_flags = compiler_flags(own, extra.words, &next, msvc);
        let second = compile(&next, next_flags, units, out_dir, parallel, msvc, probes);
        // A first default that ran and failed keeps the blame when the second cannot run.
        if !matches!(second, Outcome::Missing) || matches!(outcome, Outcome::Missing) {
            cxx = next;
            flags = next_flags;
            outcome = second;
        }
    }
    match outcome {
        Outcome::Built => {}
        Outcome::Missing => no_compiler(name, &cxx, defaults, msvc, target, kind),
        Outcome::NoCxx17(printed) => stop(&[
            name,
            " needs a C++17 compiler (g++ 12 and clang 14 are tested): ",
            describe(&cxx),
            " with the flags",
            shown_flags(flags, extra.words, extra.var),
            " fails on a small C++17 test file",
            told(printed),
        ]),
        Outcome::CoreFailed(printed) => stop(&[
            name,
            ": the C++ compiler ",
            describe(&cxx),
            " compiles C++17 but failed on the core with the flags",
            shown_flags(flags, extra.words, extra.var),
            told(printed),
        ]),
    }

    let lib = if msvc {
        join(&[out_dir, "/", archive.lib_name, ".lib"])
    } else {
        join(&[out_dir, "/lib", archive.lib_name, ".a"])
    };
    let _ = fs::remove_file(lib);
    // clang-cl comes with llvm-lib, cl.exe with lib.exe.
    let default_ar = if !msvc {
        "ar"
    } else if is_clang_cl(&cxx) {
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
    let mut paths = Vec::new();
    for object in objects {
        paths.push(join(&[out_dir, "/", object]));
    }
    match run(&ar, &head, paths.leak()) {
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
                let entry = match entry {
                    Ok(entry) => entry,
                    Err(_) => continue,
                };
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
// Writes the units (one when not `parallel`) into `out_dir`: their file names, and those of
// their objects.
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
    let mut unit = "unity0";
    for text in texts.iter() {
        if !text.is_empty() {
            let path = join(&[out_dir, "/", unit, ".cpp"]);
            if fs::write(path, text).is_err() {
                stop(&[archive.crate_name, ": cannot write ", path]);
            }
            units.push(join(&[unit, ".cpp"]));
            objects.push(join(&[unit, if msvc { ".obj" } else { ".o" }]));
        }
        unit = "unity1";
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

// The C++17 test file, written into OUT_DIR. MSVC keeps __cplusplus at 199711L unless asked
// otherwise; _MSVC_LANG is its language level. A standard header, so that a compiler that cannot
// find its library fails here too, and a few of the language's C++17 forms.
const CXX17_CHECK: &str = "culprix_cxx17.cpp";
const CXX17_TEST: &str = "#include <cstddef>\n\
    #if defined(_MSVC_LANG) ? _MSVC_LANG < 201703L : __cplusplus < 201703L\n\
    #error \"C++17 is off: the flags select an older language standard\"\n\
    #else\n\
    namespace culprix::check {\n\
    inline constexpr std::size_t sizes[] = {1, 2};\n\
    template <class... T> constexpr std::size_t sum(T... t) { return (t + ... + 0); }\n\
    constexpr std::size_t first() {\n\
        auto [a, b] = sizes;\n\
        if constexpr (sizeof(a) > 1) { return a + b; }\n\
        return sum(a, b);\n\
    }\n\
    static_assert(first() == 3);\n\
    }\n\
    #endif\n";

// What became of a compiler: it could not be run, it failed on the C++17 test file or on the
// core (and whether it wrote any messages), or it compiled the core.
enum Outcome {
    Missing,
    NoCxx17(bool),
    CoreFailed(bool),
    Built,
}

// The script's own flags, the user's, and then link-time optimisation off.
fn compiler_flags<'a>(own: &[&'a str], extra: &[&'a str], cxx: &Tool, msvc: bool) -> &'a [&'a str] {
    let last: &[&str] = if !msvc || is_clang_cl(cxx) {
        &["-fno-lto"]
    } else {
        &["/GL-"]
    };
    concat(concat(own, extra), last)
}

fn is_clang_cl(cxx: &Tool) -> bool {
    let mut clang_cl = false;
    for word in cxx.words {
        clang_cl |= word.ends_with("clang-cl") || word.ends_with("clang-cl.exe");
    }
    clang_cl
}

// Checks that the compiler does C++17 with these flags, then compiles every unit in `out_dir`
// (all at once when `parallel`), its messages passed on once it is done. The probes decide once
// the compiles run.
fn compile(
    cxx: &Tool,
    flags: &[&str],
    units: &[&str],
    out_dir: &str,
    parallel: bool,
    msvc: bool,
    probes: &mut super::probe::Probes,
) -> Outcome {
    let check = [if msvc { "/Zs" } else { "-fsyntax-only" }, CXX17_CHECK];
    let log = join(&[out_dir, "/culprix_cxx17.log"]);
    let mut child = match spawn_compiler(cxx, flags, &check, out_dir, log) {
        Some(child) => child,
        None => return Outcome::Missing,
    };
    let ok = success(&mut child);
    let printed = show(log);
    if !ok {
        return Outcome::NoCxx17(printed);
    }
    let mut running: Vec<Child> = Vec::new();
    let mut logs = Vec::new();
    let mut ok = true;
    for unit in units {
        let stem = &unit[..unit.len() - 4];
        let object = join(&[stem, if msvc { ".obj" } else { ".o" }]);
        let gnu = ["-c", unit, "-o", object];
        let cl = ["/c", unit, join(&["/Fo", object])];
        let log = join(&[out_dir, "/", stem, ".log"]);
        logs.push(log);
        match spawn_compiler(cxx, flags, if msvc { &cl } else { &gnu }, out_dir, log) {
            Some(child) => running.push(child),
            None => {
                finish(&mut running);
                return Outcome::Missing;
            }
        }
        if !parallel {
            probes.decide();
            ok &= finish(&mut running);
        }
    }
    probes.decide();
    ok &= finish(&mut running);
    let mut printed = false;
    for log in logs {
        printed |= show(log);
    }
    if ok {
        Outcome::Built
    } else {
        Outcome::CoreFailed(printed)
    }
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

// " -std=c++17 ... -fno-lto (-fbogus from CXXFLAGS)": the flags, and the user's among them.
fn shown_flags(flags: &[&str], extra: &[&str], var: &str) -> &'static str {
    let mut shown = String::new();
    for flag in flags {
        shown.push(' ');
        shown.push_str(flag);
    }
    if !extra.is_empty() {
        shown.push_str(" (");
        let mut space = "";
        for flag in extra {
            shown.push_str(space);
            shown.push_str(flag);
            space = " ";
        }
        shown.push_str(" from ");
        shown.push_str(var);
        shown.push(')');
    }
    keep(shown)
}

// How a failed compiler's messages are referred to: only as above when it wrote some.
fn told(printed: bool) -> &'static str {
    if printed {
        "; its messages are above."
    } else {
        ", and wrote no message."
    }
}
