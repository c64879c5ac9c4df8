//! `#[derive(Error)]` for your own error types.
//!
//! The derive writes the implementations a hand-written error type would have: `Display` from an
//! `#[error("...")]` attribute, `std::error::Error` with a `source` method for a field marked
//! `#[source]` or `#[from]` (or simply named `source`), `From` for a `#[from]` field, and a
//! `provide` method that offers a `#[backtrace]` field. Fields can be named right inside the
//! format string: `{name}`, `{0}`, `{code:?}`. `#[error(transparent)]` forwards both the message
//! and the source to the one field of a wrapper. Nothing of culprix appears in your public API:
//! the generated code is what you would have written by hand.
//!
//! ```
//! use std::error::Error as _;
//! use std::io;
//!
//! #[derive(Debug, culprix::Error)]
//! #[error("could not read the settings")]
//! struct SettingsError {
//!     #[from]
//!     source: io::Error,
//! }
//!
//! fn read_settings() -> io::Result<String> {
//!     Err(io::Error::new(io::ErrorKind::NotFound, "settings.toml is missing"))
//! }
//!
//! fn load() -> Result<String, SettingsError> {
//!     let text = read_settings()?; // `#[from]` made the conversion for `?`
//!     Ok(text)
//! }
//!
//! let err = load().unwrap_err();
//! assert_eq!(err.to_string(), "could not read the settings");
//! let source = err.source().expect("the io::Error is the source");
//! assert_eq!(source.to_string(), "settings.toml is missing");
//! println!("{err}: {source}");
//! ```
//!
//! Providing backtraces (`#[backtrace]`) relies on the compiler's error member-access feature
//! (`error_generic_member_access`); culprix detects it at build time, and a crate that uses
//! `#[backtrace]` enables the feature itself.

#![cfg_attr(culprix_provide, feature(error_generic_member_access))]
#![warn(missing_docs)]

pub use culprix_derive::Error;

/// What the derive's generated code calls. Not part of the public API: names and signatures here
/// may change in any release.
#[doc(hidden)]
pub mod __private {
    use std::error::Error;
    use std::fmt::Display;
    use std::path::{self, Path, PathBuf};

    /// Views a source field as a `dyn Error` trait object.
    ///
    /// Implemented for every sized error type and for the unsized `dyn Error` objects with any
    /// combination of `Send` and `Sync`. Boxed trait objects do not implement `Error`
    /// themselves, so for them method lookup dereferences the box and lands on the object impl.
    ///
    /// The object's lifetime `'a` is left to the caller: a `source` method needs
    /// `dyn Error + 'static` and gets it for a field whose type is `'static`, while a
    /// transparent wrapper over a type parameter `E: Error` (not necessarily `'static`) only
    /// passes the object on to `Error::source`, which any lifetime serves.
    pub trait AsDynError<'a>: sealed::DynError<'a> {
        /// The value as a trait object, borrowed from `self`.
        fn as_dyn_error(&self) -> &(dyn Error + 'a);
    }

    impl<'a, T: Error + 'a> AsDynError<'a> for T {
        #[inline]
        fn as_dyn_error(&self) -> &(dyn Error + 'a) {
            self
        }
    }

    impl<'a> AsDynError<'a> for dyn Error + 'a {
        #[inline]
        fn as_dyn_error(&self) -> &(dyn Error + 'a) {
            self
        }
    }

    impl<'a> AsDynError<'a> for dyn Error + Send + 'a {
        #[inline]
        fn as_dyn_error(&self) -> &(dyn Error + 'a) {
            self
        }
    }

    impl<'a> AsDynError<'a> for dyn Error + Sync + 'a {
        #[inline]
        fn as_dyn_error(&self) -> &(dyn Error + 'a) {
            self
        }
    }

    impl<'a> AsDynError<'a> for dyn Error + Send + Sync + 'a {
        #[inline]
        fn as_dyn_error(&self) -> &(dyn Error + 'a) {
            self
        }
    }

    /// Turns a field into something `{}` can format: paths as `Path::display` shows them,
    /// everything else through its own `Display`.
    ///
    /// Generated code calls `field.as_display()` where `field: &T` is bound by a pattern. Lookup
    /// first tries `T` itself (the `Path` and `PathBuf` impls), then `&T` (the blanket impl for
    /// references to `Display` types), then dereferences, so `&Path`, `Box<Path>` and
    /// `Cow<Path>` reach the `Path` impl.
    pub trait AsDisplay<'a>: sealed::Display {
        /// What the field is formatted as.
        type Target: Display;

        /// The displayable view of the field.
        fn as_display(&'a self) -> Self::Target;
    }

    impl<'a, T: Display + ?Sized + 'a> AsDisplay<'a> for &T {
        type Target = &'a T;

        #[inline]
        fn as_display(&'a self) -> &'a T {
            self
        }
    }

    impl<'a> AsDisplay<'a> for Path {
        type Target = path::Display<'a>;

        #[inline]
        fn as_display(&'a self) -> path::Display<'a> {
            self.display()
        }
    }

    impl<'a> AsDisplay<'a> for PathBuf {
        type Target = path::Display<'a>;

        #[inline]
        fn as_display(&'a self) -> path::Display<'a> {
            self.display()
        }
    }

    /// Passes a `provide` request on to a source field, so that what the source offers (its
    /// backtrace among others) reaches the caller.
    #[cfg(culprix_provide)]
    pub trait CulprixProvide: sealed::Provide {
        /// Forwards `request` to this error's `provide`.
        fn culprix_provide<'a>(&'a self, request: &mut std::error::Request<'a>);
    }

    // `?Sized` covers the `dyn Error` objects as well; a boxed object reaches them by deref.
    #[cfg(culprix_provide)]
    impl<T: Error + ?Sized> CulprixProvide for T {
        #[inline]
        fn culprix_provide<'a>(&'a self, request: &mut std::error::Request<'a>) {
            self.provide(request);
        }
    }

    mod sealed {
        use super::{Path, PathBuf};
        use std::error::Error;
        use std::fmt;

        pub trait DynError<'a> {}
        impl<'a, T: Error + 'a> DynError<'a> for T {}
        impl<'a> DynError<'a> for dyn Error + 'a {}
        impl<'a> DynError<'a> for dyn Error + Send + 'a {}
        impl<'a> DynError<'a> for dyn Error + Sync + 'a {}
        impl<'a> DynError<'a> for dyn Error + Send + Sync + 'a {}

        pub trait Display {}
        impl<T: fmt::Display + ?Sized> Display for &T {}
        impl Display for Path {}
        impl Display for PathBuf {}

        #[cfg(culprix_provide)]
        pub trait Provide {}
        #[cfg(culprix_provide)]
        impl<T: Error + ?Sized> Provide for T {}
    }
}
