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
//! compiler is `clang++` where one runs (it compiles the core faster than g++), else `c++`, and
//! the archiver `ar`. On an MSVC host (`target_env = "msvc"`) the compiler is `cl.exe`, else
//! `clang-cl`, with MSVC command lines, and the archiver `lib.exe` (`llvm-lib` beside clang-cl);
//! the C++ runtime is then the compiler's to name, not the linker's. The compiler must speak
//! C++17: where the core fails to compile, one small compile asks whether it does, so that a
//! compiler or flags without it stop the build with one message instead of the core's pages of
//! errors. The user's flags come after the script's own, and link-time optimisation is switched
//! off after them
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
//! Every user compiles this script on a clean build before the C++ can start, and its compile
//! grows with every generic function of the standard library it instantiates. So it keeps to
//! plain loops where an iterator chain, a `join` or a `vec!` literal would read no better.

use super::probe::Probes;
use std::env;
use std::fs;
use std::io::Write;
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

/// Compiles the sources, archives them and tells cargo to link the archive and the platform's
/// C++ runtime; the probes decide what to ask once the compiles run. Any failure stops the
/// build with one message that names the cause.
pub fn build(archive: &Archive, probes: &mut Probes) {
    let name = archive.crate_name;
    let out_dir = match var("OUT_DIR") {
        Some(out_dir) => out_dir,
        None => stop(&format!(
            "{name}: OUT_DIR is unset or not Unicode; build it with cargo"
        )),
    };
    // What the script tells cargo, printed at once when the archive is built.
    let mut cargo = String::new();
    tell(&mut cargo, "cargo:rerun-if-changed=build.rs");
    for path in archive.watch {
        watch(&mut cargo, &archive.root.join(path));
    }
    let platform = Platform::read(&mut cargo);
    let cxx = choose(
        &mut cargo,
        "CXX",
        &platform,
        platform.default_compilers()[0],
    );
    let extra = choose(&mut cargo, "CXXFLAGS", &platform, "");
    let job = Job {
        crate_name: name,
        out_dir,
        own_flags: own_flags(platform.msvc),
        extra,
        platform,
        // cargo's NUM_JOBS is at least 1.
        parallel: var("NUM_JOBS").unwrap_or_default() != "1",
    };

    let units = job.write_units(archive);
    job.write(CXX17_CHECK, CXX17_TEST);
    let cxx = job.compile_core(cxx, &units, probes);
    job.archive(&mut cargo, archive.lib_name, &cxx, &units);

    tell(
        &mut cargo,
        &format!("cargo:rustc-link-search=native={}", job.out_dir),
    );
    tell(
        &mut cargo,
        &format!("cargo:rustc-link-lib=static={}", archive.lib_name),
    );
    // MSVC objects name their C++ runtime to the linker themselves (after /MD or /MT).
    if !job.platform.msvc {
        tell(
            &mut cargo,
            &format!("cargo:rustc-link-lib=dylib={}", cxx_runtime()),
        );
    }
    print!("{cargo}");
}

/// The build stops here, with one message and no panic (which would add its own lines and, with
/// RUST_BACKTRACE set, a backtrace).
pub fn stop(message: &str) -> ! {
    eprintln!("{message}");
    std::process::exit(1);
}

/// The value of an environment variable, if it is set (and Unicode).
pub fn var(name: &str) -> Option<String> {
    env::var(name).ok()
}

/// Starts a command with its input closed and its output and errors sent to `out` and `err`;
/// None when it cannot be run.
pub fn spawn(cmd: &mut Command, out: Stdio, err: Stdio) -> Option<Child> {
    cmd.stdin(Stdio::null())
        .stdout(out)
        .stderr(err)
        .spawn()
        .ok()
}

/// Waits for a command: whether it succeeded.
pub fn success(child: &mut Child) -> bool {
    match child.wait() {
        Ok(status) => status.success(),
        Err(_) => false,
    }
}

// Adds a line to what the script tells cargo.
fn tell(cargo: &mut String, line: &str) {
    cargo.push_str(line);
    cargo.push('\n');
}

