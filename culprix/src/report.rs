//! `Report`: an error shown with its whole chain of causes.
//!
//! Every function here that is not generic is `#[inline]`, so that it is compiled in the
//! crates that format a report and not in culprix itself: a crate that only derives does not
//! pay for the report's code on its clean build.

#[cfg(culprix_core_error)]
use core::error::Error;
use core::fmt::{self, Write as _};
#[cfg(not(culprix_core_error))]
use std::error::Error;

#[cfg(all(culprix_provide, feature = "std", culprix_core_error))]
use core::error::request_ref;
#[cfg(all(culprix_provide, feature = "std"))]
use std::backtrace::{Backtrace, BacktraceStatus};
#[cfg(feature = "std")]
use std::boxed::Box;
#[cfg(all(culprix_provide, feature = "std", not(culprix_core_error)))]
use std::error::request_ref;

/// The most causes a report shows. A chain that goes on (a source that is its own source, or a
/// chain built in a loop) is cut there, and the report says so.
const MAX_CAUSES: usize = 100;

/// An error with its chain of causes, for people to read: what `main` returns, what a log line
/// or a message box shows.
///
/// A report wraps an error and formats it with every error below it, as [`Error::source`]
/// finds them:
///
/// - `{}` writes the error and its causes on one line, joined by `": "`:
///   `cannot load the index: cannot read block 7: disk on fire`.
/// - `{:#}` writes the error on its first line, then an empty line, `Caused by:` and the
///   causes, one per line indented by four spaces: numbered `0: `, `1: `, … when there are
///   several, unnumbered when there is one. The further lines of a cause's message are
///   indented to line up with its first.
/// - `{:?}` writes what `{:#}` writes, so that `fn main() -> Result<(), Report<E>>` shows the
///   block after the `Error: ` that the standard library puts before it (and exits with
///   status 1).
///
/// An error without causes is just its message, in every form. A chain is followed for at most
/// 100 causes; a longer one (or one that loops) ends with `... (stopped after 100 causes)`.
///
/// ```
/// use culprix::{Error, Report};
///
/// #[derive(Error, Debug)]
/// #[error("disk on fire")]
/// pub struct DiskOnFire;
///
/// #[derive(Error, Debug)]
/// #[error("cannot read block {block}")]
/// pub struct ReadError {
///     block: u64,
///     source: DiskOnFire,
/// }
///
/// #[derive(Error, Debug)]
/// pub enum IndexError {
///     #[error("cannot load the index")]
///     Load(#[from] ReadError),
///     #[error("the index is empty")]
///     Empty,
/// }
///
/// let err = IndexError::from(ReadError { block: 7, source: DiskOnFire });
/// let report = Report::new(err);
/// assert_eq!(
///     report.to_string(),
///     "cannot load the index: cannot read block 7: disk on fire"
/// );
/// assert_eq!(
///     format!("{report:#}"),
///     "cannot load the index\n\
///      \n\
///      Caused by:\n    \
///          0: cannot read block 7\n    \
///          1: disk on fire"
/// );
/// assert_eq!(format!("{report:?}"), format!("{report:#}"));
///
/// // One cause: not numbered.
/// let report = Report::new(ReadError { block: 7, source: DiskOnFire });
/// assert_eq!(
///     format!("{report:#}"),
///     "cannot read block 7\n\nCaused by:\n    disk on fire"
/// );
///
/// // No cause: the message alone.
/// let report = Report::new(IndexError::Empty);
/// assert_eq!(format!("{report:#}"), "the index is empty");
/// assert_eq!(report.to_string(), "the index is empty");
/// ```
///
/// # What a report holds
///
/// `Report<E>` holds any error type `E` ([`Report::new`], or `?` and [`From`]), and gives it
/// back with [`error`](Report::error) and [`into_inner`](Report::into_inner). With the `std`
/// feature it also holds a boxed error of any type: `Report::from(boxed)` makes a
/// `Report<dyn Error + Send + Sync>` of a `Box<dyn Error + Send + Sync>` (and the same for
/// `dyn Error`, `dyn Error + Send` and `dyn Error + Sync`). The type names the trait object,
/// not the box: a report of every error type `E` cannot also be one of `Box<dyn Error>`,
/// because Rust lets only the standard library rely on `Box<dyn Error>` not being an error
/// itself (it may become one), while a trait object is known to differ from every `E`.
///
/// ```
/// use culprix::Report;
/// use std::error::Error;
///
/// fn parse(text: &str) -> Result<u8, Box<dyn Error + Send + Sync>> {
///     Ok(text.parse()?)
/// }
///
/// fn run() -> Result<u8, Report<dyn Error + Send + Sync>> {
///     let value = parse("x")?; // the boxed error becomes a report
///     Ok(value)
/// }
///
/// let report = run().unwrap_err();
/// assert_eq!(report.to_string(), "invalid digit found in string");
/// let boxed: Box<dyn Error + Send + Sync> = report.into_inner();
/// assert!(boxed.is::<std::num::ParseIntError>());
/// ```
///
/// # Backtraces
///
/// On a compiler that offers `Error::provide` (a nightly one, or stable with
/// `RUSTC_BOOTSTRAP=1`) and with the `std` feature, `{:#}` and `{:?}` end with an empty line,
/// `Backtrace:` and a backtrace that an error of the chain provides, the deepest one if several
/// do. The derive's errors provide their backtrace fields. Only a captured backtrace is
/// shown: `Backtrace::capture()` (which the derive's `From` conversions call) records the stack
/// only when the environment variable `RUST_LIB_BACKTRACE`, or else `RUST_BACKTRACE`, is set
/// and not `0`; `Backtrace::force_capture()` always does.
pub struct Report<E: ?Sized + Reportable> {
    error: E::Inner,
}

