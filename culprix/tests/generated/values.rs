//! Field kinds, their values, and what the standard formatting machinery prints for them: the
//! generator's own account of the text an item must display, independent of the derive.

use super::rng::Rng;
use std::path::PathBuf;

/// The type of a field, as the generated crate writes it.
#[derive(Clone, Copy, PartialEq, Eq, Debug)]
pub enum Kind {
    U8,
    U32,
    I32,
    Usize,
    U64,
    F64,
    Str,
    BorrowedStr,
    String,
    Char,
    Bool,
    Path,
    OptU8,
    /// One of the crate's leaf error types `Leaf0`..`Leaf3`.
    Leaf(u8),
    BoxDyn,
    OptLeaf(u8),
    Backtrace,
    OptBacktrace,
    /// `&'static LeafN`.
    RefLeaf(u8),
    /// `Option<&'static LeafN>`.
    OptRefLeaf(u8),
    /// `&'static (dyn Error + 'static)` (`true`) or `&'static dyn Error`, holding a `Leaf0`.
    RefDyn(bool),
    /// The crate's `Traced` error, which holds a backtrace of its own.
    Traced,
}

pub const PLAIN_KINDS: &[Kind] = &[
    Kind::U8,
    Kind::U32,
    Kind::I32,
    Kind::Usize,
    Kind::U64,
    Kind::F64,
    Kind::Str,
    Kind::String,
    Kind::Char,
    Kind::Bool,
    Kind::Path,
    Kind::OptU8,
];

impl Kind {
    /// The type as written in a field (`lifetime` names the item's lifetime parameter).
    pub fn ty(self, lifetime: &str) -> String {
        self.ty_in(lifetime, None)
    }

    /// The type as written in a module without the prelude, or beside modules named `std` or
    /// `culprix` (`rooted` gives the crate's edition): every path from a crate root, the leaf
    /// types from the parent module.
    pub fn ty_in(self, lifetime: &str, rooted: Option<&str>) -> String {
        let Some(edition) = rooted else {
            return self.plain_ty(lifetime);
        };
        // Edition 2015 reads `dyn ::std` as a path.
        let error = if edition == "2015" {
            "(::std::error::Error)"
        } else {
            "::std::error::Error"
        };
        match self {
            Kind::String => "::std::string::String".into(),
            Kind::Path => "::std::path::PathBuf".into(),
            Kind::OptU8 => "::std::option::Option<u8>".into(),
            Kind::Leaf(k) => format!("super::Leaf{k}"),
            Kind::BoxDyn => format!(
                "::std::boxed::Box<dyn {error} + ::std::marker::Send + ::std::marker::Sync>"
            ),
            Kind::OptLeaf(k) => format!("::std::option::Option<super::Leaf{k}>"),
            Kind::Backtrace => "::std::backtrace::Backtrace".into(),
            Kind::OptBacktrace => "::std::option::Option<::std::backtrace::Backtrace>".into(),
            Kind::RefLeaf(k) => format!("&'static super::Leaf{k}"),
            Kind::OptRefLeaf(k) => format!("::std::option::Option<&'static super::Leaf{k}>"),
            Kind::RefDyn(true) => format!("&'static (dyn {error} + 'static)"),
            Kind::RefDyn(false) => format!("&'static dyn {error}"),
            Kind::Traced => "super::Traced".into(),
            _ => self.plain_ty(lifetime),
        }
    }

    fn plain_ty(self, lifetime: &str) -> String {
        match self {
            Kind::U8 => "u8".into(),
            Kind::U32 => "u32".into(),
            Kind::I32 => "i32".into(),
            Kind::Usize => "usize".into(),
            Kind::U64 => "u64".into(),
            Kind::F64 => "f64".into(),
            Kind::Str => "&'static str".into(),
            Kind::BorrowedStr => format!("&{lifetime} str"),
            Kind::String => "String".into(),
            Kind::Char => "char".into(),
            Kind::Bool => "bool".into(),
            Kind::Path => "std::path::PathBuf".into(),
            Kind::OptU8 => "Option<u8>".into(),
            Kind::Leaf(k) => format!("Leaf{k}"),
            Kind::BoxDyn => "Box<dyn std::error::Error + Send + Sync>".into(),
            Kind::OptLeaf(k) => format!("Option<Leaf{k}>"),
            Kind::Backtrace => "std::backtrace::Backtrace".into(),
            Kind::OptBacktrace => "Option<std::backtrace::Backtrace>".into(),
            Kind::RefLeaf(k) => format!("&'static Leaf{k}"),
            Kind::OptRefLeaf(k) => format!("Option<&'static Leaf{k}>"),
            Kind::RefDyn(true) => "&'static (dyn std::error::Error + 'static)".into(),
            Kind::RefDyn(false) => "&'static dyn std::error::Error".into(),
            Kind::Traced => "Traced".into(),
        }
    }

