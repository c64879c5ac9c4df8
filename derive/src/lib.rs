//! The derive macro behind [culprix](https://docs.rs/culprix). Depend on the `culprix` crate and
//! write `#[derive(culprix::Error)]`; this crate only registers the derive and hands the item's
//! tokens to the C++ core that generates the implementations.

mod bridge;

use proc_macro::TokenStream;

/// Derives `std::error::Error`, `core::fmt::Display` and `From` for a struct or enum. See the
/// `culprix` crate for the attributes it reads.
#[proc_macro_derive(Error, attributes(backtrace, error, from, source))]
pub fn derive_error(input: TokenStream) -> TokenStream {
    bridge::expand(input)
}
