//! Builds the crate with `cfg(culprix_provide)` when the compiler accepts the error member-access
//! feature; the crate then enables it and offers the `CulprixProvide` forwarding trait that
//! generated `provide` methods use.

#[path = "../derive/build_probe.rs"]
mod probe;

fn main() {
    println!("cargo:rerun-if-changed=build.rs");
    println!("cargo:rerun-if-changed=../derive/build_probe.rs");
    println!("cargo:rustc-check-cfg=cfg(culprix_provide)");
    if probe::compiles_probe() {
        println!("cargo:rustc-cfg=culprix_provide");
    }
}
