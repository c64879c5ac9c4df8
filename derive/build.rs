//! Compiles the C++ core (derive/src and derive/syntax, by the lists in sources.rs) into one
//! static archive and links it with the platform's C++ runtime (build_cpp.rs, shared with the
//! expand tool), and tells the derive and the culprix crate what the compiler has: whether
//! `provide` compiles and whether the error trait is in core (build_probe.rs).

#[path = "build_cpp.rs"]
mod cpp;
#[path = "build_probe.rs"]
mod probe;
#[path = "sources.rs"]
mod sources;

fn main() {
    // Generated `provide` methods need the error member-access feature: without it (stable
    // without the bootstrap switch) the derive leaves them out rather than emit code that
    // cannot compile. The questions to the compiler run while the C++ core compiles.
    let mut probes = probe::start();
    let root = match std::env::var_os("CARGO_MANIFEST_DIR") {
        Some(root) => root,
        None => cpp::stop("culprix-derive: CARGO_MANIFEST_DIR is not set; build it with cargo"),
    };
    cpp::build(
        &cpp::Archive {
            crate_name: "culprix-derive",
            lib_name: "culprix_core",
            root: root.into(),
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
        },
        &mut probes,
    );
    probes.finish().print(true);
}
