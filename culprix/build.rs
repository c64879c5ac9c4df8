//! Passes on what the derive's build script found out about the compiler (`links` metadata), so
//! that this crate and the code the derive generates always agree:
//!
//! - `cfg(culprix_provide)` when the compiler accepts the error member-access feature; the crate
//!   then enables it and offers the `CulprixProvide` forwarding trait that generated `provide`
//!   methods use;
//! - `cfg(culprix_core_error)` when the error trait is `core::error::Error` (Rust 1.81 on); the
//!   runtime's traits then use it, as generated code does, and the crate needs no std for it.
//!
//! `cfg(culprix_oldest_rust)` is only declared here: .ci/run sets it (in RUSTFLAGS) when it tests
//! with the oldest supported Rust, and the tests written for newer compilers leave themselves out.
//! The cfgs are declared (`rustc-check-cfg`) only where the derive's build script found a cargo
//! that takes the declaration (DEP_CULPRIX_DERIVE_CHECK_CFG): an older one warns about it.
//!
//! Written as one print of fixed text: a loop over the two variables cost rustc a sixth more
//! than an empty build script does (callgrind: 162M instructions with the linker, 136M now,
//! 119M for `fn main() {}`).

fn main() {
    print!(
        "cargo:rerun-if-changed=build.rs\n\
         cargo:rerun-if-env-changed=DEP_CULPRIX_DERIVE_CHECK_CFG\n\
         cargo:rerun-if-env-changed=DEP_CULPRIX_DERIVE_PROVIDE\n\
         cargo:rerun-if-env-changed=DEP_CULPRIX_DERIVE_CORE_ERROR\n{}{}{}",
        if set("DEP_CULPRIX_DERIVE_CHECK_CFG") {
            "cargo:rustc-check-cfg=cfg(culprix_provide)\n\
             cargo:rustc-check-cfg=cfg(culprix_core_error)\n\
             cargo:rustc-check-cfg=cfg(culprix_oldest_rust)\n"
        } else {
            ""
        },
        if set("DEP_CULPRIX_DERIVE_PROVIDE") {
            "cargo:rustc-cfg=culprix_provide\n"
        } else {
            ""
        },
        if set("DEP_CULPRIX_DERIVE_CORE_ERROR") {
            "cargo:rustc-cfg=culprix_core_error\n"
        } else {
            ""
        },
    );
}

// Whether the derive's build script set the variable to 1.
fn set(var: &str) -> bool {
    match std::env::var_os(var) {
        Some(value) => value == "1",
        None => false,
    }
}
