//! Items written by macro_rules: `$t:ty` and `$e:expr` fragments reach the derive wrapped in
//! invisible groups, `$i:ident` and `$l:literal` as plain tokens.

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
        cause: io::Error::other("inner"),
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

    let c: Converted = io::Error::other("c").into();
    assert_eq!(c.to_string(), "converted");
    assert!(matches!(c, Converted::Io(_)));

    let t: ThroughCrate = Leaf(4).into();
    assert_eq!(t.to_string(), "through leaf 4");
    assert!(t.source().is_some());
}
