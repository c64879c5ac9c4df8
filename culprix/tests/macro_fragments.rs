//! Items written by macro_rules: `$t:ty` and `$e:expr` fragments reach the derive wrapped in
//! invisible groups, `$i:ident` and `$l:literal` as plain tokens, `$lt:lifetime` in an invisible
//! group too.

use std::error::Error as _;
use std::io;

macro_rules! wrapping_error {
    ($name:ident, $t:ty, $msg:literal, $detail:expr) => {
        #[derive(culprix::Error, Debug)]
        #[error($msg, $detail)]
        pub struct $name {
            #[source]
            cause: $t,
        }
    };
}

wrapping_error!(IoWrapped, io::Error, "io: {}", 1 + 1);
wrapping_error!(OptWrapped, Option<io::Error>, "maybe: {}", "x");

macro_rules! generic_error {
    ($name:ident, $t:ty) => {
        #[derive(culprix::Error, Debug)]
        #[error("generic {value}")]
        pub struct $name<T> {
            value: $t,
            #[source]
            cause: Option<$t>,
        }
    };
}

#[derive(culprix::Error, Debug)]
#[error("leaf {0}")]
pub struct Leaf(u8);

generic_error!(Generic, T);

macro_rules! codes {
    ($($variant:ident = $value:expr),* $(,)?) => {
        #[derive(culprix::Error, Debug)]
        #[error("code")]
        pub enum Code {
            $($variant = $value,)*
        }
    };
}

codes!(
    A = 1 << 2,
    B = std::mem::size_of::<(u8, u16)>() as isize + 1,
    C = -1
);

macro_rules! transparent {
    ($name:ident, $t:ty) => {
        #[derive(culprix::Error, Debug)]
        #[error(transparent)]
        pub struct $name($t);
    };
}

transparent!(Forward, Box<dyn std::error::Error + Send + Sync>);