    /// The leaf type a source of this kind is, once `source()` has it (its own type, not the
    /// reference or box that holds it).
    pub fn leaf_type(self) -> Option<String> {
        match self {
            Kind::Leaf(k) | Kind::OptLeaf(k) | Kind::RefLeaf(k) | Kind::OptRefLeaf(k) => {
                Some(format!("Leaf{k}"))
            }
            Kind::BoxDyn | Kind::RefDyn(_) => Some("Leaf0".into()),
            _ => None,
        }
    }

    /// A random value of this kind.
    pub fn value(self, rng: &mut Rng) -> Value {
        const STRS: &[&str] = &["a/b", "ünï", "x y", "", "quote\"d", "tab\there", "{brace}"];
        const PATHS: &[&str] = &["a/b", "/tmp/x y", "ü/ö"];
        match self {
            Kind::U8 => Value::U8(rng.pick(&[0, 7, 42, 199])),
            Kind::U32 => Value::U32(rng.pick(&[0, 1, 65535, 1_000_000])),
            Kind::I32 => Value::I32(rng.pick(&[-7, 0, 42, 123_456])),
            Kind::Usize => Value::Usize(rng.below(12)),
            Kind::U64 => Value::U64(rng.pick(&[0, 3, 1 << 40])),
            Kind::F64 => Value::F64(rng.pick(&[1.5, -0.25, 100.0, 0.1, 3.0e10])),
            Kind::Str | Kind::BorrowedStr => Value::Str(rng.pick(STRS)),
            Kind::String => Value::String(rng.pick(STRS).to_string()),
            Kind::Char => Value::Char(rng.pick(&['c', 'ü', '\'', '"', '{'])),
            Kind::Bool => Value::Bool(rng.chance(50)),
            Kind::Path => Value::Path(rng.pick(PATHS)),
            Kind::OptU8 => Value::OptU8(rng.chance(60).then(|| rng.pick(&[0, 9]))),
            Kind::Leaf(_) | Kind::BoxDyn | Kind::RefLeaf(_) | Kind::RefDyn(_) => {
                Value::Leaf(leaf_chain(rng))
            }
            Kind::OptLeaf(_) | Kind::OptRefLeaf(_) => {
                Value::OptLeaf(rng.chance(60).then(|| leaf_chain(rng)))
            }
            // Only its own message: it has no source.
            Kind::Traced => Value::Leaf(leaf_chain(rng)[..1].to_vec()),
            Kind::Backtrace => Value::Backtrace,
            Kind::OptBacktrace => Value::OptBacktrace(rng.chance(50)),
        }
    }
}

fn leaf_chain(rng: &mut Rng) -> Vec<&'static str> {
    const MSGS: &[&str] = &["disk full", "timed out", "ünïcödé", "nested {x}", "a\"b"];
    (0..=rng.below(3)).map(|_| rng.pick(MSGS)).collect()
}

