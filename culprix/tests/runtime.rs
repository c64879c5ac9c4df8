//! The runtime traits, called exactly the way the derive's output calls them: on a field through
//! `self`, on a `&T` bound by a pattern, and on the `&T` inside an `Option`. The impls below are
//! written by hand in the shape the derive generates, so these tests hold whatever the derive
//! itself currently emits.

#![cfg_attr(culprix_provide, feature(error_generic_member_access))]
#![deny(warnings)]
// Style lints that clippy skips in the derive's output but sees in these hand-written copies.
#![allow(clippy::just_underscores_and_digits, clippy::unneeded_struct_pattern)]

use std::borrow::Cow;
use std::error::Error;
use std::fmt;
use std::io;
use std::path::{Path, PathBuf};
use std::sync::Arc;

#[derive(Debug)]
struct Leaf(&'static str);

impl fmt::Display for Leaf {
    fn fmt(&self, f: &mut fmt::Formatter) -> fmt::Result {
        f.write_str(self.0)
    }
}

impl Error for Leaf {}

/// An error whose own source is a `Leaf`, to see `source` forwarded through transparent types.
#[derive(Debug)]
struct Middle(Leaf);

impl fmt::Display for Middle {
    fn fmt(&self, f: &mut fmt::Formatter) -> fmt::Result {
        f.write_str("middle")
    }
}

impl Error for Middle {
    fn source(&self) -> Option<&(dyn Error + 'static)> {
        Some(&self.0)
    }
}

fn leaf_of(source: Option<&(dyn Error + 'static)>) -> &'static str {
    source
        .expect("a source")
        .downcast_ref::<Leaf>()
        .expect("the source is the Leaf itself")
        .0
}

// A struct source field: `Some(self.source.as_dyn_error())`.
macro_rules! struct_with_source {
    ($name:ident, $ty:ty) => {
        #[derive(Debug)]
        struct $name {
            source: $ty,
        }

        impl fmt::Display for $name {
            fn fmt(&self, f: &mut fmt::Formatter) -> fmt::Result {
                f.write_str(stringify!($name))
            }
        }

        impl std::error::Error for $name {
            fn source(&self) -> ::core::option::Option<&(dyn std::error::Error + 'static)> {
                use culprix::__private::AsDynError as _;
                ::core::option::Option::Some(self.source.as_dyn_error())
            }
        }
    };
}

// A struct source field of an `Option` type: `Some(self.source.as_ref()?.as_dyn_error())`.
macro_rules! struct_with_optional_source {
    ($name:ident, $ty:ty) => {
        #[derive(Debug)]
        struct $name {
            source: ::core::option::Option<$ty>,
        }

        impl fmt::Display for $name {
            fn fmt(&self, f: &mut fmt::Formatter) -> fmt::Result {
                f.write_str(stringify!($name))
            }
        }

        impl std::error::Error for $name {
            fn source(&self) -> ::core::option::Option<&(dyn std::error::Error + 'static)> {
                use culprix::__private::AsDynError as _;
                ::core::option::Option::Some(self.source.as_ref()?.as_dyn_error())
            }
        }
    };
}

struct_with_source!(ConcreteSource, Leaf);
struct_with_source!(BoxSource, Box<dyn Error>);
struct_with_source!(BoxSendSource, Box<dyn Error + Send>);
struct_with_source!(BoxSyncSource, Box<dyn Error + Sync>);
struct_with_source!(BoxSendSyncSource, Box<dyn Error + Send + Sync>);
struct_with_source!(RefSource, &'static Leaf);
struct_with_source!(RefDynSource, &'static (dyn Error + Send + Sync));
struct_with_optional_source!(OptionalLeaf, Leaf);
struct_with_optional_source!(OptionalBox, Box<dyn Error + Send + Sync>);

static STATIC_LEAF: Leaf = Leaf("static");

#[test]
fn struct_source_reaches_the_error_itself() {
    // For boxes the source must be the boxed error, not the box: downcasting it works.
    let cases: [(&dyn Error, &str); 7] = [
        (
            &ConcreteSource {
                source: Leaf("concrete"),
            },
            "concrete",
        ),
        (
            &BoxSource {
                source: Box::new(Leaf("box")),
            },
            "box",
        ),
        (
            &BoxSendSource {
                source: Box::new(Leaf("box send")),
            },
            "box send",
        ),
        (
            &BoxSyncSource {
                source: Box::new(Leaf("box sync")),
            },
            "box sync",
        ),
        (
            &BoxSendSyncSource {
                source: Box::new(Leaf("box send sync")),
            },
            "box send sync",
        ),
        (
            &RefSource {
                source: &STATIC_LEAF,
            },
            "static",
        ),
        (
            &RefDynSource {
                source: &STATIC_LEAF,
            },
            "static",
        ),
    ];
    for (err, leaf) in cases {
        assert_eq!(leaf_of(err.source()), leaf, "{err}");
    }
}

#[test]
fn struct_source_is_borrowed_from_the_field() {
    let err = ConcreteSource { source: Leaf("x") };
    let source = err.source().unwrap() as *const dyn Error as *const ();
    assert_eq!(source, &err.source as *const Leaf as *const ());

    let err = BoxSendSyncSource {
        source: Box::new(Leaf("x")),
    };
    let source = err.source().unwrap() as *const dyn Error as *const ();
    assert_eq!(
        source,
        &*err.source as *const (dyn Error + Send + Sync) as *const ()
    );
}

#[test]
fn optional_struct_source_is_none_when_absent() {
    assert!(OptionalLeaf { source: None }.source().is_none());
    assert_eq!(
        leaf_of(
            OptionalLeaf {
                source: Some(Leaf("some"))
            }
            .source()
        ),
        "some"
    );
    assert!(OptionalBox { source: None }.source().is_none());
    assert_eq!(
        leaf_of(
            OptionalBox {
                source: Some(Box::new(Leaf("boxed")))
            }
            .source()
        ),
        "boxed"
    );
}

#[test]
fn std_error_types_and_shared_pointers_are_sources() {
    struct_with_source!(IoSource, io::Error);
    struct_with_source!(ArcSource, Arc<dyn Error + Send + Sync>);

    let err = IoSource {
        source: io::Error::new(io::ErrorKind::Other, "disk gone"),
    };
    let source = err.source().unwrap();
    assert_eq!(source.to_string(), "disk gone");
    assert!(source.is::<io::Error>());

    // `Arc<dyn Error>` is an error itself; its source is the Arc, which displays the inner error.
    let err = ArcSource {
        source: Arc::new(Leaf("shared")),
    };
    assert_eq!(err.source().unwrap().to_string(), "shared");
}

// A generic source: `T: std::error::Error + 'static` is the bound the derive infers.
#[derive(Debug)]
struct GenericSource<T> {
    source: T,
}

impl<T> fmt::Display for GenericSource<T> {
    fn fmt(&self, f: &mut fmt::Formatter) -> fmt::Result {
        f.write_str("generic")
    }
}

impl<T> std::error::Error for GenericSource<T>
where
    T: std::error::Error + 'static,
    Self: ::core::fmt::Debug + ::core::fmt::Display,
{
    fn source(&self) -> ::core::option::Option<&(dyn std::error::Error + 'static)> {
        use culprix::__private::AsDynError as _;
        ::core::option::Option::Some(self.source.as_dyn_error())
    }
}

#[test]
fn generic_source_field() {
    assert_eq!(
        leaf_of(
            GenericSource {
                source: Leaf("generic leaf")
            }
            .source()
        ),
        "generic leaf"
    );
}

// `#[error(transparent)]` on a struct: `std::error::Error::source(self.0.as_dyn_error())`.
#[derive(Debug)]
struct Transparent(Box<dyn Error + Send + Sync>);

impl fmt::Display for Transparent {
    fn fmt(&self, __formatter: &mut fmt::Formatter) -> fmt::Result {
        ::core::fmt::Display::fmt(&self.0, __formatter)
    }
}

impl std::error::Error for Transparent {
    fn source(&self) -> ::core::option::Option<&(dyn std::error::Error + 'static)> {
        use culprix::__private::AsDynError as _;
        std::error::Error::source(self.0.as_dyn_error())
    }
}

// A generic transparent struct gets only `E: std::error::Error`, not `'static`: the forwarded
// object may borrow.
#[derive(Debug)]
struct Forward<E>(E);

impl<E> ::core::fmt::Display for Forward<E>
where
    E: ::core::fmt::Display,
{
    fn fmt(&self, __formatter: &mut ::core::fmt::Formatter) -> ::core::fmt::Result {
        ::core::fmt::Display::fmt(&self.0, __formatter)
    }
}

impl<E> std::error::Error for Forward<E>
where
    E: std::error::Error,
    Self: ::core::fmt::Debug + ::core::fmt::Display,
{
    fn source(&self) -> ::core::option::Option<&(dyn std::error::Error + 'static)> {
        use culprix::__private::AsDynError as _;
        std::error::Error::source(self.0.as_dyn_error())
    }
}

/// An error that borrows, so it is not `'static`; its source is.
#[derive(Debug)]
struct Borrowing<'a> {
    name: &'a str,
    cause: Leaf,
}

impl fmt::Display for Borrowing<'_> {
    fn fmt(&self, f: &mut fmt::Formatter) -> fmt::Result {
        f.write_str(self.name)
    }
}

impl Error for Borrowing<'_> {
    fn source(&self) -> Option<&(dyn Error + 'static)> {
        Some(&self.cause)
    }
}

#[derive(Debug)]
enum ForwardEnum<'a, E> {
    Inner(E),
    Borrowed(&'a (dyn Error + Send + Sync + 'a)),
}

