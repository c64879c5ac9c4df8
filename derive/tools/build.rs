//! Compiles the C++ core with the lexer and the tool's own C++ (the lists in ../sources.rs) into
//! one static archive linked into the binary.

#[path = "../build_cpp.rs"]
mod cpp;
#[path = "../build_probe.rs"]
mod probe;
#[path = "../sources.rs"]
mod sources;

fn main() {
    // By default the tool shows what the derive generates for the compiler that builds it: with
    // `provide` methods where that compiler accepts the error member-access feature, and the
    // error trait named in core where that compiler has it there.
    let mut probes = probe::start();
    let manifest = match std::env::var_os("CARGO_MANIFEST_DIR") {
        Some(manifest) => manifest,
        None => cpp::stop("culprix-expand: CARGO_MANIFEST_DIR is not set; build it with cargo"),
    };
    let mut root = std::path::PathBuf::from(manifest);
    root.pop();
    cpp::build(
        &cpp::Archive {
            crate_name: "culprix-expand",
            lib_name: "culprix_expand_core",
            root,
            watch: &[
                "src",
                "src/expand",
                "src/read",
                "syntax",
                "tools/expand_file.cpp",
                "build_cpp.rs",
                "build_probe.rs",
                "sources.rs",
            ],
            units: sources::DERIVE,
            skip: sources::TOOL_SKIP,
            extra: sources::TOOL_EXTRA,
        },
        &mut probes,
    );
    probes.finish().print(false);
}