macro_rules! from_variant {
    ($name:ident, $variant:ident, $t:ty) => {
        #[derive(culprix::Error, Debug)]
        pub enum $name {
            #[error("converted")]
            $variant(#[from] $t),
        }
    };
}

from_variant!(Converted, Io, io::Error);

// `$crate` in a path reaches the derive as one identifier, and must come back as one.
macro_rules! crate_path {
    ($name:ident) => {
        #[derive(culprix::Error, Debug)]
        #[error("through {0}")]
        pub struct $name(#[from] $crate::Leaf);
    };
}

crate_path!(ThroughCrate);

#[test]
fn items_from_macro_fragments() {
    let w = IoWrapped {
        cause: io::Error::new(io::ErrorKind::Other, "inner"),
    };
    assert_eq!(w.to_string(), "io: 2");
    assert!(w.source().is_some());
    let o = OptWrapped { cause: None };
    assert_eq!(o.to_string(), "maybe: x");
    assert!(o.source().is_none());

    let g = Generic {
        value: Leaf(1),
        cause: Some(Leaf(2)),
    };
    assert_eq!(g.to_string(), "generic leaf 1");
    assert_eq!(
        g.source().map(ToString::to_string).as_deref(),
        Some("leaf 2")
    );

    assert_eq!(Code::A as isize, 4);
    assert_eq!(Code::C.to_string(), "code");

    let f = Forward(Box::new(Leaf(3)));
    assert_eq!(f.to_string(), "leaf 3");

    let c: Converted = io::Error::new(io::ErrorKind::Other, "c").into();
    assert_eq!(c.to_string(), "converted");
    assert!(matches!(c, Converted::Io(_)));

    let t: ThroughCrate = Leaf(4).into();
    assert_eq!(t.to_string(), "through leaf 4");
    assert!(t.source().is_some());
}

// `$lt:lifetime` reaches the derive wrapped in an invisible group: in the parameters, as a bound
// of a lifetime and of a type, in `for<...>`, in a where-clause, in a reference and as a
// generic argument. Debug of a higher-ranked fn pointer needs Rust 1.70: left out with the oldest
// supported Rust.
#[cfg(not(culprix_oldest_rust))]
macro_rules! borrowed {
    ($name:ident, $lt:lifetime, $hr:lifetime) => {
        #[derive(culprix::Error, Debug)]
        #[error("borrowed {text} {count}")]
        pub struct $name<$lt, 'b: $lt, T: $lt + std::fmt::Debug>
        where
            $lt: 'b,
            for<$hr> &$hr T: std::fmt::Debug,
        {
            text: &$lt str,
            other: std::borrow::Cow<$lt, str>,
            count: usize,
            value: std::marker::PhantomData<&'b T>,
            callback: for<$hr> fn(&$hr u8) -> &$hr u8,
        }

        #[derive(culprix::Error, Debug)]
        pub enum Borrowed2<$lt> {
            #[error("text {0}")]
            Text(&$lt str),
            #[error("io")]
            Io(#[source] io::Error, std::marker::PhantomData<&$lt ()>),
        }
    };
}

#[cfg(not(culprix_oldest_rust))]
borrowed!(Borrowed, 'a, 'h);

#[cfg(not(culprix_oldest_rust))]
fn same(x: &u8) -> &u8 {
    x
}

#[cfg(not(culprix_oldest_rust))]
#[test]
fn lifetime_fragments() {
    let b = Borrowed::<'_, '_, u8> {
        text: "t",
        other: "o".into(),
        count: 2,
        value: std::marker::PhantomData,
        callback: same,
    };
    assert_eq!(b.to_string(), "borrowed t 2");
    assert_eq!(Borrowed2::Text("x").to_string(), "text x");
    let io = Borrowed2::Io(
        io::Error::new(io::ErrorKind::Other, "i"),
        std::marker::PhantomData,
    );
    assert_eq!(io.source().map(ToString::to_string).as_deref(), Some("i"));
}

// Every fragment kind in the places the derive reads: `vis` before the item and a field, `meta`
// as a whole attribute, `path` as a field type, a bound and a `#[from]` type, `ty` in a bound,
// a default and a where-clause, `literal` and `expr` as message, argument and discriminant,
// `tt` as an attribute's contents, `ident` and `lifetime` as names. (A message from the caller
// that names fields declared in the macro's body is a matter of hygiene, tested apart.)
macro_rules! every_fragment {
    (
        $vis:vis, $fvis:vis, $name:ident, $lt:lifetime, $message:meta, $path:path, $bound:path,
        $ty:ty, $literal:literal, $int:literal, $expr:expr, $value:expr; $($tt:tt)*
    ) => {
        #[derive(culprix::Error, Debug)]
        #[$message]
        $vis struct $name<$lt, T: $bound = $ty>
        where
            $ty: $bound,
        {
            $fvis code: $path,
            text: &$lt str,
            extra: T,
        }

        #[derive(culprix::Error, Debug)]
        $vis enum Fragments {
            #[error($($tt)*)]
            Tokens { code: $ty },
            #[error($literal, $expr)]
            Literal(#[from] $path),
        }

        #[derive(culprix::Error, Debug)]
        #[error($literal, $expr)]
        $vis enum Discriminants {
            First = $value,
            Second = $int,
        }
    };
}

every_fragment!(
    pub, pub(crate), Everything, 'a, error("everything {}", 4 * 2), std::num::ParseIntError,
    std::fmt::Debug, u8, "literal {}", 7, 1 + 1, 3; "tokens {}", 'x'
);

#[test]
fn every_fragment_kind() {
    let code = "x".parse::<u8>().unwrap_err();
    let e = Everything::<u8> {
        code: code.clone(),
        text: "t",
        extra: 5,
    };
    assert_eq!(e.to_string(), "everything 8");
    assert_eq!((e.code, e.text, e.extra), (code.clone(), "t", 5));
    assert_eq!(Fragments::Tokens { code: 4 }.to_string(), "tokens x");
    let from: Fragments = code.clone().into();
    assert_eq!(from.to_string(), "literal 2");
    assert!(from.source().is_some());
    assert_eq!(Discriminants::First as isize, 3);
    assert_eq!(Discriminants::Second as isize, 7);
    assert_eq!(Discriminants::Second.to_string(), "literal 2");
}