impl<E: fmt::Display> fmt::Display for ForwardEnum<'_, E> {
    fn fmt(&self, f: &mut fmt::Formatter) -> fmt::Result {
        f.write_str("forward")
    }
}

impl<'a, E> std::error::Error for ForwardEnum<'a, E>
where
    E: std::error::Error,
    Self: ::core::fmt::Debug + ::core::fmt::Display,
{
    fn source(&self) -> ::core::option::Option<&(dyn std::error::Error + 'static)> {
        use culprix::__private::AsDynError as _;
        #[allow(deprecated)]
        match self {
            ForwardEnum::Inner { 0: transparent } => {
                std::error::Error::source(transparent.as_dyn_error())
            }
            ForwardEnum::Borrowed { 0: transparent } => {
                std::error::Error::source(transparent.as_dyn_error())
            }
        }
    }
}

#[test]
fn transparent_over_a_borrowing_error() {
    let name = String::from("borrowed name");
    let inner = Borrowing {
        name: &name,
        cause: Leaf("cause"),
    };
    let err = Forward(inner);
    assert_eq!(err.to_string(), "borrowed name");
    assert_eq!(leaf_of(err.source()), "cause");

    let inner = Borrowing {
        name: &name,
        cause: Leaf("enum cause"),
    };
    assert_eq!(leaf_of(ForwardEnum::Inner(inner).source()), "enum cause");
    let inner = Borrowing {
        name: &name,
        cause: Leaf("by reference"),
    };
    assert_eq!(
        leaf_of(ForwardEnum::<Leaf>::Borrowed(&inner).source()),
        "by reference"
    );
}

