//! Compiles the C++ core (derive/src and derive/syntax, by the lists in sources.rs) into one
//! static archive and links it with the platform's C++ runtime (build_cpp.rs, shared with the
//! expand tool), and tells the derive and the culprix crate what the compiler has: whether `provide` compiles
//! and whether the error trait is in core.

#[path = "build_cpp.rs"]
mod cpp;
#[path = "build_probe.rs"]
mod probe;
#[path = "sources.rs"]
mod sources;

fn main() {
    // Generated `provide` methods need the error member-access feature: without it (stable
    // without the bootstrap switch) the derive leaves them out rather than emit code that
    // cannot compile. The probe compiles while the C++ core does.
    let probe = probe::start();
    let root = std::path::PathBuf::from(
        std::env::var_os("CARGO_MANIFEST_DIR").expect("CARGO_MANIFEST_DIR"),
    );
    cpp::build(&cpp::Archive {
        crate_name: "culprix-derive",
        lib_name: "culprix_core",
        root,
        watch: &[
            "src",
            "src/expand",
            "src/read",
            "syntax",
            "build_cpp.rs",
            "build_probe.rs",
            "sources.rs",
        ],
        units: sources::DERIVE,
        skip: &[],
        extra: [&[], &[]],
    });
    // The culprix crate reads these as DEP_CULPRIX_DERIVE_PROVIDE and
    // DEP_CULPRIX_DERIVE_CORE_ERROR, so the two crates agree.
    let answers = probe.finish();
    println!("cargo:rustc-check-cfg=cfg(culprix_provide)");
    println!("cargo:rustc-check-cfg=cfg(culprix_core_error)");
    for (cfg, key, yes) in [
        ("culprix_provide", "provide", answers.provide),
        ("culprix_core_error", "core_error", answers.core_error),
    ] {
        if yes {
            println!("cargo:rustc-cfg={cfg}");
        }
        println!("cargo:{key}={}", u8::from(yes));
    }
}
