//! Compiling the C++ core into one static archive, shared by the build scripts of the derive
//! (derive/build.rs) and of the expand tool (derive/tools/build.rs), each of which includes this
//! file with `#[path = "..."] mod cpp;`.
//!
//! The compiler is `$CXX` (default `c++`); it must speak C++17. `$CXXFLAGS` are appended to the
//! flags, `$AR` (default `ar`) builds the archive, and the optimisation level follows cargo's
//! `OPT_LEVEL`. The units compile in parallel (`NUM_JOBS`, default 4).

use std::env;
use std::fs;
use std::path::{Path, PathBuf};
use std::process::{Child, Command, Stdio};

/// What to compile and how to name it.
pub struct Archive<'a> {
    /// Names the crate in error messages ("culprix-derive").
    pub crate_name: &'a str,
    /// The archive is `lib<lib_name>.a` in `OUT_DIR`.
    pub lib_name: &'a str,
    /// The derive/ directory: `dirs` are relative to it and this file lives in it.
    pub root: PathBuf,
    /// Every `.cpp` directly inside these directories is compiled (except the `skip` names);
    /// every `.cpp` and `.hpp` in them is watched for changes.
    pub dirs: &'a [&'a str],
    /// File names left out of the archive.
    pub skip: &'a [&'a str],
    /// With two or more jobs: the sources (relative to `root`, as "src/fmt.cpp") of the first
    /// unity unit, chosen by measured compile time; every other source goes to the second.
    /// Empty: the sources are spread by size.
    pub first_unit: &'a [&'a str],
}