#[derive(Debug)]
enum Enum {
    Plain,
    Concrete { source: Leaf },
    Boxed(Box<dyn Error + Send + Sync>),
    Optional { source: Option<Box<dyn Error>> },
    Transparent(Middle),
    TransparentBox(Box<dyn Error>),
}

impl fmt::Display for Enum {
    fn fmt(&self, f: &mut fmt::Formatter) -> fmt::Result {
        f.write_str("enum")
    }
}

impl std::error::Error for Enum {
    fn source(&self) -> ::core::option::Option<&(dyn std::error::Error + 'static)> {
        use culprix::__private::AsDynError as _;
        // The derive's arms spell `{source: source, ..}`; rustc skips this lint for macro output.
        #[allow(deprecated, non_shorthand_field_patterns)]
        match self {
            Enum::Plain { .. } => ::core::option::Option::None,
            Enum::Concrete { source: source, .. } => {
                ::core::option::Option::Some(source.as_dyn_error())
            }
            Enum::Boxed { 0: source, .. } => ::core::option::Option::Some(source.as_dyn_error()),
            Enum::Optional { source: source, .. } => {
                ::core::option::Option::Some(source.as_ref()?.as_dyn_error())
            }
            Enum::Transparent { 0: transparent } => {
                std::error::Error::source(transparent.as_dyn_error())
            }
            Enum::TransparentBox { 0: transparent } => {
                std::error::Error::source(transparent.as_dyn_error())
            }
        }
    }
}

