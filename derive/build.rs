//! Compiles the C++ core (src/*.cpp and syntax/*.cpp) into one static archive and links it with
//! the platform's C++ runtime. The compiler is `$CXX` (default `c++`); it must speak C++17. The
//! compile-and-archive steps live in build_cpp.rs, shared with the expand tool.

#[path = "build_cpp.rs"]
mod cpp;
#[path = "build_probe.rs"]
mod probe;

fn main() {
    // Generated `provide` methods need the error member-access feature: without it (stable
    // without the bootstrap switch) the derive leaves them out rather than emit code that
    // cannot compile.
    println!("cargo:rerun-if-changed=build_probe.rs");
    println!("cargo:rustc-check-cfg=cfg(culprix_provide)");
    // The probe compiles while the C++ core does.
    let probe = probe::start();
    let root = std::path::PathBuf::from(
        std::env::var_os("CARGO_MANIFEST_DIR").expect("CARGO_MANIFEST_DIR"),
    );
    cpp::build(&cpp::Archive {
        crate_name: "culprix-derive",
        lib_name: "culprix_core",
        root,
        dirs: &["src", "syntax"],
        // The lexer serves the tests, the fuzzer and the expand tool; the derive never lexes.
        skip: &["lex.cpp"],
        // Measured at -Og with g++ 12: the two units then take about as long as each other.
        first_unit: &[
            "syntax/parse.cpp",
            "syntax/literal.cpp",
            "src/fmt.cpp",
            "src/prop.cpp",
            "src/scan_expr.cpp",
            "src/valid.cpp",
        ],
    });
    let provide = probe.finish();
    if provide {
        println!("cargo:rustc-cfg=culprix_provide");
    }
    // The culprix crate reads this as DEP_CULPRIX_DERIVE_PROVIDE, so the two crates agree.
    println!("cargo:provide={}", u8::from(provide));
}
