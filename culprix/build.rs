//! Passes on what the derive's build script found out about the compiler (`links` metadata), so
//! that this crate and the code the derive generates always agree:
//!
//! - `cfg(culprix_provide)` when the compiler accepts the error member-access feature; the crate
//!   then enables it and offers what generated `provide` methods use: the `provide!` macro that
//!   writes the method, the `CulprixProvide` forwarding trait and `provide_ref`;
//! - `cfg(culprix_core_error)` when the error trait is `core::error::Error` (Rust 1.81 on); the
//!   runtime's traits then use it, as generated code does, and the crate needs no std for it.
//!
//! `cfg(culprix_oldest_rust)` is only declared here: .ci/run sets it (in RUSTFLAGS) when it tests
//! with the oldest supported Rust, and the tests written for newer compilers leave themselves out.
//! The cfgs are declared (`rustc-check-cfg`) only where the derive's build script found a cargo
//! that takes the declaration (DEP_CULPRIX_DERIVE_CHECK_CFG): an older one warns about it.

fn main() {
    println!("cargo:rerun-if-changed=build.rs");
    println!("cargo:rerun-if-env-changed=DEP_CULPRIX_DERIVE_CHECK_CFG");
    let declare = set("DEP_CULPRIX_DERIVE_CHECK_CFG");
    if declare {
        println!("cargo:rustc-check-cfg=cfg(culprix_oldest_rust)");
    }
    for (cfg, var) in [
        ("culprix_provide", "DEP_CULPRIX_DERIVE_PROVIDE"),
        ("culprix_core_error", "DEP_CULPRIX_DERIVE_CORE_ERROR"),
    ] {
        if declare {
            println!("cargo:rustc-check-cfg=cfg({cfg})");
        }
        println!("cargo:rerun-if-env-changed={var}");
        if set(var) {
            println!("cargo:rustc-cfg={cfg}");
        }
    }
}

// Whether the derive's build script set the variable to 1.
fn set(var: &str) -> bool {
    std::env::var_os(var).as_deref() == Some("1".as_ref())
}