#[test]
fn transparent_source_is_the_inner_errors_source() {
    assert_eq!(
        leaf_of(Transparent(Box::new(Middle(Leaf("deep")))).source()),
        "deep"
    );
    assert!(Transparent(Box::new(Leaf("flat"))).source().is_none());
    assert_eq!(
        leaf_of(Enum::Transparent(Middle(Leaf("deep"))).source()),
        "deep"
    );
    assert_eq!(
        leaf_of(Enum::TransparentBox(Box::new(Middle(Leaf("boxed deep")))).source()),
        "boxed deep"
    );
}

#[test]
fn enum_sources_through_pattern_bindings() {
    assert!(Enum::Plain.source().is_none());
    assert_eq!(
        leaf_of(
            Enum::Concrete {
                source: Leaf("named")
            }
            .source()
        ),
        "named"
    );
    assert_eq!(
        leaf_of(Enum::Boxed(Box::new(Leaf("positional"))).source()),
        "positional"
    );
    assert!(Enum::Optional { source: None }.source().is_none());
    assert_eq!(
        leaf_of(
            Enum::Optional {
                source: Some(Box::new(Leaf("optional")))
            }
            .source()
        ),
        "optional"
    );
}

/// Displays itself its own way although it dereferences to a path.
struct Labelled(PathBuf);

impl std::ops::Deref for Labelled {
    type Target = Path;
    fn deref(&self) -> &Path {
        &self.0
    }
}

impl fmt::Display for Labelled {
    fn fmt(&self, f: &mut fmt::Formatter) -> fmt::Result {
        write!(f, "<{}>", self.0.display())
    }
}

/// Dereferences to a path (in two steps) and has no `Display` of its own.
struct Dir(std::sync::Arc<PathBuf>);

impl std::ops::Deref for Dir {
    type Target = PathBuf;
    fn deref(&self) -> &PathBuf {
        &self.0
    }
}

struct Shown<'a, T> {
    path_buf: PathBuf,
    path: &'a Path,
    boxed_path: Box<Path>,
    cow_path: Cow<'a, Path>,
    dir: Dir,
    string: String,
    str: &'a str,
    number: u32,
    labelled: Labelled,
    generic: T,
}

