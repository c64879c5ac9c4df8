//! A framework crate that gives its users the derive, so that they need not depend on culprix
//! themselves. The derive is told where the runtime is with `#[culprix(crate = facade::culprix)]`.

pub use culprix::Error;

#[doc(hidden)]
pub use culprix;

/// Declares a unit error type with a fixed message, derived from the facade's own crate.
#[macro_export]
macro_rules! unit_error {
    ($(#[$attr:meta])* $vis:vis $name:ident, $message:literal) => {
        $(#[$attr])*
        #[derive($crate::Error, Debug)]
        #[culprix(crate = $crate::culprix)]
        #[error($message)]
        $vis struct $name;
    };
}

/// Reports an error with its causes, one per line: what the framework does with its users'
/// errors.
#[must_use]
pub fn report(err: &(dyn std::error::Error + 'static)) -> String {
    let mut out = err.to_string();
    let mut cause = err.source();
    while let Some(e) = cause {
        out.push_str("\n  caused by: ");
        out.push_str(&e.to_string());
        cause = e.source();
    }
    out
}