/// The errors a [`Report`] can hold: every type that implements the error trait, and with the
/// `std` feature the trait objects `dyn Error`, `dyn Error + Send`, `dyn Error + Sync` and
/// `dyn Error + Send + Sync`, which a report holds boxed.
///
/// This trait is sealed: the implementations here are all there are.
pub trait Reportable: sealed::Sealed {
    /// What a report of this type holds: the error itself, or for a trait object its box.
    type Inner;

    // Associated functions, not methods: a method here would be a candidate wherever a user
    // imports the trait, beside the derive's `as_dyn_error` and the user's own methods.

    /// The error in what a report holds.
    #[doc(hidden)]
    fn error_in(inner: &Self::Inner) -> &Self;

    /// The error as a trait object, whose sources the report follows.
    #[doc(hidden)]
    fn dyn_error(error: &Self) -> &(dyn Error + '_);
}

impl<E: Error> Reportable for E {
    type Inner = E;

    fn error_in(inner: &E) -> &E {
        inner
    }

    fn dyn_error(error: &E) -> &(dyn Error + '_) {
        error
    }
}

// Trait objects are unsized, so these never overlap the implementation above.
macro_rules! boxed_reportable {
    ($($object:ty),*) => {$(
        #[cfg(feature = "std")]
        impl Reportable for $object {
            type Inner = Box<Self>;

            #[inline]
            fn error_in(inner: &Box<Self>) -> &Self {
                &**inner
            }

            #[inline]
            fn dyn_error(error: &Self) -> &(dyn Error + '_) {
                error
            }
        }

        #[cfg(feature = "std")]
        impl sealed::Sealed for $object {}

        #[cfg(feature = "std")]
        impl From<Box<$object>> for Report<$object> {
            #[inline]
            fn from(error: Box<$object>) -> Self {
                Report { error }
            }
        }
    )*};
}

boxed_reportable!(
    dyn Error + 'static,
    dyn Error + Send + 'static,
    dyn Error + Sync + 'static,
    dyn Error + Send + Sync + 'static
);

mod sealed {
    use super::Error;

    pub trait Sealed {}
    impl<E: Error> Sealed for E {}
}

impl<E: Error> Report<E> {
    /// A report of `error`.
    pub fn new(error: E) -> Self {
        Report { error }
    }
}

impl<E: ?Sized + Reportable> Report<E> {
    /// The error the report is about.
    pub fn error(&self) -> &E {
        E::error_in(&self.error)
    }

    /// What the report holds: the error, or for a report of a trait object, its box.
    pub fn into_inner(self) -> E::Inner {
        self.error
    }
}

impl<E: Error> From<E> for Report<E> {
    fn from(error: E) -> Self {
        Report { error }
    }
}

impl<E: ?Sized + Reportable> fmt::Display for Report<E> {
    fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
        let error = E::dyn_error(self.error());
        if f.alternate() {
            write_block(error, f)
        } else {
            write_line(error, f)
        }
    }
}

impl<E: ?Sized + Reportable> fmt::Debug for Report<E> {
    fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
        write_block(E::dyn_error(self.error()), f)
    }
}

/// The causes of an error, from its source down, at most `MAX_CAUSES` of them.
struct Causes<'a> {
    next: Option<&'a (dyn Error + 'static)>,
    taken: usize,
}

impl<'a> Causes<'a> {
    #[inline]
    fn of(error: &'a dyn Error) -> Self {
        Causes {
            next: error.source(),
            taken: 0,
        }
    }

    /// Once the causes are taken: whether the chain goes on past them.
    #[inline]
    fn cut(&self) -> bool {
        self.next.is_some()
    }
}