// A display attribute naming every field: `{path_buf}` becomes
// `path_buf = (&&&culprix::__private::Displayed(path_buf)).as_display()`. (Clippy, which leaves
// generated code alone, would take a reference off: the type here would show the same way, but
// which impl the adapter picks depends on the number of references.)
#[allow(clippy::needless_borrow)]
impl<'a, T> ::core::fmt::Display for Shown<'a, T>
where
    T: ::core::fmt::Display,
{
    #[allow(clippy::used_underscore_binding)]
    fn fmt(&self, __formatter: &mut ::core::fmt::Formatter) -> ::core::fmt::Result {
        use culprix::__private::AsDisplay as _;
        #[allow(unused_variables, deprecated)]
        let Self {
            path_buf,
            path,
            boxed_path,
            cow_path,
            dir,
            string,
            str,
            number,
            labelled,
            generic,
        } = self;
        ::core::write!(
            __formatter,
            "{path_buf} {path} {boxed_path} {cow_path} {dir} {string} {str} {number} {labelled} {generic}",
            path_buf = (&&&culprix::__private::Displayed(path_buf)).as_display(),
            path = (&&&culprix::__private::Displayed(path)).as_display(),
            boxed_path = (&&&culprix::__private::Displayed(boxed_path)).as_display(),
            cow_path = (&&&culprix::__private::Displayed(cow_path)).as_display(),
            dir = (&&&culprix::__private::Displayed(dir)).as_display(),
            string = (&&&culprix::__private::Displayed(string)).as_display(),
            str = (&&&culprix::__private::Displayed(str)).as_display(),
            number = (&&&culprix::__private::Displayed(number)).as_display(),
            labelled = (&&&culprix::__private::Displayed(labelled)).as_display(),
            generic = (&&&culprix::__private::Displayed(generic)).as_display(),
        )
    }
}

struct Pair(PathBuf, i64);

#[allow(clippy::needless_borrow)]
impl ::core::fmt::Display for Pair {
    #[allow(clippy::used_underscore_binding)]
    fn fmt(&self, __formatter: &mut ::core::fmt::Formatter) -> ::core::fmt::Result {
        use culprix::__private::AsDisplay as _;
        #[allow(unused_variables, deprecated)]
        let Self(_0, _1) = self;
        ::core::write!(
            __formatter,
            "{_0} at {_1}",
            _0 = (&&&culprix::__private::Displayed(_0)).as_display(),
            _1 = (&&&culprix::__private::Displayed(_1)).as_display()
        )
    }
}

enum Located {
    File { path: &'static Path },
    Line(PathBuf, u32),
}

#[allow(clippy::needless_borrow)]
impl ::core::fmt::Display for Located {
    fn fmt(&self, __formatter: &mut ::core::fmt::Formatter) -> ::core::fmt::Result {
        use culprix::__private::AsDisplay as _;
        #[allow(unused_variables, deprecated, clippy::used_underscore_binding)]
        match self {
            Located::File { path } => {
                ::core::write!(
                    __formatter,
                    "in {path}",
                    path = (&&&culprix::__private::Displayed(path)).as_display()
                )
            }
            Located::Line(_0, _1) => {
                ::core::write!(
                    __formatter,
                    "{_0}:{_1}",
                    _0 = (&&&culprix::__private::Displayed(_0)).as_display(),
                    _1 = (&&&culprix::__private::Displayed(_1)).as_display()
                )
            }
        }
    }
}

#[test]
fn as_display_shows_paths_and_everything_else_by_its_display() {
    let shown = Shown {
        path_buf: PathBuf::from("/etc/hosts"),
        path: Path::new("rel/file.txt"),
        boxed_path: Path::new("boxed").into(),
        cow_path: Cow::Borrowed(Path::new("cow")),
        dir: Dir(std::sync::Arc::new(PathBuf::from("dir"))),
        string: "owned".to_string(),
        str: "borrowed",
        number: 42,
        labelled: Labelled(PathBuf::from("lab")),
        generic: 2.5,
    };
    assert_eq!(
        shown.to_string(),
        "/etc/hosts rel/file.txt boxed cow dir owned borrowed 42 <lab> 2.5"
    );
    assert_eq!(Pair(PathBuf::from("a.rs"), -3).to_string(), "a.rs at -3");
    assert_eq!(
        Located::File {
            path: Path::new("x")
        }
        .to_string(),
        "in x"
    );
    assert_eq!(
        Located::Line(PathBuf::from("y.rs"), 7).to_string(),
        "y.rs:7"
    );
}

#[cfg(unix)]
#[test]
fn as_display_of_a_path_is_lossy_like_path_display() {
    use std::ffi::OsStr;
    use std::os::unix::ffi::OsStrExt;

    let path = PathBuf::from(OsStr::from_bytes(b"bad\xffname"));
    assert_eq!(
        Pair(path.clone(), 1).to_string(),
        format!("{} at 1", path.display())
    );
    assert!(Pair(path, 1).to_string().contains('\u{fffd}'));
}

#[cfg(culprix_provide)]
mod provide {
    use std::backtrace::Backtrace;
    use std::error::{request_ref, Error, Request};
    use std::fmt;

