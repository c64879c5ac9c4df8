//! Compiles the C++ core (src/*.cpp and syntax/*.cpp) into one static archive and links it with
//! the platform's C++ runtime. The compiler is `$CXX` (default `c++`); it must speak C++20. The
//! compile-and-archive steps live in build_cpp.rs, shared with the expand tool.

#[path = "build_cpp.rs"]
mod cpp;

fn main() {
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
    });
}