impl<'a> Iterator for Causes<'a> {
    type Item = &'a (dyn Error + 'static);

    #[inline]
    fn next(&mut self) -> Option<Self::Item> {
        if self.taken == MAX_CAUSES {
            return None;
        }
        let cause = self.next?;
        self.next = cause.source();
        self.taken += 1;
        Some(cause)
    }
}

// `{}`: `error: cause: cause`.
#[inline]
fn write_line(error: &dyn Error, f: &mut fmt::Formatter<'_>) -> fmt::Result {
    write!(f, "{error}")?;
    let mut causes = Causes::of(error);
    for cause in &mut causes {
        write!(f, ": {cause}")?;
    }
    if causes.cut() {
        write!(f, ": ... (stopped after {MAX_CAUSES} causes)")?;
    }
    Ok(())
}

// `{:#}` and `{:?}`: the error, `Caused by:` and the causes, then the backtrace.
#[inline]
fn write_block(error: &dyn Error, f: &mut fmt::Formatter<'_>) -> fmt::Result {
    write!(f, "{error}")?;
    let mut causes = Causes::of(error);
    if let Some(first) = causes.next() {
        f.write_str("\n\nCaused by:")?;
        // Numbered when there is more than one.
        let numbered = first.source().is_some();
        for (i, cause) in core::iter::once(first).chain(&mut causes).enumerate() {
            let mut indent = 4;
            if numbered {
                write!(f, "\n    {i}: ")?;
                indent += decimal_digits(i) + 2;
            } else {
                f.write_str("\n    ")?;
            }
            write!(Indented::new(f, indent), "{cause}")?;
        }
        if causes.cut() {
            write!(f, "\n    ... (stopped after {MAX_CAUSES} causes)")?;
        }
    }
    #[cfg(all(culprix_provide, feature = "std"))]
    if let Some(backtrace) = deepest_backtrace(error) {
        // A backtrace's text ends with a line break; the block does not.
        f.write_str("\n\nBacktrace:\n")?;
        write!(TrimEnd::new(f), "{backtrace}")?;
    }
    Ok(())
}

#[inline]
fn decimal_digits(mut n: usize) -> usize {
    let mut digits = 1;
    while n >= 10 {
        n /= 10;
        digits += 1;
    }
    digits
}

/// Passes text on, indenting every line after the first by `indent` spaces (empty lines stay
/// empty).
struct Indented<'a, 'b> {
    f: &'a mut fmt::Formatter<'b>,
    indent: usize,
    line_start: bool,
}

impl<'a, 'b> Indented<'a, 'b> {
    #[inline]
    fn new(f: &'a mut fmt::Formatter<'b>, indent: usize) -> Self {
        Indented {
            f,
            indent,
            line_start: false,
        }
    }
}

impl fmt::Write for Indented<'_, '_> {
    #[inline]
    fn write_str(&mut self, text: &str) -> fmt::Result {
        for (i, line) in text.split('\n').enumerate() {
            if i > 0 {
                self.f.write_char('\n')?;
                self.line_start = true;
            }
            if !line.is_empty() {
                if self.line_start {
                    write!(self.f, "{:1$}", "", self.indent)?;
                    self.line_start = false;
                }
                self.f.write_str(line)?;
            }
        }
        Ok(())
    }
}

/// The backtrace provided deepest in the chain that recorded the stack.
#[cfg(all(culprix_provide, feature = "std"))]
#[inline]
fn deepest_backtrace<'a>(error: &'a dyn Error) -> Option<&'a Backtrace> {
    let captured = |e: &'a dyn Error| {
        request_ref::<Backtrace>(e).filter(|b| b.status() == BacktraceStatus::Captured)
    };
    let mut deepest = captured(error);
    for cause in Causes::of(error) {
        if let Some(backtrace) = captured(cause) {
            deepest = Some(backtrace);
        }
    }
    deepest
}

/// Passes text on without the line breaks at its end.
#[cfg(all(culprix_provide, feature = "std"))]
struct TrimEnd<'a, 'b> {
    f: &'a mut fmt::Formatter<'b>,
    // Line breaks held back: written only if more text follows.
    breaks: usize,
}

#[cfg(all(culprix_provide, feature = "std"))]
impl<'a, 'b> TrimEnd<'a, 'b> {
    #[inline]
    fn new(f: &'a mut fmt::Formatter<'b>) -> Self {
        TrimEnd { f, breaks: 0 }
    }
}

#[cfg(all(culprix_provide, feature = "std"))]
impl fmt::Write for TrimEnd<'_, '_> {
    #[inline]
    fn write_str(&mut self, text: &str) -> fmt::Result {
        let body = text.trim_end_matches('\n');
        if !body.is_empty() {
            for _ in 0..self.breaks {
                self.f.write_char('\n')?;
            }
            self.breaks = 0;
            self.f.write_str(body)?;
        }
        self.breaks += text.len() - body.len();
        Ok(())
    }
}