    /// Provides its own backtrace, like a derived error with a `#[backtrace]` field.
    #[derive(Debug)]
    struct Traced {
        backtrace: Backtrace,
    }

    impl Traced {
        fn new() -> Self {
            Traced {
                backtrace: Backtrace::disabled(),
            }
        }
    }

    impl fmt::Display for Traced {
        fn fmt(&self, f: &mut fmt::Formatter) -> fmt::Result {
            f.write_str("traced")
        }
    }

    impl Error for Traced {
        fn provide<'a>(&'a self, request: &mut Request<'a>) {
            request.provide_ref::<Backtrace>(&self.backtrace);
        }
    }

    macro_rules! forwarding_struct {
        ($name:ident, $ty:ty) => {
            #[derive(Debug)]
            struct $name {
                source: $ty,
                backtrace: Backtrace,
            }

            impl fmt::Display for $name {
                fn fmt(&self, f: &mut fmt::Formatter) -> fmt::Result {
                    f.write_str(stringify!($name))
                }
            }

            impl std::error::Error for $name {
                fn provide<'_request>(
                    &'_request self,
                    request: &mut std::error::Request<'_request>,
                ) {
                    use culprix::__private::CulprixProvide as _;
                    self.source.culprix_provide(request);
                    request.provide_ref::<std::backtrace::Backtrace>(&self.backtrace);
                }
            }
        };
    }

    forwarding_struct!(ConcreteOuter, Traced);
    forwarding_struct!(BoxOuter, Box<dyn Error + Send + Sync>);
    forwarding_struct!(PlainBoxOuter, Box<dyn Error>);
    forwarding_struct!(SizedBoxOuter, Box<Traced>);

    #[derive(Debug)]
    struct OptionalOuter {
        source: Option<Box<dyn Error + Send>>,
        backtrace: Backtrace,
    }

    impl fmt::Display for OptionalOuter {
        fn fmt(&self, f: &mut fmt::Formatter) -> fmt::Result {
            f.write_str("optional")
        }
    }

    impl std::error::Error for OptionalOuter {
        fn provide<'_request>(&'_request self, request: &mut std::error::Request<'_request>) {
            use culprix::__private::CulprixProvide as _;
            if let ::core::option::Option::Some(source) = &self.source {
                source.culprix_provide(request);
            }
            request.provide_ref::<std::backtrace::Backtrace>(&self.backtrace);
        }
    }

    #[derive(Debug)]
    enum Outer {
        Both {
            source: Traced,
            backtrace: Backtrace,
        },
        SourceIsBacktrace {
            source: Option<Box<dyn Error + Sync>>,
        },
        Own {
            backtrace: Backtrace,
        },
    }

    impl fmt::Display for Outer {
        fn fmt(&self, f: &mut fmt::Formatter) -> fmt::Result {
            f.write_str("outer")
        }
    }

    impl std::error::Error for Outer {
        fn provide<'_request>(&'_request self, request: &mut std::error::Request<'_request>) {
            #[allow(deprecated, non_shorthand_field_patterns)]
            match self {
                Outer::Both {
                    backtrace: backtrace,
                    source: source,
                    ..
                } => {
                    use culprix::__private::CulprixProvide as _;
                    source.culprix_provide(request);
                    request.provide_ref::<std::backtrace::Backtrace>(backtrace);
                }
                Outer::SourceIsBacktrace { source: source, .. } => {
                    use culprix::__private::CulprixProvide as _;
                    if let ::core::option::Option::Some(source) = source {
                        source.culprix_provide(request);
                    }
                }
                Outer::Own {
                    backtrace: backtrace,
                    ..
                } => {
                    request.provide_ref::<std::backtrace::Backtrace>(backtrace);
                }
            }
        }
    }

    fn provided(err: &(dyn Error + 'static)) -> *const Backtrace {
        request_ref::<Backtrace>(err).expect("a backtrace is provided")
    }

    #[test]
    fn the_sources_backtrace_is_offered_first() {
        let err = ConcreteOuter {
            source: Traced::new(),
            backtrace: Backtrace::disabled(),
        };
        assert_eq!(provided(&err), &err.source.backtrace as *const _);

        let err = SizedBoxOuter {
            source: Box::new(Traced::new()),
            backtrace: Backtrace::disabled(),
        };
        assert_eq!(provided(&err), &err.source.backtrace as *const _);

        let err = BoxOuter {
            source: Box::new(Traced::new()),
            backtrace: Backtrace::disabled(),
        };
        let inner = err.source.downcast_ref::<Traced>().unwrap();
        assert_eq!(provided(&err), &inner.backtrace as *const _);

        let err = PlainBoxOuter {
            source: Box::new(Traced::new()),
            backtrace: Backtrace::disabled(),
        };
        let inner = err.source.downcast_ref::<Traced>().unwrap();
        assert_eq!(provided(&err), &inner.backtrace as *const _);
    }

    #[test]
    fn a_source_without_a_backtrace_leaves_the_own_one() {
        let err = BoxOuter {
            source: Box::new(super::Leaf("plain")),
            backtrace: Backtrace::disabled(),
        };
        assert_eq!(provided(&err), &err.backtrace as *const _);

        let err = OptionalOuter {
            source: None,
            backtrace: Backtrace::disabled(),
        };
        assert_eq!(provided(&err), &err.backtrace as *const _);
        let err = OptionalOuter {
            source: Some(Box::new(super::Leaf("x"))),
            backtrace: Backtrace::disabled(),
        };
        assert_eq!(provided(&err), &err.backtrace as *const _);
    }

    #[test]
    fn optional_and_enum_sources_forward() {
        let inner: Box<dyn Error + Send> = Box::new(Traced::new());
        let err = OptionalOuter {
            source: Some(inner),
            backtrace: Backtrace::disabled(),
        };
        let inner = err
            .source
            .as_ref()
            .unwrap()
            .downcast_ref::<Traced>()
            .unwrap();
        assert_eq!(provided(&err), &inner.backtrace as *const _);

        let err = Outer::Both {
            source: Traced::new(),
            backtrace: Backtrace::disabled(),
        };
        let Outer::Both { source, .. } = &err else {
            unreachable!()
        };
        assert_eq!(provided(&err), &source.backtrace as *const _);

        let err = Outer::SourceIsBacktrace {
            source: Some(Box::new(Traced::new())),
        };
        let Outer::SourceIsBacktrace {
            source: Some(source),
        } = &err
        else {
            unreachable!()
        };
        let source: &(dyn Error + 'static) = &**source;
        let source = source.downcast_ref::<Traced>().unwrap();
        assert_eq!(provided(&err), &source.backtrace as *const _);

        assert!(request_ref::<Backtrace>(&Outer::SourceIsBacktrace { source: None }).is_none());
        let err = Outer::Own {
            backtrace: Backtrace::disabled(),
        };
        let Outer::Own { backtrace } = &err else {
            unreachable!()
        };
        assert_eq!(provided(&err), backtrace as *const _);
    }
}