// Watches a file, or the C++ files of a directory (a new one takes an edit of sources.rs, or of
// a file that includes it, both watched); the Rust sources beside them do not count.
fn watch(cargo: &mut String, path: &Path) {
    let entries = match fs::read_dir(path) {
        Ok(entries) => entries,
        Err(_) => {
            tell(
                cargo,
                &format!("cargo:rerun-if-changed={}", path.to_string_lossy()),
            );
            return;
        }
    };
    for entry in entries {
        let entry = match entry {
            Ok(entry) => entry,
            Err(_) => continue,
        };
        let file = entry.path().to_string_lossy().into_owned();
        if file.ends_with(".cpp") || file.ends_with(".hpp") {
            tell(cargo, &format!("cargo:rerun-if-changed={file}"));
        }
    }
}

// The platform the archive is built for, as cargo describes it.
struct Platform {
    // The target's triple.
    target: String,
    // The prefix of the variables for it: the derive is a proc macro, built for the host (its
    // TARGET is the host's triple); the tool may be cross-compiled, and then takes the TARGET_
    // variables.
    kind: &'static str,
    // MSVC command lines and tools instead of GNU ones.
    msvc: bool,
}

impl Platform {
    fn read(cargo: &mut String) -> Platform {
        let target = var("TARGET").unwrap_or_default();
        let host = var("HOST").unwrap_or_default();
        let forced = "CULPRIX_TEST_TARGET_ENV";
        tell(cargo, &format!("cargo:rerun-if-env-changed={forced}"));
        let target_env = match var(forced) {
            Some(target_env) => target_env,
            None => var("CARGO_CFG_TARGET_ENV").unwrap_or_default(),
        };
        Platform {
            kind: if host == target { "HOST_" } else { "TARGET_" },
            target,
            msvc: target_env == "msvc",
        }
    }

    // Without a variable: the first default that runs and compiles (clang++ may run but lack the
    // C++ headers it looks for, say), the second having the last word.
    fn default_compilers(&self) -> [&'static str; 2] {
        if self.msvc {
            ["cl.exe", "clang-cl"]
        } else {
            ["clang++", "c++"]
        }
    }
}

/// A compiler or archiver (the program, then its arguments), or extra flags, and the variable
/// that chose them (None for a default).
struct Tool {
    words: Vec<String>,
    var: Option<String>,
}

impl Tool {
    fn default(command: &str) -> Tool {
        Tool {
            words: words(command),
            var: None,
        }
    }

    // "`ccache g++` (from CXX)", or "`clang++`" for a default.
    fn describe(&self) -> String {
        let command = spaced(&self.words);
        match &self.var {
            Some(var) => format!("`{command}` (from {var})"),
            None => format!("`{command}`"),
        }
    }

    fn is_clang_cl(&self) -> bool {
        for word in &self.words {
            if word.ends_with("clang-cl") || word.ends_with("clang-cl.exe") {
                return true;
            }
        }
        false
    }

    // The tool with its own arguments, its program as named; None without a word.
    fn command(&self) -> Option<Command> {
        let (program, own) = self.words.split_first()?;
        let mut cmd = Command::new(program);
        cmd.args(own);
        Some(cmd)
    }

    // The same, run in `dir`, where a program named by a relative path (`bin/g++`) is still
    // the one below the build script's folder.
    fn command_in(&self, dir: &str) -> Option<Command> {
        let (program, own) = self.words.split_first()?;
        let mut cmd = Command::new(program_path(program));
        cmd.args(own).current_dir(dir);
        Some(cmd)
    }
}

// The words of `text`, between runs of whitespace.
fn words(text: &str) -> Vec<String> {
    let mut words = Vec::new();
    for word in text.split_whitespace() {
        words.push(word.to_string());
    }
    words
}

// The words with a space between each two.
fn spaced(words: &[String]) -> String {
    let mut text = String::new();
    for word in words {
        if !text.is_empty() {
            text.push(' ');
        }
        text.push_str(word);
    }
    text
}

// `text` with every '-' replaced by '_'.
fn underscored(text: &str) -> String {
    let mut replaced = String::new();
    for c in text.chars() {
        replaced.push(if c == '-' { '_' } else { c });
    }
    replaced
}

