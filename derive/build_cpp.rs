//! Compiling the C++ core into one static archive, shared by the build scripts of the derive
//! (derive/build.rs) and of the expand tool (derive/tools/build.rs), each of which includes this
//! file with `#[path = "..."] mod cpp;`.
//!
//! The compiler is `$CXX`; without it, `clang++` where one runs (it compiles the core in about
//! two thirds of g++'s time), else `c++`. It must speak C++17. `$CXXFLAGS` are appended to the
//! flags, `$AR` (default `ar`) builds the archive, and the optimisation level follows cargo's
//! `OPT_LEVEL`. With two or more jobs (`NUM_JOBS`) the two unity units compile in parallel.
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
    /// The archive is `lib<lib_name>.a` in `OUT_DIR`.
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

fn watch(cargo: &mut String, path: &str) {
    cargo.push_str("cargo:rerun-if-changed=");
    cargo.push_str(path);
    cargo.push('\n');
}

/// Compiles the sources, archives them and tells cargo to link the archive and the platform's
/// C++ runtime. Any failure stops the build with a message that names the cause.
pub fn build(archive: &Archive) {
    let name = archive.crate_name;
    let out_dir = env::var("OUT_DIR").expect("OUT_DIR");
    let root = archive.root.to_string_lossy().into_owned();
    // What cargo is told, printed at once at the end.
    let mut cargo = String::from(
        "cargo:rerun-if-env-changed=CXX\ncargo:rerun-if-env-changed=CXXFLAGS\n\
         cargo:rerun-if-env-changed=AR\ncargo:rerun-if-changed=build.rs\n",
    );
    for path in archive.watch {
        let full = archive.root.join(path);
        match fs::read_dir(&full) {
            // A directory: its C++ files (a new one takes an edit of sources.rs, or of a file
            // that includes it, both watched). The Rust sources beside them do not count.
            Ok(entries) => {
                for entry in entries.flatten() {
                    let file = entry.path().to_string_lossy().into_owned();
                    if file.ends_with(".cpp") || file.ends_with(".hpp") {
                        watch(&mut cargo, &file);
                    }
                }
            }
            Err(_) => watch(&mut cargo, &full.to_string_lossy()),
        }
    }

    let opt = match env::var("OPT_LEVEL").as_deref() {
        // Chosen by measurement (bench/). Users pay this compile on every clean build, and the
        // build dependencies of cargo's dev and release profiles alike get OPT_LEVEL 0 unless
        // the user asks otherwise. -O0 compiles the core fastest (g++'s -Og takes about 30%
        // longer, -O1 about twice as long) and runs it about a third as fast as -O1, which
        // costs a derive a fraction of a millisecond. Asked to optimise: -O1; -O2 compiles far
        // longer for little more.
        Ok("0") => "-O0",
        Ok("s") | Ok("z") => "-Os",
        _ => "-O1",
    };
    let mut flags: Vec<String> = Vec::new();
    for flag in [
        "-std=c++17",
        opt,
        "-fPIC",
        "-fvisibility=hidden",
        "-DNDEBUG",
        "-w",
        "-pipe",
    ] {
        flags.push(String::from(flag));
    }
    if let Ok(extra) = env::var("CXXFLAGS") {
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
    let mut units: Vec<String> = Vec::new();
    for (i, text) in texts.iter().enumerate() {
        if text.is_empty() {
            continue;
        }
        let unit = out_dir.clone() + if i == 0 { "/unity0.cpp" } else { "/unity1.cpp" };
        if let Err(e) = fs::write(&unit, text) {
            panic!("{name}: cannot write {unit}: {e}");
        }
        units.push(unit);
    }

    let chosen = env::var("CXX").ok();
    let mut cxx = match &chosen {
        Some(cxx) => cxx.clone(),
        None => String::from("clang++"),
    };
    let mut ok = compile(&cxx, &flags, &units, parallel);
    if ok != Some(true) && chosen.is_none() {
        // No clang++ here, or one that cannot build here (without the C++ headers it looks for,
        // say): the system's compiler has the last word.
        cxx = String::from("c++");
        ok = compile(&cxx, &flags, &units, parallel);
    }
    match ok {
        None => no_compiler(name, &cxx),
        Some(false) => failed(name, &cxx, &flags, &out_dir),
        Some(true) => {}
    }

    let lib = out_dir.clone() + "/lib" + archive.lib_name + ".a";
    let _ = fs::remove_file(&lib);
    let ar = env::var("AR").unwrap_or_else(|_| String::from("ar"));
    let mut cmd = Command::new(&ar);
    cmd.arg("crs").arg(&lib);
    for unit in &units {
        cmd.arg(object(unit));
    }
    match cmd.status() {
        Ok(status) if status.success() => {}
        Ok(_) => panic!("{name}: `{ar}` failed to build {lib}"),
        Err(e) => panic!("{name}: cannot run the archiver `{ar}`: {e}"),
    }

    cargo.push_str("cargo:rustc-link-search=native=");
    cargo.push_str(&out_dir);
    cargo.push_str("\ncargo:rustc-link-lib=static=");
    cargo.push_str(archive.lib_name);
    let runtime = match env::var("CARGO_CFG_TARGET_OS").as_deref() {
        Ok("macos") | Ok("ios") | Ok("freebsd") | Ok("openbsd") => "c++",
        _ => "stdc++",
    };
    cargo.push_str("\ncargo:rustc-link-lib=dylib=");
    cargo.push_str(runtime);
    cargo.push('\n');
    print!("{cargo}");
}

// unity0.cpp -> unity0.o
fn object(unit: &str) -> String {
    String::from(&unit[..unit.len() - 3]) + "o"
}

// Compiles every unit (all at once when `parallel`): Some(all succeeded), or None when the
// compiler cannot be run at all.
fn compile(cxx: &str, flags: &[String], units: &[String], parallel: bool) -> Option<bool> {
    let mut running: Vec<Child> = Vec::new();
    let mut ok = true;
    for unit in units {
        let mut cmd = Command::new(cxx);
        for flag in flags {
            cmd.arg(flag);
        }
        cmd.arg("-c").arg(unit).arg("-o").arg(object(unit));
        match cmd.stdin(Stdio::null()).spawn() {
            Ok(child) => running.push(child),
            Err(_) => return None,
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
    for mut child in running.drain(..) {
        ok &= matches!(child.wait(), Ok(status) if status.success());
    }
    ok
}

fn no_compiler(name: &str, cxx: &str) -> ! {
    panic!(
        "{name} needs a C++17 compiler (g++ 12 and clang 14 are tested) to build its core, \
         but `{cxx}` could not be run. Install one, or point the CXX environment variable at it."
    );
}

// A failed compile: a compiler that does not speak C++17 is told apart from an error in a
// source, so that the message says what to install.
fn failed(name: &str, cxx: &str, flags: &[String], out_dir: &str) -> ! {
    let probe = String::from(out_dir) + "/culprix_cxx_probe.cpp";
    let _ = fs::write(
        &probe,
        "#if __cplusplus < 201703L\n#error C++17 required\n#endif\nint culprix_probe;\n",
    );
    let mut cmd = Command::new(cxx);
    for flag in flags {
        cmd.arg(flag);
    }
    if let Ok(out) = cmd
        .arg("-fsyntax-only")
        .arg(&probe)
        .stdin(Stdio::null())
        .output()
    {
        if !out.status.success() {
            panic!(
                "{name} needs a C++17 compiler (g++ 12 and clang 14 are tested); `{cxx}` does \
                 not accept -std=c++17:\n{}",
                String::from_utf8_lossy(&out.stderr)
            );
        }
    }
    panic!("{name}: the C++ compiler `{cxx}` failed on the core (its messages are above)");
}
