//! Which C++ compiler, flags and archiver the build script uses, seen from a user's build: the
//! variables in their order, commands with arguments, the defaults, an MSVC host's command lines,
//! and the messages that stop a build without a compiler. Fake tools record their command lines
//! (`cargo check` runs the build script without linking what they pretend to build); the real
//! builds put a wrapper in front of the real compiler and a broken clang++ on the PATH.

#![cfg(unix)]

use std::fs;
use std::io::Write;
use std::os::unix::fs::PermissionsExt;
use std::path::{Path, PathBuf};
use std::process::Command;

#[path = "../sources.rs"]
mod sources;

// Records its name and arguments in $FAKE_LOG, one line per call in one write (the two units
// compile at once), and writes the file it was asked to write (after -o or crs, or /Fo, /OUT:).
// Beside it, under other names, it is every tool.
const FAKE: &str = r#"#!/bin/sh
line=${0##*/}
for a in "$@"; do line="$line $a"; done
printf '%s\n' "$line" >> "$FAKE_LOG"
out=
prev=
for a in "$@"; do
  case "$prev" in -o|crs) out=$a ;; esac
  case "$a" in /Fo*) out=${a#/Fo} ;; /OUT:*) out=${a#/OUT:} ;; esac
  prev=$a
done
if [ -n "$out" ]; then : > "$out"; fi
"#;

// A compiler that runs and rejects everything, one that takes the C++17 test file and rejects
// the core (with a message on each unit), and one that does the same without a word.
const FAILING: &str =
    "#!/bin/sh\necho \"${0##*/}: error: unrecognized command-line option\" >&2\nexit 1\n";
const BREAKS_CORE: &str =
    "#!/bin/sh\nfor a in \"$@\"; do [ \"$a\" = -fsyntax-only ] && exit 0; done\n\
     for a in \"$@\"; do case \"$a\" in *.cpp) echo \"$a:1: error: expected ';'\" >&2 ;; esac; done\n\
     exit 1\n";
const SILENT_ON_CORE: &str =
    "#!/bin/sh\nfor a in \"$@\"; do [ \"$a\" = -fsyntax-only ] && exit 0; done\nexit 1\n";

fn tmp(name: &str) -> PathBuf {
    PathBuf::from(env!("CARGO_TARGET_TMPDIR")).join(name)
}

fn script(path: &Path, text: &str) {
    fs::write(path, text).expect("writing a fake tool");
    fs::set_permissions(path, fs::Permissions::from_mode(0o755)).expect("making it runnable");
}

// A folder of fake tools under the given names, with `cc` and `rustc` (and `ld`, which a rustc
// without a linker of its own has `cc` run) so that cargo can build the build script with this
// folder as the whole PATH.
fn fake_bin(name: &str, tools: &[&str]) -> PathBuf {
    let bin = tmp(name);
    let _ = fs::remove_dir_all(&bin);
    fs::create_dir_all(&bin).expect("creating the fake tools' folder");
    script(&bin.join("fake"), FAKE);
    script(&bin.join("failing"), FAILING);
    script(&bin.join("breaks-core"), BREAKS_CORE);
    script(&bin.join("silent-on-core"), SILENT_ON_CORE);
    for tool in tools {
        std::os::unix::fs::symlink("fake", bin.join(tool)).expect("naming a fake tool");
    }
    for real in ["cc", "rustc"] {
        std::os::unix::fs::symlink(which(real), bin.join(real)).expect("linking a real tool");
    }
    if let Some(ld) = on_path("ld") {
        std::os::unix::fs::symlink(ld, bin.join("ld")).expect("linking the linker");
    }
    bin
}

fn which(program: &str) -> PathBuf {
    if program == "rustc" {
        let out = Command::new("rustc")
            .args(["--print", "sysroot"])
            .output()
            .expect("running rustc");
        return PathBuf::from(String::from_utf8(out.stdout).expect("UTF-8").trim())
            .join("bin/rustc");
    }
    on_path(program).unwrap_or_else(|| panic!("{program} is not on the PATH"))
}

fn on_path(program: &str) -> Option<PathBuf> {
    for dir in std::env::split_paths(&std::env::var_os("PATH").unwrap_or_default()) {
        if dir.join(program).is_file() {
            return Some(dir.join(program));
        }
    }
    None
}

fn host() -> String {
    let out = Command::new("rustc")
        .arg("-vV")
        .output()
        .expect("running rustc -vV");
    let text = String::from_utf8(out.stdout).expect("UTF-8");
    let line = text
        .lines()
        .find(|l| l.starts_with("host: "))
        .expect("a host line");
    line["host: ".len()..].to_string()
}

const VARIABLES: [&str; 3] = ["CXX", "CXXFLAGS", "AR"];

struct Build {
    ok: bool,
    stdout: String,
    stderr: String,
    // The fake tools' command lines.
    log: String,
    // What the build script told cargo.
    output: String,
}

// `cargo <verb>` of the derive alone in the given target folder, with none of the variables the
// build script reads set but those `setup` sets.
fn cargo(verb: &str, target: &Path, log: &Path, setup: impl FnOnce(&mut Command)) -> Build {
    let manifest = Path::new(env!("CARGO_MANIFEST_DIR")).join("Cargo.toml");
    cargo_of(&manifest, verb, target, log, setup)
}

// The same for the package of another manifest.
fn cargo_of(
    manifest: &Path,
    verb: &str,
    target: &Path,
    log: &Path,
    setup: impl FnOnce(&mut Command),
) -> Build {
    let cargo = std::env::var_os("CARGO").unwrap_or_else(|| "cargo".into());
    let _ = fs::remove_file(log);
    let mut cmd = Command::new(cargo);
    cmd.args([verb, "--offline", "--quiet", "--manifest-path"])
        .arg(manifest)
        .env("CARGO_TARGET_DIR", target)
        .env("FAKE_LOG", log)
        .env_remove("CULPRIX_TEST_TARGET_ENV")
        .env_remove("RUSTFLAGS")
        .env_remove("CARGO_ENCODED_RUSTFLAGS");
    let host = host();
    for var in VARIABLES {
        for name in [
            format!("{var}_{host}"),
            format!("{var}_{}", host.replace('-', "_")),
            format!("HOST_{var}"),
            var.to_string(),
        ] {
            cmd.env_remove(name);
        }
    }
    setup(&mut cmd);
    let out = cmd.output().expect("running cargo");
    let mut output = String::new();
    if let Ok(dirs) = fs::read_dir(target.join("debug/build")) {
        for dir in dirs.flatten() {
            if let Ok(text) = fs::read_to_string(dir.path().join("output")) {
                if text.contains("culprix_core") {
                    output = text;
                }
            }
        }
    }
    Build {
        ok: out.status.success(),
        stdout: String::from_utf8_lossy(&out.stdout).into_owned(),
        stderr: String::from_utf8_lossy(&out.stderr).into_owned(),
        log: fs::read_to_string(log).unwrap_or_default(),
        output,
    }
}

// The recorded calls of the tool named `program`.
fn calls<'a>(log: &'a str, program: &str) -> Vec<&'a str> {
    log.lines()
        .filter(|l| l.split(' ').next() == Some(program))
        .collect()
}

