//! Passes on what the derive's build script found out about the compiler (`links` metadata), so
//! that this crate and the code the derive generates always agree:
//!
//! - `cfg(culprix_provide)` when the compiler accepts the error member-access feature; the crate
//!   then enables it and offers what generated `provide` methods use: the `provide!` macro that
//!   writes the method, the `CulprixProvide` forwarding trait and `provide_ref`;
//! - `cfg(culprix_core_error)` when the error trait is `core::error::Error` (Rust 1.81 on); the
//!   runtime's traits then use it, as generated code does, and the crate needs no std for it.

fn main() {
    println!("cargo:rerun-if-changed=build.rs");
    for (cfg, var) in [
        ("culprix_provide", "DEP_CULPRIX_DERIVE_PROVIDE"),
        ("culprix_core_error", "DEP_CULPRIX_DERIVE_CORE_ERROR"),
    ] {
        println!("cargo:rustc-check-cfg=cfg({cfg})");
        println!("cargo:rerun-if-env-changed={var}");
        if std::env::var_os(var).as_deref() == Some("1".as_ref()) {
            println!("cargo:rustc-cfg={cfg}");
        }
    }
}
