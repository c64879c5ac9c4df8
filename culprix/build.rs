//! Builds the crate with `cfg(culprix_provide)` when the compiler accepts the error member-access
//! feature; the crate then enables it and offers the `CulprixProvide` forwarding trait that
//! generated `provide` methods use. The derive's build script probes the compiler and passes its
//! answer on (`links` metadata), so the derive and this crate always agree.

fn main() {
    println!("cargo:rerun-if-changed=build.rs");
    println!("cargo:rerun-if-env-changed=DEP_CULPRIX_DERIVE_PROVIDE");
    println!("cargo:rustc-check-cfg=cfg(culprix_provide)");
    if std::env::var("DEP_CULPRIX_DERIVE_PROVIDE").as_deref() == Ok("1") {
        println!("cargo:rustc-cfg=culprix_provide");
    }
}