#[test]
fn each_variable_wins_over_those_after_it() {
    let host = host();
    let names = |var: &str| {
        [
            format!("{var}_{host}"),
            format!("{var}_{}", host.replace('-', "_")),
            format!("HOST_{var}"),
            var.to_string(),
        ]
    };
    let bin = fake_bin("order-bin", &["wrap", "clang++", "ar"]);
    let target = tmp("order");
    let _ = fs::remove_dir_all(&target);
    // Row i sets the variables from the i-th on (CXX and AR as a wrapper in front of a named
    // tool, each variable naming a tool of its own); row 4 sets none: the defaults.
    for first in 0..5 {
        let build = cargo("check", &target, &tmp("order.log"), |cmd| {
            cmd.env("PATH", &bin);
            for i in first..4 {
                cmd.env(
                    &names("CXX")[i],
                    format!("{} cxx-{i}", bin.join("wrap").display()),
                );
                cmd.env(&names("CXXFLAGS")[i], format!("-DPICKED_{i} -g"));
                cmd.env(
                    &names("AR")[i],
                    format!("{}  ar-{i}", bin.join("wrap").display()),
                );
            }
        });
        assert!(build.ok, "row {first}:\n{}", build.stderr);
        let (compiler, archiver) = if first < 4 {
            (
                format!("wrap cxx-{first} "),
                format!("wrap ar-{first} crs "),
            )
        } else {
            (String::from("clang++ "), String::from("ar crs "))
        };
        // The two units, each by its file name in OUT_DIR, with the user's flags after the
        // script's own and link-time optimisation off after those; no C++17 check where they
        // compile.
        let own = "-std=c++17 -O0 -fPIC -fvisibility=hidden -fno-asynchronous-unwind-tables \
                   -DNDEBUG -w -pipe";
        let flags = if first < 4 {
            format!("{compiler}{own} -DPICKED_{first} -g -fno-lto")
        } else {
            format!("{compiler}{own} -fno-lto")
        };
        let compiles: Vec<&str> = build.log.lines().filter(|l| !l.contains(" crs ")).collect();
        assert_eq!(compiles.len(), 2, "row {first}:\n{}", build.log);
        let mut units = compiles.clone();
        units.sort_unstable();
        for (i, call) in units.iter().enumerate() {
            assert_eq!(
                *call,
                format!("{flags} -c unity{i}.cpp -o unity{i}.o"),
                "row {first}"
            );
        }
        let archives: Vec<&str> = build.log.lines().filter(|l| l.contains(" crs ")).collect();
        assert_eq!(archives.len(), 1, "row {first}:\n{}", build.log);
        assert!(
            archives[0].starts_with(&archiver) && archives[0].contains("/libculprix_core.a "),
            "row {first}: {}",
            archives[0]
        );
        for name in names("CXX")
            .iter()
            .chain(&names("CXXFLAGS"))
            .chain(&names("AR"))
        {
            assert!(
                build
                    .output
                    .contains(&format!("cargo:rerun-if-env-changed={name}\n")),
                "{name} is not watched"
            );
        }
        assert!(build.output.contains("cargo:rustc-link-lib=dylib=stdc++\n"));
    }
}