/// A value a field holds or an argument evaluates to.
#[derive(Clone, Debug)]
pub enum Value {
    U8(u8),
    U32(u32),
    I32(i32),
    Usize(usize),
    U64(u64),
    F64(f64),
    Str(&'static str),
    String(String),
    Char(char),
    Bool(bool),
    Path(&'static str),
    OptU8(Option<u8>),
    /// A leaf error (or a box of one): the messages of its chain, its own first.
    Leaf(Vec<&'static str>),
    OptLeaf(Option<Vec<&'static str>>),
    Backtrace,
    OptBacktrace(bool),
    /// Something with only a Display form (`path.display()`).
    Shown(String),
}

impl Value {
    /// The Rust expression that builds this value; `kind` says which leaf type a leaf is.
    pub fn expr(&self, kind: Kind) -> String {
        match self {
            Value::U8(v) => format!("{v}u8"),
            Value::U32(v) => format!("{v}u32"),
            Value::I32(v) => format!("{v}i32"),
            Value::Usize(v) => format!("{v}usize"),
            Value::U64(v) => format!("{v}u64"),
            Value::F64(v) => format!("{v:?}f64"),
            Value::Str(s) => format!("{s:?}"),
            Value::String(s) => format!("String::from({s:?})"),
            Value::Char(c) => format!("{c:?}"),
            Value::Bool(b) => b.to_string(),
            Value::Path(p) => format!("std::path::PathBuf::from({p:?})"),
            Value::OptU8(Some(v)) => format!("Some({v}u8)"),
            Value::OptU8(None) => "None::<u8>".into(),
            Value::Leaf(chain) => match kind {
                Kind::BoxDyn => format!("Box::new(Leaf0::chain(&{chain:?}))"),
                Kind::Leaf(k) => format!("Leaf{k}::chain(&{chain:?})"),
                Kind::RefLeaf(k) => {
                    format!("Box::leak(Box::new(Leaf{k}::chain(&{chain:?}))) as &'static Leaf{k}")
                }
                Kind::RefDyn(_) => format!(
                    "Box::leak(Box::new(Leaf0::chain(&{chain:?}))) \
                     as &'static (dyn std::error::Error + 'static)"
                ),
                Kind::Traced => format!(
                    "Traced {{ msg: {:?}, backtrace: std::backtrace::Backtrace::capture() }}",
                    chain[0]
                ),
                _ => unreachable!("a leaf value of kind {kind:?}"),
            },
            Value::OptLeaf(Some(chain)) => {
                match kind {
                    Kind::OptLeaf(k) => format!("Some(Leaf{k}::chain(&{chain:?}))"),
                    Kind::OptRefLeaf(k) => {
                        format!("Some::<&'static Leaf{k}>(Box::leak(Box::new(Leaf{k}::chain(&{chain:?}))))")
                    }
                    _ => unreachable!(),
                }
            }
            Value::OptLeaf(None) => "None".into(),
            Value::Backtrace => "std::backtrace::Backtrace::capture()".into(),
            Value::OptBacktrace(true) => "Some(std::backtrace::Backtrace::capture())".into(),
            Value::OptBacktrace(false) => "None".into(),
            Value::Shown(_) => unreachable!("a displayed-only value is never a field"),
        }
    }
}

/// A format fmt_spec (the part after `:` in a placeholder).
#[derive(Clone, Debug)]
pub enum FmtSpec {
    /// `{x}`
    Plain,
    /// A fmt_spec written out, from [`FIXED_SPECS`].
    Fixed(&'static str),
    /// `{x:>w$}`: width from a `usize` field, with its value.
    Width(char, String, usize),
    /// `{x:.p$}`: precision from a `usize` field, with its value.
    Precision(String, usize),
}

impl FmtSpec {
    pub fn text(&self) -> String {
        match self {
            FmtSpec::Plain => String::new(),
            FmtSpec::Fixed(s) => format!(":{s}"),
            FmtSpec::Width(align, name, _) => format!(":{align}{name}$"),
            FmtSpec::Precision(name, _) => format!(":.{name}$"),
        }
    }

    pub fn is_debug(&self) -> bool {
        matches!(self, FmtSpec::Fixed(s) if s.ends_with('?'))
    }
}

/// `each!(value, [kinds], |x| expr)`: `Some(expr)` with `x` bound to the payload when the value
/// is of one of the kinds, else `None`.
macro_rules! each {
    ($v:expr, [$($kind:ident)*], |$x:ident| $body:expr) => {
        match $v {
            $(Value::$kind($x) => Some($body),)*
            _ => None,
        }
    };
}

macro_rules! fixed_specs {
    ($($fmt_spec:literal => [$($kind:ident)*];)*) => {
        /// The written-out format specs the generator uses.
        pub const FIXED_SPECS: &[&str] = &[$($fmt_spec),*];

        fn render_fixed(fmt_spec: &str, v: &Value) -> Option<String> {
            match fmt_spec {
                $($fmt_spec => each!(v, [$($kind)*], |x| format!(concat!("{:", $fmt_spec, "}"), x)),)*
                _ => None,
            }
        }
    };
}

fixed_specs! {
    ">6" => [U8 U32 I32 Usize U64 F64 Str String Char Bool];
    "<4" => [U8 U32 I32 Usize U64 F64 Str String Char Bool];
    "^7" => [U8 U32 I32 Usize U64 F64 Str String Char Bool];
    "*>5" => [U8 U32 I32 Usize U64 Str String Char Bool];
    "_<6" => [U8 U32 I32 Usize U64 Str String Char];
    "05" => [U8 U32 I32 Usize U64 F64];
    "+" => [U8 I32 F64];
    "x" => [U8 U32 I32 Usize U64];
    "#x" => [U8 U32 I32 Usize U64];
    "X" => [U8 U32 I32 Usize U64];
    "#X" => [U8 U32 Usize];
    "o" => [U8 U32 I32 Usize U64];
    "#o" => [U8 U32 Usize];
    "b" => [U8 U32 I32 Usize];
    "#010b" => [U8 Usize];
    "e" => [U8 U32 I32 Usize U64 F64];
    "E" => [U8 U32 I32 U64 F64];
    ".2" => [F64 Str String];
    "8.3" => [F64];
    "+.1" => [F64];
    "?" => [U8 U32 I32 Usize U64 F64 Str String Char Bool OptU8];
    "#?" => [U8 OptU8 Str Char];
    "x?" => [U8 U32 Usize];
    ">8?" => [Str Char OptU8 U8];
}

/// The text `{x<fmt_spec>}` shows for `v`, or `None` when the fmt_spec does not apply to it.
/// `placeholder` is true for a field named in the string, which the derive shows through its
/// display adapter (so a path shows as `path.display()` would).
pub fn render(fmt_spec: &FmtSpec, v: &Value, placeholder: bool) -> Option<String> {
    match fmt_spec {
        FmtSpec::Plain => match v {
            Value::Path(p) => placeholder.then(|| p.to_string()),
            Value::Leaf(chain) => Some(chain[0].to_string()),
            Value::Shown(s) => Some(s.clone()),
            _ => each!(v, [U8 U32 I32 Usize U64 F64 Str String Char Bool], |x| x.to_string()),
        },
        FmtSpec::Fixed("?") if matches!(v, Value::Path(_)) => match v {
            Value::Path(p) => Some(format!("{:?}", PathBuf::from(p))),
            _ => None,
        },
        FmtSpec::Fixed(s) => render_fixed(s, v),
        FmtSpec::Width('>', _, w) => {
            each!(v, [U8 U32 I32 Usize U64 F64 Str String Char Bool], |x| format!("{x:>w$}"))
        }
        FmtSpec::Width(_, _, w) => {
            each!(v, [U8 U32 I32 Usize U64 F64 Str String Char Bool], |x| format!("{x:<w$}"))
        }
        FmtSpec::Precision(_, p) => each!(v, [F64 Str String], |x| format!("{x:.p$}")),
    }
}

/// What a leading-dot argument does with the field it names.
#[derive(Clone, Copy, PartialEq, Eq, Debug)]
pub enum Op {
    Same,
    Plus1,
    Times2,
    Times2F,
    Paren,
    Block,
    Index,
    Ref,
    ToString,
    Len,
    Upper,
    Not,
    DisplayPath,
    UnwrapOr0,
    IsSome,
}

impl Op {
    /// The operations that apply to a field of this kind.
    pub fn for_kind(kind: Kind) -> &'static [Op] {
        use Op::*;
        match kind {
            // u8 values go up to 199: doubling them would overflow.
            Kind::U8 => &[Same, Plus1, Paren, Block, Index, Ref, ToString],
            Kind::U32 | Kind::I32 | Kind::Usize | Kind::U64 => {
                &[Same, Plus1, Times2, Paren, Block, Index, Ref, ToString]
            }
            Kind::F64 => &[Same, Times2F, Paren, Ref],
            Kind::Str | Kind::BorrowedStr | Kind::String => &[Same, Len, Upper, Paren, Ref, Block],
            Kind::Char => &[Same, Paren, Ref, ToString],
            Kind::Bool => &[Same, Not, Paren],
            Kind::Path => &[DisplayPath],
            Kind::OptU8 => &[Same, UnwrapOr0, IsSome],
            Kind::Leaf(_) | Kind::BoxDyn | Kind::RefLeaf(_) | Kind::RefDyn(_) | Kind::Traced => {
                &[Same, ToString, Ref]
            }
            Kind::OptLeaf(_) | Kind::OptRefLeaf(_) => &[IsSome],
            Kind::Backtrace | Kind::OptBacktrace => &[],
        }
    }

    /// The argument's text around `base` (`.name` or `.0`).
    pub fn text(self, base: &str) -> String {
        match self {
            Op::Same => base.to_string(),
            Op::Plus1 => format!("{base} + 1"),
            Op::Times2 => format!("{base} * 2"),
            Op::Times2F => format!("{base} * 2.0"),
            Op::Paren => format!("({base})"),
            Op::Block => format!("{{ {base} }}"),
            Op::Index => format!("[{base}][0]"),
            Op::Ref => format!("&{base}"),
            Op::ToString => format!("{base}.to_string()"),
            Op::Len => format!("{base}.len()"),
            Op::Upper => format!("{base}.to_uppercase()"),
            Op::Not => format!("!{base}"),
            Op::DisplayPath => format!("{base}.display()"),
            Op::UnwrapOr0 => format!("{base}.unwrap_or(0)"),
            Op::IsSome => format!("{base}.is_some()"),
        }
    }

    /// The value of the argument for a field holding `v`.
    pub fn apply(self, v: &Value) -> Value {
        match (self, v) {
            (Op::Same | Op::Paren | Op::Block | Op::Index | Op::Ref, v) => v.clone(),
            (Op::Plus1, Value::U8(x)) => Value::U8(x + 1),
            (Op::Plus1, Value::U32(x)) => Value::U32(x + 1),
            (Op::Plus1, Value::I32(x)) => Value::I32(x + 1),
            (Op::Plus1, Value::Usize(x)) => Value::Usize(x + 1),
            (Op::Plus1, Value::U64(x)) => Value::U64(x + 1),
            (Op::Times2, Value::U32(x)) => Value::U32(x * 2),
            (Op::Times2, Value::I32(x)) => Value::I32(x * 2),
            (Op::Times2, Value::Usize(x)) => Value::Usize(x * 2),
            (Op::Times2, Value::U64(x)) => Value::U64(x * 2),
            (Op::Times2F, Value::F64(x)) => Value::F64(x * 2.0),
            (Op::ToString, v) => {
                Value::String(render(&FmtSpec::Plain, v, false).expect("displayable"))
            }
            (Op::Len, Value::Str(s)) => Value::Usize(s.len()),
            (Op::Len, Value::String(s)) => Value::Usize(s.len()),
            (Op::Upper, Value::Str(s)) => Value::String(s.to_uppercase()),
            (Op::Upper, Value::String(s)) => Value::String(s.to_uppercase()),
            (Op::Not, Value::Bool(b)) => Value::Bool(!b),
            (Op::DisplayPath, Value::Path(p)) => Value::Shown(p.to_string()),
            (Op::UnwrapOr0, Value::OptU8(o)) => Value::U8(o.unwrap_or(0)),
            (Op::IsSome, Value::OptU8(o)) => Value::Bool(o.is_some()),
            (Op::IsSome, Value::OptLeaf(o)) => Value::Bool(o.is_some()),
            (op, v) => unreachable!("{op:?} on {v:?}"),
        }
    }
}

/// The specs a placeholder may carry for a value (`placeholder`: a field named in the string).
pub fn specs_for(v: &Value, placeholder: bool) -> Vec<FmtSpec> {
    let mut out = Vec::new();
    if render(&FmtSpec::Plain, v, placeholder).is_some() {
        out.push(FmtSpec::Plain);
    }
    if matches!(v, Value::Path(_)) {
        out.push(FmtSpec::Fixed("?"));
        return out;
    }
    for s in FIXED_SPECS {
        if render_fixed(s, v).is_some() {
            out.push(FmtSpec::Fixed(s));
        }
    }
    out
}