/// Compiles the sources, archives them and tells cargo to link the archive and the platform's
/// C++ runtime. Any failure stops the build with a message that names the cause.
pub fn build(archive: &Archive) {
    let name = archive.crate_name;
    let out_dir = PathBuf::from(env::var_os("OUT_DIR").expect("OUT_DIR"));
    let cxx = env::var("CXX").unwrap_or_else(|_| "c++".to_string());
    println!("cargo:rerun-if-env-changed=CXX");
    println!("cargo:rerun-if-env-changed=CXXFLAGS");
    println!("cargo:rerun-if-changed=build.rs");
    println!(
        "cargo:rerun-if-changed={}",
        archive.root.join("build_cpp.rs").display()
    );

    let mut sources = Vec::new();
    for dir in archive.dirs {
        let dir = archive.root.join(dir);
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
            let file = path.file_name().and_then(|n| n.to_str()).unwrap_or("");
            if ext == "cpp" && !archive.skip.contains(&file) {
                sources.push(path);
            }
        }
    }

    let opt = match env::var("OPT_LEVEL").as_deref() {
        // Chosen by measurement (bench/): users pay the compile on every clean build, while the
        // core is a small part of a derive's expansion time (most of it is the compiler's). With
        // g++ 12, -Og compiles the core about 30% faster than -O1 and faster than -O0 (which
        // emits far more code), and runs it about 40% slower than -O1; -O2 compiles about 40%
        // slower than -O1 and runs it only about 15% faster. Dev builds get -Og, release -O1.
        Ok("0") => "-Og",
        Ok("s") | Ok("z") => "-Os",
        _ => "-O1",
    };
    let mut flags: Vec<String> = vec![
        "-std=c++17".into(),
        opt.into(),
        "-fPIC".into(),
        "-fvisibility=hidden".into(),
        "-DNDEBUG".into(),
        "-w".into(),
    ];
    if let Ok(extra) = env::var("CXXFLAGS") {
        flags.extend(extra.split_whitespace().map(String::from));
    }

    check_compiler(name, &cxx, &flags, &out_dir);

    let jobs = env::var("NUM_JOBS")
        .ok()
        .and_then(|j| j.parse::<usize>().ok())
        .unwrap_or(4)
        .max(1);

    // A unity build: the sources are spread by size over as many generated units as there are
    // jobs (at most two), each unit #including its share. Every standard header is then parsed
    // once per unit instead of once per source, and the templates the sources share are
    // instantiated once per unit. Sources must not define the same internal name.
    let units = jobs.min(2);
    // Sizes are a poor guide to compile time (a short source can instantiate much); a measured
    // split, where given, balances the two units.
    let in_first = |path: &Path| {
        archive
            .first_unit
            .iter()
            .any(|f| path == archive.root.join(f).as_path())
    };
    if units == 2 && !archive.first_unit.is_empty() && sources.len() > units {
        let mut texts = [String::new(), String::new()];
        for path in &sources {
            let unit = if in_first(path) { 0 } else { 1 };
            texts[unit].push_str(&format!("#include \"{}\"\n", path.display()));
        }
        sources = Vec::new();
        for (i, text) in texts.iter().enumerate() {
            let unit = out_dir.join(format!("unity{i}.cpp"));
            fs::write(&unit, text)
                .unwrap_or_else(|e| panic!("{name}: cannot write {}: {e}", unit.display()));
            sources.push(unit);
        }
    } else if sources.len() > units {
        let mut by_size: Vec<(u64, PathBuf)> = sources
            .iter()
            .map(|s| (fs::metadata(s).map(|m| m.len()).unwrap_or(0), s.clone()))
            .collect();
        by_size.sort_by(|a, b| b.0.cmp(&a.0).then_with(|| a.1.cmp(&b.1)));
        let mut groups: Vec<(u64, String)> = vec![(0, String::new()); units];
        for (size, path) in by_size {
            let group = groups.iter_mut().min_by_key(|g| g.0).expect("at least one unit");
            group.0 += size;
            group.1.push_str(&format!("#include \"{}\"\n", path.display()));
        }
        sources = Vec::new();
        for (i, (_, text)) in groups.iter().enumerate() {
            let unit = out_dir.join(format!("unity{i}.cpp"));
            fs::write(&unit, text)
                .unwrap_or_else(|e| panic!("{name}: cannot write {}: {e}", unit.display()));
            sources.push(unit);
        }
    }
    let mut objects = Vec::new();
    let mut running: Vec<(Child, PathBuf)> = Vec::new();
    for src in &sources {
        let stem = src.file_stem().and_then(|s| s.to_str()).unwrap_or("unit");
        let dir = src
            .parent()
            .and_then(|p| p.file_name())
            .and_then(|s| s.to_str())
            .unwrap_or("");
        let obj = out_dir.join(format!("{dir}_{stem}.o"));
        if running.len() >= jobs {
            let (child, path) = running.remove(0);
            wait(name, child, &path);
        }
        let child = Command::new(&cxx)
            .args(&flags)
            .arg("-c")
            .arg(src)
            .arg("-o")
            .arg(&obj)
            .stdin(Stdio::null())
            .spawn()
            .unwrap_or_else(|e| no_compiler(name, &cxx, &e.to_string()));
        running.push((child, src.clone()));
        objects.push(obj);
    }
    for (child, path) in running {
        wait(name, child, &path);
    }

    let lib = out_dir.join(format!("lib{}.a", archive.lib_name));
    let _ = fs::remove_file(&lib);
    let ar = env::var("AR").unwrap_or_else(|_| "ar".to_string());
    println!("cargo:rerun-if-env-changed=AR");
    let status = Command::new(&ar)
        .arg("crs")
        .arg(&lib)
        .args(&objects)
        .status()
        .unwrap_or_else(|e| panic!("{name}: cannot run the archiver `{ar}`: {e}"));
    assert!(
        status.success(),
        "{name}: `{ar}` failed to build {}",
        lib.display()
    );

    println!("cargo:rustc-link-search=native={}", out_dir.display());
    println!("cargo:rustc-link-lib=static={}", archive.lib_name);
    let runtime = match env::var("CARGO_CFG_TARGET_OS").as_deref() {
        Ok("macos") | Ok("ios") | Ok("freebsd") | Ok("openbsd") => "c++",
        _ => "stdc++",
    };
    println!("cargo:rustc-link-lib=dylib={runtime}");
}

fn wait(name: &str, child: Child, src: &Path) {
    let out = child
        .wait_with_output()
        .expect("waiting for the C++ compiler");
    if !out.status.success() {
        panic!("{name}: the C++ compiler failed on {}", src.display());
    }
}

fn no_compiler(name: &str, cxx: &str, why: &str) -> ! {
    panic!(
        "{name} needs a C++17 compiler (g++ 12 and clang 14 are tested) to build its core, \
         but `{cxx}` could not be run: {why}. Install one, or point the CXX environment variable \
         at it."
    );
}

// A missing compiler, or one without C++17, stops the build here with a message that says so.
fn check_compiler(name: &str, cxx: &str, flags: &[String], out_dir: &Path) {
    let probe = out_dir.join("culprix_cxx_probe.cpp");
    fs::write(
        &probe,
        "#if __cplusplus < 201703L\n#error C++17 required\n#endif\nint culprix_probe;\n",
    )
    .expect("writing the compiler probe");
    let out = Command::new(cxx)
        .args(flags)
        .arg("-fsyntax-only")
        .arg(&probe)
        .stdin(Stdio::null())
        .output()
        .unwrap_or_else(|e| no_compiler(name, cxx, &e.to_string()));
    if !out.status.success() {
        panic!(
            "{name} needs a C++17 compiler (g++ 12 and clang 14 are tested); `{cxx}` does \
             not accept -std=c++17:\n{}",
            String::from_utf8_lossy(&out.stderr)
        );
    }
}