#[test]
fn an_msvc_host_gets_msvc_command_lines() {
    let cl = fake_bin("msvc-bin", &["cl.exe", "lib.exe"]);
    let llvm = fake_bin("msvc-llvm-bin", &["clang-cl", "llvm-lib"]);
    let target = tmp("msvc");
    let _ = fs::remove_dir_all(&target);
    // (PATH, opt-level, crt-static, compiler, archiver, flags)
    let rows = [
        (&cl, "0", false, "cl.exe", "lib.exe", "/Od /MD"),
        (&llvm, "s", false, "clang-cl", "llvm-lib", "/O1 /MD"),
        (&cl, "2", true, "cl.exe", "lib.exe", "/O2 /MT"),
    ];
    for (bin, opt, crt_static, compiler, archiver, flags) in rows {
        let build = cargo("check", &target, &tmp("msvc.log"), |cmd| {
            cmd.env("PATH", bin)
                .env("CULPRIX_TEST_TARGET_ENV", "msvc")
                .env("CARGO_PROFILE_DEV_OPT_LEVEL", opt);
            if crt_static {
                // The build script sees the feature; the proc macro itself cannot be built so on
                // this host, which does not matter here.
                cmd.env("RUSTFLAGS", "-C target-feature=+crt-static");
            }
        });
        assert!(build.ok || crt_static, "{compiler}:\n{}", build.stderr);
        // The two units at once, in either order. cl.exe's whole-program optimisation and
        // clang-cl's link-time one are switched off.
        let lto = if compiler == "cl.exe" {
            "/GL-"
        } else {
            "-fno-lto"
        };
        let line = format!("{compiler} /nologo /std:c++17 /EHsc {flags} /DNDEBUG /w {lto}");
        let all = calls(&build.log, compiler);
        assert_eq!(all.len(), 2, "{}", build.log);
        let mut compiles = all.clone();
        compiles.sort_unstable();
        for (i, call) in compiles.iter().enumerate() {
            assert_eq!(*call, format!("{line} /c unity{i}.cpp /Founity{i}.obj"));
        }
        let archives = calls(&build.log, archiver);
        assert_eq!(archives.len(), 1, "{}", build.log);
        assert!(
            archives[0].starts_with(&format!("{archiver} /nologo /OUT:"))
                && archives[0].contains("/culprix_core.lib ")
                && archives[0].ends_with("unity1.obj"),
            "{}",
            archives[0]
        );
        assert!(build
            .output
            .contains("cargo:rustc-link-lib=static=culprix_core\n"));
        assert!(
            !build.output.contains("rustc-link-lib=dylib"),
            "no C++ runtime is named on MSVC:\n{}",
            build.output
        );
        if compiler == "cl.exe" && !crt_static {
            clang_cl_accepts(compiles[0], archives[0]);
        }
    }
}

