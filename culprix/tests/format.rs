//! Field placeholders and leading-dot arguments in display attributes.

use culprix::Error;
use std::fmt::Debug;

#[derive(Error, Debug)]
#[error("invalid {name}: {code:?}")]
pub struct Named {
    name: &'static str,
    code: i32,
}

#[derive(Error, Debug)]
#[error("bad index {0}, then {1:?}")]
pub struct Positional(u32, &'static str);

#[derive(Error, Debug)]
#[error("raw {r#type} {type_:?}")]
pub struct Raw {
    r#type: &'static str,
    type_: u8,
}

#[derive(Error, Debug)]
#[error("{n:?} {n:x} {n:#X} {n:o} {n:b} {n:#010b} {f:e} {f:E} {f:.2} {n:>6}|{n:<4}|")]
pub struct Traits {
    n: u32,
    f: f64,
}

#[derive(Error, Debug)]
#[error("ptr {p:p}")]
pub struct Pointer {
    p: &'static u8,
}

#[derive(Error, Debug)]
#[error("width {v:w$} precision {f:.p$} star {f:.*}|", 3)]
pub struct WidthPrecision {
    v: u8,
    w: usize,
    f: f64,
    p: usize,
}

#[derive(Error, Debug)]
#[error("{{literal}} {{{x}}} }}")]
pub struct Escaped {
    x: u8,
}

#[derive(Error, Debug)]
#[error("{x} and {x} and {x:?}")]
pub struct Repeated {
    x: &'static str,
}

#[derive(Error, Debug)]
#[error("{code} vs field", code = self.code + 1)]
pub struct UserArgument {
    code: u8,
}

#[derive(Error, Debug)]
#[error("{} {}", .items.len(), f(.items[0], [*.first, *.first], { let x = *.first; x.min(9) }))]
pub struct InCalls {
    items: Vec<u8>,
    first: u8,
}

fn f(a: u8, b: [u8; 2], c: u8) -> String {
    format!("{a}{}{}{c}", b[0], b[1])
}

// The shorthand wherever an operand starts: a struct literal's field, a range's ends, after `..=`.
#[derive(Debug)]
pub struct Span {
    pub start: u8,
    pub len: u8,
}

#[derive(Error, Debug)]
#[error("{:?} {:?} {:?} {}", Span { start: *.start, len: *.len }, .start.. .end, ..=.end, (*.start..=*.end).count())]
pub struct InOperandPlaces {
    start: u8,
    len: u8,
    end: u8,
}

#[derive(Error, Debug)]
#[error("nested {}", .0.1)]
pub struct NestedTuple((u8, &'static str));

#[derive(Error, Debug)]
#[error("{0}, {}", .1)]
pub struct Mixed(u8, u8);

#[derive(Error, Debug)]
#[error("no placeholders")]
pub struct Plain;

// Names beyond ASCII are names all the same; one that is no field is captured from scope.
const STRASSE: &str = "hauptstraße";

#[derive(Error, Debug)]
#[error("größe {größe:?} in {STRASSE}")]
pub struct NonAscii {
    größe: u32,
}

#[test]
fn format_strings() {
    let cases: Vec<(Box<dyn std::error::Error>, &str)> = vec![
        (
            Box::new(Named {
                name: "port",
                code: -1,
            }),
            "invalid port: -1",
        ),
        (
            Box::new(Positional(4, "four")),
            "bad index 4, then \"four\"",
        ),
        (
            Box::new(Raw {
                r#type: "t",
                type_: 2,
            }),
            "raw t 2",
        ),
        (
            Box::new(Traits { n: 42, f: 1500.0 }),
            "42 2a 0x2A 52 101010 0b00101010 1.5e3 1.5E3 1500.00     42|42  |",
        ),
        (
            Box::new(WidthPrecision {
                v: 7,
                w: 3,
                f: 1.23456,
                p: 2,
            }),
            "width   7 precision 1.23 star 1.235|",
        ),
        (Box::new(Escaped { x: 5 }), "{literal} {5} }"),
        (Box::new(Repeated { x: "r" }), "r and r and \"r\""),
        (Box::new(UserArgument { code: 1 }), "2 vs field"),
        (
            Box::new(InCalls {
                items: vec![9],
                first: 1,
            }),
            "1 9111",
        ),
        (
            Box::new(InOperandPlaces {
                start: 2,
                len: 3,
                end: 5,
            }),
            "Span { start: 2, len: 3 } 2..5 ..=5 4",
        ),
        (Box::new(NestedTuple((1, "deep"))), "nested deep"),
        (Box::new(Mixed(1, 2)), "1, 2"),
        (Box::new(Plain), "no placeholders"),
        (Box::new(NonAscii { größe: 3 }), "größe 3 in hauptstraße"),
    ];
    for (err, want) in cases {
        assert_eq!(err.to_string(), want);
    }
    // A placeholder formats the field itself (through the local bound to it), so `{p:p}` shows
    // where the field lives, as `{:p}` of `&self.p` would.
    static BYTE: u8 = 0;
    let p = Pointer { p: &BYTE };
    assert_eq!(p.to_string(), format!("ptr {:p}", &p.p));
}

// One enum-level format string, expanded against each variant's own fields.
#[derive(Error, Debug)]
#[error("failed: {0}")]
pub enum Inherited {
    First(&'static str),
    Second(u32),
    #[error("own {code:?} {0}", code = 5)]
    Own(u8),
    #[error("named {detail}")]
    Named {
        detail: String,
    },
}

#[test]
fn enum_variants_with_an_inherited_format_string() {
    assert_eq!(Inherited::First("a").to_string(), "failed: a");
    assert_eq!(Inherited::Second(2).to_string(), "failed: 2");
    assert_eq!(Inherited::Own(1).to_string(), "own 5 1");
    assert_eq!(
        Inherited::Named { detail: "d".into() }.to_string(),
        "named d"
    );
}

#[derive(Error, Debug)]
#[error("path {path}")]
pub struct PathField {
    path: std::path::PathBuf,
}

#[derive(Error, Debug)]
#[error("borrowed {path}")]
pub struct PathRef<'a> {
    path: &'a std::path::Path,
}

#[test]
fn paths_display_like_path_display() {
    let p = PathField {
        path: "/tmp/x".into(),
    };
    assert_eq!(p.to_string(), "path /tmp/x");
    let r = PathRef {
        path: std::path::Path::new("rel/y"),
    };
    assert_eq!(r.to_string(), "borrowed rel/y");
}

// Generic fields get the bounds their placeholders need.
#[derive(Error, Debug)]
#[error("{value} / {extra:?} / {both} {both:?}")]
pub struct GenericFields<A, B, C> {
    value: A,
    extra: B,
    both: C,
}

#[derive(Error, Debug)]
pub enum GenericVariants<T> {
    #[error("shown {0}")]
    Shown(T),
    #[error("debugged {0:?}")]
    Debugged(T),
}

#[test]
fn generic_fields_get_display_bounds() {
    #[derive(Debug)]
    struct OnlyDebug;
    let g = GenericFields {
        value: 1u8,
        extra: OnlyDebug,
        both: "b",
    };
    assert_eq!(g.to_string(), "1 / OnlyDebug / b \"b\"");
    assert_eq!(GenericVariants::Shown(3).to_string(), "shown 3");
    assert_eq!(GenericVariants::Debugged(3).to_string(), "debugged 3");
}
