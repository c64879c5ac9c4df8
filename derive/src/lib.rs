//! The derive macro behind culprix. The guide is
//! [culprix's documentation](https://docs.rs/culprix): the attributes (`#[error("...")]`,
//! `#[error(transparent)]`, `#[source]`, `#[from]`, `#[backtrace]`, and `#[culprix(crate = ...)]`
//! for culprix under another name), the placeholders and what the derive writes for them, each
//! with a runnable example.
//!
//! Depend on the `culprix` crate, not on this one, and write `#[derive(culprix::Error)]`: the
//! code the derive generates names items of `culprix`.
//!
//! This crate only registers the derive and hands the item's tokens to its core, written in C++
//! (standard library only), which the build script compiles with the host's C++17 compiler:
//! `CXX_<target>`, `HOST_CXX` or `CXX` (`CXXFLAGS` and `AR` likewise), else `clang++` or `c++`,
//! and `cl.exe` or `clang-cl` with MSVC. The build script also asks the compiler two things:
//! whether it accepts the `error_generic_member_access` feature (only then does the derive write
//! `provide` methods), and whether it has `core::error::Error` (Rust 1.81 on; the derive then
//! names the error trait there, so that `no_std` crates can derive).

mod bridge;

use proc_macro::TokenStream;

/// Derives `std::error::Error`, `core::fmt::Display` and `From` for a struct or enum. See
/// [culprix's documentation](https://docs.rs/culprix) for the attributes it reads.
#[proc_macro_derive(Error, attributes(backtrace, culprix, error, from, source))]
pub fn derive_error(input: TokenStream) -> TokenStream {
    bridge::expand(input)
}