// The compile and archive command lines of an MSVC host, run for real through clang-cl and
// llvm-lib on a small source (the core itself needs the MSVC standard library): the flags are
// accepted, C++17 (/std:c++17), exceptions (/EHsc) and NDEBUG are on, and the object asks the
// linker for the DLL C runtime (/MD).
fn clang_cl_accepts(compile: &str, archive: &str) {
    let found = ["clang-cl", "clang-cl-14"]
        .into_iter()
        .find(|p| Command::new(p).arg("--version").output().is_ok());
    let clang_cl = match found {
        Some(clang_cl) => clang_cl,
        None => {
            // Straight to stderr, past the test harness's capture.
            let _ = writeln!(
                std::io::stderr(),
                "skipped: no clang-cl on the PATH to run the MSVC command lines for real"
            );
            return;
        }
    };
    let dir = tmp("clang-cl");
    let _ = fs::remove_dir_all(&dir);
    fs::create_dir_all(&dir).expect("creating the clang-cl folder");
    let source = dir.join("core.cpp");
    fs::write(
        &source,
        "static_assert(_MSVC_LANG >= 201703L, \"C++17\");\n\
         #ifndef NDEBUG\n#error NDEBUG\n#endif\n\
         struct Failure { int code; };\n\
         struct Pair { int a, b; };\n\
         int culprix_run(int x) {\n\
             try {\n\
                 if constexpr (sizeof(void*) == 8) { if (x > 3) throw Failure{x}; }\n\
                 auto [a, b] = Pair{x, 1};\n\
                 return a + b;\n\
             } catch (const Failure& f) {\n\
                 return f.code;\n\
             }\n\
         }\n",
    )
    .expect("writing the source");
    let obj = dir.join("core.obj");
    let lib = dir.join("core.lib");
    let words: Vec<&str> = compile.split(' ').collect();
    let at = words.iter().position(|w| *w == "/c").expect("/c");
    let out = Command::new(clang_cl)
        .arg("--target=x86_64-pc-windows-msvc")
        .args(&words[1..at])
        .arg(format!("/Fo{}", obj.display()))
        .arg("/c")
        // Paths of this host start with a slash, which clang-cl would read as an option.
        .arg("--")
        .arg(&source)
        .output()
        .expect("running clang-cl");
    assert!(
        out.status.success() && out.stderr.is_empty(),
        "clang-cl rejects {compile}:\n{}{}",
        String::from_utf8_lossy(&out.stdout),
        String::from_utf8_lossy(&out.stderr)
    );
    let object = fs::read(&obj).expect("the object");
    assert!(
        object.windows(18).any(|w| w == b"/DEFAULTLIB:msvcrt"),
        "the object does not ask for the DLL C runtime"
    );
    let words: Vec<&str> = archive.split(' ').collect();
    let at = words
        .iter()
        .position(|w| w.starts_with("/OUT:"))
        .expect("/OUT:");
    let out = Command::new("llvm-lib")
        .args(&words[1..at])
        .arg(format!("/OUT:{}", lib.display()))
        .arg(&obj)
        .output()
        .expect("running llvm-lib");
    assert!(
        out.status.success() && out.stderr.is_empty(),
        "llvm-lib rejects {archive}:\n{}",
        String::from_utf8_lossy(&out.stderr)
    );
    assert!(fs::read(&lib)
        .expect("the archive")
        .starts_with(b"!<arch>\n"));
}