// The program to start from another folder: one named by a relative path with a folder in it
// is below the build script's folder; a bare name is looked up on the PATH as ever.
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

/// The first of `<base>_<target>`, `<base>_<target with underscores>`, `<kind><base>` and
/// `<base>` that is set (for a command, with a word in it); else the `default` command, or no
/// flags. Every one of the variables is watched, whichever is set.
fn choose(cargo: &mut String, base: &str, platform: &Platform, default: &str) -> Tool {
    let target = &platform.target;
    let names = [
        format!("{base}_{target}"),
        format!("{base}_{}", underscored(target)),
        format!("{}{base}", platform.kind),
        base.to_string(),
    ];
    let mut chosen = None;
    for name in &names {
        tell(cargo, &format!("cargo:rerun-if-env-changed={name}"));
        if chosen.is_some() {
            continue;
        }
        if let Some(value) = var(name) {
            let words = words(&value);
            if default.is_empty() || !words.is_empty() {
                chosen = Some(Tool {
                    words,
                    var: Some(name.clone()),
                });
            }
        }
    }
    match chosen {
        Some(tool) => tool,
        None => Tool::default(default),
    }
}

// The script's own compiler flags for cargo's optimisation level and C runtime.
//
// Users pay this compile on every clean build, and the build dependencies of cargo's dev and
// release profiles alike get OPT_LEVEL 0 unless the user asks otherwise. -O0 compiles the core
// fastest (g++'s -Og and -O1 take markedly longer), and the derive's own run stays small beside
// a crate's compile (bench/cxx_build.py compares the levels). Asked to optimise: -O1, as -O2
// compiles far longer for little more. MSVC has nothing between /Od and its /O1 (for size) and
// /O2 (for speed).
fn own_flags(msvc: bool) -> Vec<&'static str> {
    let level = match var("OPT_LEVEL").unwrap_or_default().as_str() {
        "0" => 0,
        "s" | "z" => 1,
        _ => 2,
    };
    if msvc {
        [
            "/nologo",
            "/std:c++17",
            "/EHsc",
            ["/Od", "/O1", "/O2"][level],
            // The C runtime Rust links: the DLL one unless the target feature asks otherwise.
            if static_crt() { "/MT" } else { "/MD" },
            "/DNDEBUG",
            "/w",
        ]
        .to_vec()
    } else {
        [
            "-std=c++17",
            ["-O0", "-Os", "-O1"][level],
            "-fPIC",
            "-fvisibility=hidden",
            // Unwind tables only where an exception can pass (bridge.cpp catches them as
            // before), which makes each unit compile a little faster.
            "-fno-asynchronous-unwind-tables",
            "-DNDEBUG",
            "-w",
            "-pipe",
        ]
        .to_vec()
    }
}

fn static_crt() -> bool {
    let features = var("CARGO_CFG_TARGET_FEATURE").unwrap_or_default();
    for feature in features.split(',') {
        if feature == "crt-static" {
            return true;
        }
    }
    false
}

// The C++ runtime the linker is to add on a platform other than MSVC.
fn cxx_runtime() -> &'static str {
    let os = var("CARGO_CFG_TARGET_OS").unwrap_or_default();
    match os.as_str() {
        "macos" | "ios" | "freebsd" | "openbsd" => "c++",
        _ => "stdc++",
    }
}

// The C++17 test file, written into OUT_DIR. MSVC keeps __cplusplus at 199711L unless asked
// otherwise; _MSVC_LANG is its language level. A standard header, so that a compiler that cannot
// find its library fails here too, and a few of the language's C++17 forms.
const CXX17_CHECK: &str = "culprix_cxx17.cpp";
const CXX17_LOG: &str = "culprix_cxx17.log";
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

// One build of an archive: what its steps share.
struct Job<'a> {
    crate_name: &'a str,
    out_dir: String,
    platform: Platform,
    own_flags: Vec<&'static str>,
    // The user's flags.
    extra: Tool,
    // Whether the two units compile at once; else all sources are in the first.
    parallel: bool,
}

