//! Passes on what the derive's build script found out about the compiler (`links` metadata), so
//! that this crate and the code the derive generates always agree:
//!
//! - `cfg(culprix_provide)` when the compiler accepts the error member-access feature; the crate
//!   then enables it and offers the `CulprixProvide` forwarding trait that generated `provide`
//!   methods use;
//! - `cfg(culprix_core_error)` when the error trait is `core::error::Error` (Rust 1.81 on); the
//!   runtime's traits then use it, as generated code does, and the crate needs no std for it.

fn main() {
    println!("cargo:rerun-if-changed=build.rs");
    println!("cargo:rustc-check-cfg=cfg(culprix_provide)");
    println!("cargo:rustc-check-cfg=cfg(culprix_core_error)");
    for (var, cfg) in [
        ("DEP_CULPRIX_DERIVE_PROVIDE", "culprix_provide"),
        ("DEP_CULPRIX_DERIVE_CORE_ERROR", "culprix_core_error"),
    ] {
        println!("cargo:rerun-if-env-changed={var}");
        if std::env::var(var).as_deref() == Ok("1") {
            println!("cargo:rustc-cfg={cfg}");
        }
    }
}