#[test]
fn a_build_that_cannot_go_on_says_why_in_one_message() {
    let host = host();
    let bin = fake_bin("failures-bin", &[]);
    let target = tmp("failures");
    let _ = fs::remove_dir_all(&target);
    let failing = bin.join("failing").display().to_string();
    let breaks = bin.join("breaks-core").display().to_string();
    let silent = bin.join("silent-on-core").display().to_string();
    let falsy = which("false").display().to_string();
    let real = which("c++").display().to_string();
    let assembler_dir = which("as").parent().expect("a folder").to_path_buf();
    let own = "-std=c++17 -O0 -fPIC -fvisibility=hidden -fno-asynchronous-unwind-tables -DNDEBUG \
               -w -pipe";
    let needs = "culprix-derive needs a C++17 compiler to build its core, but";
    let none_set = format!("none of CXX_{host}, HOST_CXX and CXX is set.");
    // The variables set, and what the build prints.
    type Row = (Vec<(String, String)>, Vec<String>);
    let rows: Vec<Row> = vec![
        (
            vec![("CXX".into(), "/nonexistent/c++ -m64".into())],
            vec![format!(
                "{needs} `/nonexistent/c++ -m64` (from CXX) could not be run. Point CXX at a \
                 C++17 compiler, or unset it to use `clang++` or `c++` from the PATH."
            )],
        ),
        (
            vec![(
                format!("CXX_{}", host.replace('-', "_")),
                "/nonexistent/g++".into(),
            )],
            vec![format!(
                "`/nonexistent/g++` (from CXX_{}) could not be run.",
                host.replace('-', "_")
            )],
        ),
        (
            vec![],
            vec![format!(
                "{needs} neither `clang++` nor `c++` could be run, and {none_set} Install one \
                 (g++ 12 and clang 14 are tested), or point CXX at one."
            )],
        ),
        (
            vec![("CULPRIX_TEST_TARGET_ENV".into(), "msvc".into())],
            vec![format!(
                "{needs} neither `cl.exe` nor `clang-cl` could be run, and {none_set} Build from \
                 a Developer Command Prompt for Visual Studio, which puts cl.exe on the PATH, or \
                 point CXX at cl.exe or clang-cl."
            )],
        ),
        (
            vec![
                ("HOST_CXX".into(), failing.clone()),
                ("CXXFLAGS".into(), " -fbogus ".into()),
            ],
            vec![
                "failing: error: unrecognized command-line option".into(),
                format!(
                    "culprix-derive needs a C++17 compiler (g++ 12 and clang 14 are tested): \
                     `{failing}` (from HOST_CXX) with the flags {own} -fbogus -fno-lto (-fbogus \
                     from CXXFLAGS) fails on a small C++17 test file; its messages are above."
                ),
            ],
        ),
        // A compiler that says nothing is not said to have said something.
        (
            vec![("CXX".into(), falsy.clone())],
            vec![format!(
                "culprix-derive needs a C++17 compiler (g++ 12 and clang 14 are tested): \
                 `{falsy}` (from CXX) with the flags {own} -fno-lto fails on a small C++17 test \
                 file, and wrote no message."
            )],
        ),
        // A standard before C++17 from the user's flags: the real compiler's few lines on the
        // test file, not its errors on the whole core. It compiles the units first, so it
        // needs its assembler on the PATH: without one, the driver stops at once and leaves
        // its compiler proper writing into the next row's logs.
        (
            vec![
                ("CXX".into(), real.clone()),
                ("CXXFLAGS".into(), "-std=c++11".into()),
                ("PATH".into(), format!("{}:{}", bin.display(), assembler_dir.display())),
            ],
            vec![
                "C++17 is off: the flags select an older language standard".into(),
                format!(
                    "culprix-derive needs a C++17 compiler (g++ 12 and clang 14 are tested): \
                     `{real}` (from CXX) with the flags {own} -std=c++11 -fno-lto (-std=c++11 \
                     from CXXFLAGS) fails on a small C++17 test file; its messages are above."
                ),
            ],
        ),
        (
            vec![("CXX".into(), breaks.clone())],
            // The messages on both units, not only the first's.
            vec![
                "unity0.cpp:1: error: expected ';'".into(),
                "unity1.cpp:1: error: expected ';'".into(),
                format!(
                    "culprix-derive: the C++ compiler `{breaks}` (from CXX) compiles C++17 but \
                     failed on the core with the flags {own} -fno-lto; its messages are above."
                ),
            ],
        ),
        (
            vec![("CXX".into(), silent.clone())],
            vec![format!(
                "culprix-derive: the C++ compiler `{silent}` (from CXX) compiles C++17 but failed \
                 on the core with the flags {own} -fno-lto, and wrote no message."
            )],
        ),
        (
            vec![
                ("CXX".into(), bin.join("fake").display().to_string()),
                ("AR".into(), "/nonexistent/ar".into()),
            ],
            vec![
                "culprix-derive: cannot run the archiver `/nonexistent/ar` (from AR). Install \
                 binutils, or point AR at an archiver (llvm-ar, say)."
                    .into(),
            ],
        ),
    ];
    for (vars, messages) in rows {
        let build = cargo("check", &target, &tmp("failures.log"), |cmd| {
            cmd.env("PATH", &bin).env("RUST_BACKTRACE", "1");
            for (name, value) in &vars {
                cmd.env(name, value);
            }
        });
        assert!(!build.ok, "{vars:?}: the build went on");
        // cargo indents what the build script wrote.
        let stderr: Vec<&str> = build
            .stderr
            .lines()
            .map(|l| l.strip_prefix("  ").unwrap_or(l))
            .collect();
        let stderr = stderr.join("\n");
        for message in messages {
            assert!(
                stderr.contains(&message),
                "{vars:?}: expected\n{message}\nin\n{stderr}"
            );
        }
        assert!(
            !stderr.contains("panicked") && !stderr.contains("stack backtrace"),
            "{vars:?}: a panic:\n{stderr}"
        );
        assert!(
            stderr.lines().count() <= 40,
            "{vars:?}: more than one screen:\n{stderr}"
        );
    }
}