impl Job<'_> {
    // The path of a file in OUT_DIR.
    fn in_out_dir(&self, file: &str) -> String {
        format!("{}/{file}", self.out_dir)
    }

    fn write(&self, file: &str, text: &str) {
        let path = self.in_out_dir(file);
        if fs::write(&path, text).is_err() {
            stop(&format!("{}: cannot write {path}", self.crate_name));
        }
    }

    // The object file of a unit.
    fn object(&self, unit: &str) -> String {
        let extension = if self.platform.msvc { "obj" } else { "o" };
        format!("{unit}.{extension}")
    }

    // A unity build: each unit #includes its share of the sources, so that every header is
    // parsed once per unit instead of once per source (sources must not define the same internal
    // name). Writes the units that have sources (one when not `parallel`) into OUT_DIR as
    // `<unit>.cpp`: their names.
    fn write_units(&self, archive: &Archive) -> Vec<String> {
        let root = archive.root.to_string_lossy();
        let mut texts = [String::new(), String::new()];
        for i in 0..2 {
            let text = &mut texts[if self.parallel { i } else { 0 }];
            for src in archive.units[i] {
                if !archive.skip.contains(src) {
                    include(text, &root, src);
                }
            }
            for src in archive.extra[i] {
                include(text, &root, src);
            }
        }
        let mut units = Vec::new();
        for i in 0..2 {
            let unit = ["unity0", "unity1"][i];
            let text = &texts[i];
            if !text.is_empty() {
                self.write(&format!("{unit}.cpp"), text);
                units.push(unit.to_string());
            }
        }
        units
    }

    // The script's own flags, the user's, and then link-time optimisation off.
    fn compiler_flags(&self, cxx: &Tool) -> Vec<String> {
        let mut flags = Vec::new();
        for flag in &self.own_flags {
            flags.push(flag.to_string());
        }
        for flag in &self.extra.words {
            flags.push(flag.clone());
        }
        let lto_off = if !self.platform.msvc || cxx.is_clang_cl() {
            "-fno-lto"
        } else {
            "/GL-"
        };
        flags.push(lto_off.to_string());
        flags
    }

    // Compiles the core with the compiler the variables chose or, without one, the first default
    // that compiles it: the compiler that did. Stops the build where none does.
    fn compile_core(&self, cxx: Tool, units: &[String], probes: &mut Probes) -> Tool {
        let mut cxx = cxx;
        let mut flags = self.compiler_flags(&cxx);
        let mut outcome = self.compile(&cxx, &flags, units, probes);
        if cxx.var.is_none() && !matches!(outcome, Outcome::Built) {
            let next = Tool::default(self.platform.default_compilers()[1]);
            let next_flags = self.compiler_flags(&next);
            let second = self.compile(&next, &next_flags, units, probes);
            // A first default that ran and failed keeps the blame when the second cannot run.
            if !matches!(second, Outcome::Missing) || matches!(outcome, Outcome::Missing) {
                cxx = next;
                flags = next_flags;
                outcome = second;
            }
        }
        let name = self.crate_name;
        match outcome {
            Outcome::Built => cxx,
            Outcome::Missing => stop(&self.no_compiler(&cxx)),
            Outcome::NoCxx17(printed) => stop(&format!(
                "{name} needs a C++17 compiler (g++ 12 and clang 14 are tested): {} with the \
                 flags{} fails on a small C++17 test file{}",
                cxx.describe(),
                self.shown_flags(&flags),
                told(printed),
            )),
            Outcome::CoreFailed(printed) => stop(&format!(
                "{name}: the C++ compiler {} compiles C++17 but failed on the core with the \
                 flags{}{}",
                cxx.describe(),
                self.shown_flags(&flags),
                told(printed),
            )),
        }
    }

    // Compiles every unit; where that fails, asks whether the compiler does C++17 with these
    // flags at all, so that a compiler or flags without it are named as such, with what the
    // compiler says on a small test file instead of its pages of errors on the core.
    fn compile(
        &self,
        cxx: &Tool,
        flags: &[String],
        units: &[String],
        probes: &mut Probes,
    ) -> Outcome {
        let logs = match self.compile_units(cxx, flags, units, probes) {
            Some(logs) => logs,
            None => return Outcome::Missing,
        };
        let failed = match logs {
            Ok(logs) => {
                show_all(&logs);
                return Outcome::Built;
            }
            Err(logs) => logs,
        };
        if self.check_cxx17(cxx, flags) == Some(false) {
            return Outcome::NoCxx17(show(&self.in_out_dir(CXX17_LOG)));
        }
        Outcome::CoreFailed(show_all(&failed))
    }

    // Whether the compiler takes the C++17 test file with these flags; None when it cannot be
    // run. Its messages are in CXX17_LOG.
    fn check_cxx17(&self, cxx: &Tool, flags: &[String]) -> Option<bool> {
        let syntax_only = if self.platform.msvc {
            "/Zs"
        } else {
            "-fsyntax-only"
        };
        let log = self.in_out_dir(CXX17_LOG);
        let args = [syntax_only.to_string(), CXX17_CHECK.to_string()];
        let mut check = self.start_compiler(cxx, flags, &args, &log)?;
        Some(success(&mut check))
    }

    // Compiles every unit in OUT_DIR (all at once when `parallel`): the units' logs, as Ok when
    // all compiled and Err when one failed; None when the compiler cannot be run. The probes
    // decide once the compiles run.
    fn compile_units(
        &self,
        cxx: &Tool,
        flags: &[String],
        units: &[String],
        probes: &mut Probes,
    ) -> Option<Result<Vec<String>, Vec<String>>> {
        let mut running = Vec::new();
        let mut logs = Vec::new();
        let mut ok = true;
        for unit in units {
            let source = format!("{unit}.cpp");
            let object = self.object(unit);
            let log = self.in_out_dir(&format!("{unit}.log"));
            let started = if self.platform.msvc {
                let args = ["/c".to_string(), source, format!("/Fo{object}")];
                self.start_compiler(cxx, flags, &args, &log)
            } else {
                let args = ["-c".to_string(), source, "-o".to_string(), object];
                self.start_compiler(cxx, flags, &args, &log)
            };
            match started {
                Some(child) => running.push(child),
                None => {
                    finish(&mut running);
                    return None;
                }
            }
            logs.push(log);
            if !self.parallel {
                probes.decide();
                ok &= finish(&mut running);
            }
        }
        probes.decide();
        ok &= finish(&mut running);
        Some(if ok { Ok(logs) } else { Err(logs) })
    }

    // Starts the compiler in OUT_DIR with the flags and more arguments, its output and errors
    // (cl.exe writes its messages to the output) both to the file `log`; None when it cannot be
    // run.
    fn start_compiler(
        &self,
        cxx: &Tool,
        flags: &[String],
        more: &[String],
        log: &str,
    ) -> Option<Child> {
        let out = match fs::File::create(log) {
            Ok(file) => file,
            Err(_) => stop(&format!("cannot write {log}")),
        };
        let err = match out.try_clone() {
            Ok(file) => file,
            Err(_) => stop(&format!("cannot write {log}")),
        };
        let mut cmd = cxx.command_in(&self.out_dir)?;
        cmd.args(flags).args(more);
        spawn(&mut cmd, Stdio::from(out), Stdio::from(err))
    }

    // Archives the objects of the units with the archiver the variables choose.
    fn archive(&self, cargo: &mut String, lib_name: &str, cxx: &Tool, units: &[String]) {
        let msvc = self.platform.msvc;
        let lib = if msvc {
            self.in_out_dir(&format!("{lib_name}.lib"))
        } else {
            self.in_out_dir(&format!("lib{lib_name}.a"))
        };
        let _ = fs::remove_file(&lib);
        // clang-cl comes with llvm-lib, cl.exe with lib.exe.
        let default_ar = if !msvc {
            "ar"
        } else if cxx.is_clang_cl() {
            "llvm-lib"
        } else {
            "lib.exe"
        };
        let ar = choose(cargo, "AR", &self.platform, default_ar);
        let name = self.crate_name;
        match self.run_archiver(&ar, &lib, units) {
            Some(true) => {}
            Some(false) => stop(&format!(
                "{name}: the archiver {} failed to build {lib}",
                ar.describe()
            )),
            None => stop(&format!(
                "{name}: cannot run the archiver {}{}",
                ar.describe(),
                if msvc {
                    ". Build from a Developer Command Prompt for Visual Studio, which puts \
                     lib.exe on the PATH, or point AR at lib.exe or llvm-lib."
                } else {
                    ". Install binutils, or point AR at an archiver (llvm-ar, say)."
                },
            )),
        }
    }

    // Runs the archiver on the units' objects, its output and errors where the build script's
    // go: whether it succeeded; None when it cannot be run.
    fn run_archiver(&self, ar: &Tool, lib: &str, units: &[String]) -> Option<bool> {
        let mut cmd = ar.command()?;
        if self.platform.msvc {
            cmd.arg("/nologo").arg(format!("/OUT:{lib}"));
        } else {
            cmd.arg("crs").arg(lib);
        }
        for unit in units {
            cmd.arg(self.in_out_dir(&self.object(unit)));
        }
        let mut child = spawn(&mut cmd, Stdio::inherit(), Stdio::inherit())?;
        Some(success(&mut child))
    }

    // " -std=c++17 ... -fno-lto (-fbogus from CXXFLAGS)": the flags, and the user's among them.
    fn shown_flags(&self, flags: &[String]) -> String {
        let mut shown = String::new();
        for flag in flags {
            shown.push(' ');
            shown.push_str(flag);
        }
        if let Some(var) = &self.extra.var {
            if !self.extra.words.is_empty() {
                shown.push_str(&format!(" ({} from {var})", spaced(&self.extra.words)));
            }
        }
        shown
    }

    // Why no compiler could be run, and what to do about it.
    fn no_compiler(&self, cxx: &Tool) -> String {
        let name = self.crate_name;
        let needs = "needs a C++17 compiler to build its core, but";
        let [first, second] = self.platform.default_compilers();
        let msvc = self.platform.msvc;
        if let Some(var) = &cxx.var {
            let what = if msvc {
                "cl.exe or clang-cl"
            } else {
                "a C++17 compiler"
            };
            return format!(
                "{name} {needs} {} could not be run. Point {var} at {what}, or unset it to use \
                 `{first}` or `{second}` from the PATH.",
                cxx.describe()
            );
        }
        let advice = if msvc {
            "Build from a Developer Command Prompt for Visual Studio, which puts cl.exe on the \
             PATH, or point CXX at cl.exe or clang-cl."
        } else {
            "Install one (g++ 12 and clang 14 are tested), or point CXX at one."
        };
        format!(
            "{name} {needs} neither `{first}` nor `{second}` could be run, and none of CXX_{}, \
             {}CXX and CXX is set. {advice}",
            self.platform.target, self.platform.kind
        )
    }
}

// Adds to a unit the line that includes the source `src` below `root`.
fn include(text: &mut String, root: &str, src: &str) {
    text.push_str(&format!("#include \"{root}/{src}\"\n"));
}

// Waits for the running compiles: whether all succeeded.
fn finish(running: &mut Vec<Child>) -> bool {
    let mut ok = true;
    while let Some(mut child) = running.pop() {
        ok &= success(&mut child);
    }
    ok
}

// Passes on what the compiler wrote to each log, whether or not one before it had messages:
// whether any had.
fn show_all(logs: &[String]) -> bool {
    let mut printed = false;
    for log in logs {
        printed |= show(log);
    }
    printed
}

// Passes on what a compiler wrote to its log: whether it wrote anything.
fn show(log: &str) -> bool {
    match fs::read(log) {
        Ok(text) if !text.is_empty() => {
            let _ = std::io::stderr().write_all(&text);
            true
        }
        _ => false,
    }
}

// How a failed compiler's messages are referred to: only as above when it wrote some.
fn told(printed: bool) -> &'static str {
    if printed {
        "; its messages are above."
    } else {
        ", and wrote no message."
    }
}