// A real g++ behind a wrapper, asked for link-time optimisation by the user's flags: the derive
// still holds object code that a crate using it loads and runs (an archive of the compiler's
// intermediate form leaves the proc macro without its entry points).
#[test]
fn a_wrapper_in_front_of_the_real_compiler_builds_a_derive_that_runs() {
    let dir = tmp("wrapper-bin");
    fs::create_dir_all(&dir).expect("creating the wrapper's folder");
    let wrapper = dir.join("wrapper");
    script(
        &wrapper,
        "#!/bin/sh\necho \"wrapper: $*\" >> \"$FAKE_LOG\"\nexec \"$@\"\n",
    );
    // A crate that derives through culprix-derive alone: a message without fields names nothing
    // of the runtime crate.
    let user = tmp("wrapper-user");
    fs::create_dir_all(user.join("src")).expect("creating the user crate's folder");
    fs::write(
        user.join("Cargo.toml"),
        format!(
            "[package]\nname = \"wrapper-user\"\nversion = \"0.0.0\"\nedition = \"2021\"\n\
             publish = false\n\n[dependencies]\nculprix-derive = {{ path = {:?} }}\n\n[workspace]\n",
            env!("CARGO_MANIFEST_DIR")
        ),
    )
    .expect("writing the user crate's manifest");
    fs::write(
        user.join("src/main.rs"),
        "#[derive(culprix_derive::Error, Debug)]\n#[error(\"the derive ran\")]\nstruct Ran;\n\n\
         fn main() {\n    let e: &dyn std::error::Error = &Ran;\n    println!(\"{e}\");\n}\n",
    )
    .expect("writing the user crate");
    let target = tmp("wrapper");
    let _ = fs::remove_dir_all(&target);
    let run = cargo_of(
        &user.join("Cargo.toml"),
        "run",
        &target,
        &tmp("wrapper.log"),
        |cmd| {
            cmd.env("CXX", format!("{} g++", wrapper.display()))
                .env("CXXFLAGS", "-flto=auto");
        },
    );
    assert!(run.ok, "{}", run.stderr);
    assert_eq!(run.stdout, "the derive ran\n");
    let calls = calls(&run.log, "wrapper:");
    assert_eq!(calls.len(), 2, "{}", run.log); // the two units
    for call in calls {
        assert!(
            call.starts_with("wrapper: g++ -std=c++17 ") && call.contains(" -flto=auto -fno-lto "),
            "{call}"
        );
    }
}

#[test]
fn a_clang_that_fails_gives_way_to_the_system_compiler() {
    let bin = tmp("broken-clang-bin");
    fs::create_dir_all(&bin).expect("creating the fake compiler's folder");
    script(
        &bin.join("clang++"),
        "#!/bin/sh\necho \"clang++: fatal error: 'cstddef' file not found\" >&2\nexit 1\n",
    );
    let path = std::env::join_paths(std::iter::once(bin).chain(std::env::split_paths(
        &std::env::var_os("PATH").unwrap_or_default(),
    )))
    .expect("PATH");
    let target = tmp("broken-clang");
    let _ = fs::remove_dir_all(&target);
    let build = cargo("build", &target, &tmp("broken-clang.log"), |cmd| {
        cmd.env("PATH", &path);
    });
    assert!(
        build.ok,
        "the build did not fall back to c++:\n{}",
        build.stderr
    );
}

// The build script asks rustc whether it takes unstable options rather than judging it by its
// version: a compiler that allows them by itself (here a wrapper that sets the bootstrap switch
// around a stable one) gets `provide` methods, as the probe compile then finds.
#[test]
#[cfg_attr(
    culprix_oldest_rust,
    ignore = "the oldest supported Rust has the member-access feature under another API"
)]
fn a_compiler_that_allows_the_feature_by_itself_gets_provide() {
    let bin = fake_bin("bootstrap-bin", &["clang++", "ar"]);
    let rustc = bin.join("rustc-with-bootstrap");
    script(
        &rustc,
        &format!(
            "#!/bin/sh\nRUSTC_BOOTSTRAP=1 exec {} \"$@\"\n",
            which("rustc").display()
        ),
    );
    let target = tmp("bootstrap");
    let _ = fs::remove_dir_all(&target);
    let build = cargo("check", &target, &tmp("bootstrap.log"), |cmd| {
        cmd.env("PATH", &bin)
            .env("RUSTC", &rustc)
            .env_remove("RUSTC_BOOTSTRAP");
    });
    assert!(build.ok, "{}", build.stderr);
    assert!(
        build.output.contains("cargo:rustc-cfg=culprix_provide\n")
            && build.output.contains("cargo:provide=1\n"),
        "{}",
        build.output
    );
}

// One job puts every source into one unit, compiled alone; cargo's optimisation level picks the
// GNU flag; a compiler named by a relative path is the one below the build script's folder. And
// what the build script tells cargo: every file it reads, the archive and the C++ runtime, and
// the answers in the order and form the culprix crate reads them.
#[test]
fn jobs_levels_and_what_cargo_is_told() {
    let bin = fake_bin("jobs-bin", &["clang++", "ar"]);
    let root = Path::new(env!("CARGO_MANIFEST_DIR"));
    // The fake tool by a path relative to the derive's folder, where the build script runs.
    let mut relative = PathBuf::new();
    for _ in root.components().skip(1) {
        relative.push("..");
    }
    relative.push(
        bin.join("fake")
            .strip_prefix("/")
            .expect("an absolute path"),
    );
    let relative = relative.display().to_string();
    // (cargo's jobs, opt-level, CXX, the compiler's name in the log, the optimisation flag)
    let rows = [
        ("1", "0", None, "clang++", "-O0"),
        ("2", "s", None, "clang++", "-Os"),
        ("2", "z", Some(relative), "fake", "-Os"),
        ("1", "3", None, "clang++", "-O1"),
    ];
    for (row, (jobs, opt, cxx, compiler, level)) in rows.iter().enumerate() {
        let target = tmp(&format!("jobs-{row}"));
        let _ = fs::remove_dir_all(&target);
        let build = cargo("check", &target, &tmp("jobs.log"), |cmd| {
            cmd.env("PATH", &bin)
                .env("CARGO_BUILD_JOBS", jobs)
                .env("CARGO_PROFILE_DEV_OPT_LEVEL", opt);
            if let Some(cxx) = cxx {
                cmd.env("CXX", cxx);
            }
        });
        assert!(build.ok, "row {row}:\n{}", build.stderr);
        let search = "cargo:rustc-link-search=native=";
        let out = build
            .output
            .lines()
            .find(|l| l.starts_with(search))
            .map(|l| &l[search.len()..])
            .unwrap_or_else(|| panic!("row {row}: no link search:\n{}", build.output));

        // The units and their sources, in the lists' order.
        let include = |list: &[&str]| -> String {
            list.iter()
                .map(|src| format!("#include \"{}/{src}\"\n", root.display()))
                .collect()
        };
        let units: Vec<String> = if *jobs == "1" {
            vec![include(sources::DERIVE[0]) + &include(sources::DERIVE[1])]
        } else {
            vec![include(sources::DERIVE[0]), include(sources::DERIVE[1])]
        };
        for (i, text) in units.iter().enumerate() {
            let unit = Path::new(out).join(format!("unity{i}.cpp"));
            assert_eq!(
                &fs::read_to_string(&unit).expect("a unit"),
                text,
                "row {row}: unity{i}.cpp"
            );
        }
        let own = format!(
            "-std=c++17 {level} -fPIC -fvisibility=hidden -fno-asynchronous-unwind-tables \
             -DNDEBUG -w -pipe -fno-lto"
        );
        let mut compiles = calls(&build.log, compiler);
        assert_eq!(compiles.len(), units.len(), "row {row}:\n{}", build.log);
        compiles.sort_unstable();
        let mut objects = String::new();
        for i in 0..units.len() {
            assert_eq!(
                compiles[i],
                format!("{compiler} {own} -c unity{i}.cpp -o unity{i}.o"),
                "row {row}"
            );
            objects.push_str(&format!(" {out}/unity{i}.o"));
        }
        assert_eq!(
            calls(&build.log, "ar"),
            [format!("ar crs {out}/libculprix_core.a{objects}")],
            "row {row}"
        );
        told_cargo(&build.output, out);
    }
}

// The build script's lines to cargo, but the watched environment variables (checked above).
fn told_cargo(output: &str, out: &str) {
    let root = Path::new(env!("CARGO_MANIFEST_DIR"));
    let mut watched = vec!["build.rs".to_string()];
    for dir in ["src", "src/expand", "src/read", "syntax"] {
        for entry in fs::read_dir(root.join(dir)).expect("a source folder") {
            let path = entry.expect("an entry").path().display().to_string();
            if path.ends_with(".cpp") || path.ends_with(".hpp") {
                watched.push(path);
            }
        }
    }
    for file in ["build_cpp.rs", "build_probe.rs", "sources.rs"] {
        watched.push(root.join(file).display().to_string());
    }
    watched.sort();
    let rerun = "cargo:rerun-if-changed=";
    let mut seen: Vec<String> = output
        .lines()
        .filter_map(|l| l.strip_prefix(rerun))
        .map(String::from)
        .collect();
    seen.sort();
    assert_eq!(seen, watched, "the watched files");

    // The answers take their values from the compiler that runs the test; their form is fixed.
    let said = |line: &str| output.lines().any(|l| l == line);
    let (declared, provide, core_error) = (
        said("cargo:check_cfg=1"),
        said("cargo:provide=1"),
        said("cargo:core_error=1"),
    );
    let mut expected = vec![
        format!("cargo:rustc-link-search=native={out}"),
        "cargo:rustc-link-lib=static=culprix_core".to_string(),
        "cargo:rustc-link-lib=dylib=stdc++".to_string(),
        format!("cargo:check_cfg={}", declared as u8),
    ];
    if declared {
        for cfg in [
            "culprix_provide",
            "culprix_core_error",
            "culprix_oldest_rust",
        ] {
            expected.push(format!("cargo:rustc-check-cfg=cfg({cfg})"));
        }
    }
    for (name, yes) in [("provide", provide), ("core_error", core_error)] {
        if yes {
            expected.push(format!("cargo:rustc-cfg=culprix_{name}"));
        }
        expected.push(format!("cargo:{name}={}", yes as u8));
    }
    let rest: Vec<&str> = output
        .lines()
        .filter(|l| !l.starts_with(rerun) && !l.starts_with("cargo:rerun-if-env-changed="))
        .collect();
    assert_eq!(
        rest, expected,
        "what the build script told cargo:\n{output}"
    );
}
