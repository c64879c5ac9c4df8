//! Derived items compile and behave wherever a module puts them: without the prelude
//! (`#![no_implicit_prelude]`), beside modules named `culprix`, `std` and `core`, and beside local
//! items and macros named like the prelude's. Each scope is tried in every edition, with the items
//! written out, passed through a `macro_rules!` macro as the caller's tokens, and written in a
//! macro's body; the program checks Display, the source chain, the conversions and (where errors
//! get `provide`) the backtraces.
// The fixture harness is written for the current toolchain (OnceLock, Option::is_none_or): left
// out of the build with the oldest supported Rust (.ci/run).
#![cfg(not(culprix_oldest_rust))]

mod fixture;

/// The scopes: what each module holds beside the items.
const SCOPES: &[(&str, &str)] = &[
    ("no_prelude", "#![no_implicit_prelude]"),
    (
        "shadowing_modules",
        "mod culprix {}\n    mod std {}\n    mod core {}",
    ),
    ("shadowing_names", SHADOWING_NAMES),
    (
        "no_prelude_beside_shadowing_modules",
        "#![no_implicit_prelude]\n    mod culprix {}\n    mod std {}\n    mod core {}",
    ),
];

/// Local items and macros named like those of the prelude that generated code might name.
const SHADOWING_NAMES: &str = include_str!("fixture/scopes/shadowing_names.rs");

/// The items, every path rooted as a user must write them in these scopes. `DYN_ERROR` stands
/// for the error trait after `dyn` (edition 2015 reads `dyn ::std` as a path).
const ITEMS: &str = r#"
    #[derive(::culprix::Error, ::std::fmt::Debug)]
    #[error("cannot open {path} (code {code:>3}, {})", .path.display())]
    pub struct Open {
        pub path: ::std::path::PathBuf,
        pub code: u8,
        #[source]
        pub cause: super::Leaf,
    }

    #[derive(::culprix::Error, ::std::fmt::Debug)]
    #[error("converted {0}")]
    pub struct Converted(#[from] pub super::Leaf, pub ::std::backtrace::Backtrace);

    #[derive(::culprix::Error, ::std::fmt::Debug)]
    #[error(transparent)]
    pub struct Wrapped(#[from] pub Open);

    #[derive(::culprix::Error, ::std::fmt::Debug)]
    pub enum Failure<T: ::std::fmt::Debug> {
        #[error("open failed")]
        Open(#[from] Open),
        #[error("read {path} at {line}: {detail}")]
        Read {
            path: ::std::path::PathBuf,
            line: T,
            detail: &'static str,
            #[source]
            cause: ::std::option::Option<super::Leaf>,
            #[backtrace]
            trace: ::std::option::Option<::std::backtrace::Backtrace>,
        },
        #[error(transparent)]
        Other(::std::boxed::Box<dyn DYN_ERROR + ::std::marker::Send + ::std::marker::Sync>),
        #[error("io: {0}")]
        Io(#[from] ::std::io::Error, ::std::backtrace::Backtrace),
        #[error("unit")]
        Unit,
    }
"#;

/// The checks of one module's items, as a macro over the module's name.
const CHECKS: &str = r#"
macro_rules! check {
    ($m:ident) => {{
        let open = || $m::Open {
            path: std::path::PathBuf::from("a/b"),
            code: 7,
            cause: Leaf,
        };
        let e = open();
        assert_eq!(chain(&e), ["cannot open a/b (code   7, a/b)", "leaf"]);
        assert_leaf_source(&e);
        let c = $m::Converted::from(Leaf);
        assert_eq!(chain(&c), ["converted leaf", "leaf"]);
        assert_leaf_source(&c);
        let _ = &c.1;
        let w = $m::Wrapped::from(open());
        assert_eq!(chain(&w), ["cannot open a/b (code   7, a/b)", "leaf"]);
        let f: $m::Failure<u32> = open().into();
        assert_eq!(chain(&f), ["open failed", "cannot open a/b (code   7, a/b)", "leaf"]);
        let r: $m::Failure<u32> = $m::Failure::Read {
            path: std::path::PathBuf::from("p/q"),
            line: 3,
            detail: "bad",
            cause: Some(Leaf),
            trace: None,
        };
        assert_eq!(chain(&r), ["read p/q at 3: bad", "leaf"]);
        assert_leaf_source(&r);
        let o: $m::Failure<u32> = $m::Failure::Other(Box::new(Leaf));
        assert_eq!(chain(&o), ["leaf"]);
        let io: $m::Failure<u32> = std::io::Error::new(std::io::ErrorKind::Other, "disk").into();
        assert_eq!(chain(&io), ["io: disk", "disk"]);
        let u: $m::Failure<u32> = $m::Failure::Unit;
        assert_eq!(chain(&u), ["unit"]);
        PROVIDE_CHECKS
    }};
}
"#;

/// With `provide`: each backtrace is the one the error holds.
const PROVIDE_CHECKS: &str = r#"
        let traced: $m::Failure<u32> = $m::Failure::Read {
            path: std::path::PathBuf::from("p/q"),
            line: 3,
            detail: "bad",
            cause: None,
            trace: Some(std::backtrace::Backtrace::capture()),
        };
        if let $m::Failure::Read { trace: Some(ref t), .. } = traced {
            assert!(same(trace(&traced), t), "backtrace of Failure::Read");
        }
        if let $m::Failure::Io(_, ref t) = io {
            assert!(same(trace(&io), t), "backtrace of Failure::Io");
        }
        assert!(same(trace(&c), &c.1), "backtrace of Converted");
        assert!(trace(&e).is_none(), "backtrace of Open");
"#;

const PROVIDE_HELPERS: &str = r#"
fn trace<'a>(e: &'a (dyn std::error::Error + 'static)) -> Option<&'a std::backtrace::Backtrace> {
    std::error::request_ref::<std::backtrace::Backtrace>(e)
}

fn same(found: Option<&std::backtrace::Backtrace>, held: &std::backtrace::Backtrace) -> bool {
    found.is_some_and(|f| std::ptr::eq(f, held))
}
"#;

const LEAF: &str = r#"
#[derive(Debug)]
pub struct Leaf;

impl std::fmt::Display for Leaf {
    fn fmt(&self, f: &mut std::fmt::Formatter) -> std::fmt::Result {
        f.write_str("leaf")
    }
}

impl std::error::Error for Leaf {}

fn chain(e: &dyn std::error::Error) -> Vec<String> {
    let mut out = vec![e.to_string()];
    let mut cur = e.source();
    while let Some(s) = cur {
        out.push(s.to_string());
        cur = s.source();
    }
    out
}

fn assert_leaf_source(e: &dyn std::error::Error) {
    let source = e.source().expect("a source");
    assert!(source.downcast_ref::<Leaf>().is_some(), "the source of {} is not the Leaf", e);
}
"#;

/// The program for a scope in an edition: the items written out (`plain`), passed through a
/// macro as its caller's tokens (`passed`) and written in a macro's body (`bodied`), each in a
/// module of that scope.
fn program(scope: &str, edition: &str) -> String {
    let dyn_error = if edition == "2015" {
        "(::std::error::Error)"
    } else {
        "::std::error::Error"
    };
    let items = ITEMS.replace("DYN_ERROR", dyn_error);
    let provide = fixture::provide();
    let mut out = String::from("#![deny(warnings)]\n");
    if edition == "2015" {
        out.push_str("extern crate culprix;\n");
    }
    out.push_str(LEAF);
    if provide {
        out.push_str(PROVIDE_HELPERS);
    }
    out.push_str(&format!("\nmod plain {{\n    {scope}\n{items}}}\n"));
    out.push_str(&format!(
        "\nmod passed {{\n    {scope}\n    macro_rules! pass {{ ($($t:tt)*) => {{ $($t)* }} }}\n    \
         pass! {{\n{items}    }}\n}}\n"
    ));
    out.push_str(&format!(
        "\nmod bodied {{\n    {scope}\n    macro_rules! define {{ () => {{\n{items}    }} }}\n    \
         define!();\n}}\n"
    ));
    out.push_str(&CHECKS.replace("PROVIDE_CHECKS", if provide { PROVIDE_CHECKS } else { "" }));
    out.push_str(
        "\nfn main() {\n    check!(plain);\n    check!(passed);\n    check!(bodied);\n}\n",
    );
    out
}

/// Builds and runs the scope's program in every edition; panics with every edition's report.
fn check_scope(name: &str) {
    let (_, scope) = SCOPES
        .iter()
        .find(|(n, _)| *n == name)
        .expect("a scope of the table");
    let mut failures = Vec::new();
    for edition in ["2015", "2018", "2021", "2024"] {
        let program = program(scope, edition);
        if let Err(report) =
            fixture::run_text(&format!("scope_{name}_{edition}"), edition, &program)
        {
            failures.push(format!("edition {edition}: {report}"));
        }
    }
    assert!(failures.is_empty(), "{}", failures.join("\n"));
}

macro_rules! scopes {
    ($($name:ident)*) => {
        $(
            #[test]
            fn $name() {
                check_scope(stringify!($name));
            }
        )*
    };
}

scopes! {
    no_prelude
    shadowing_modules
    shadowing_names
    no_prelude_beside_shadowing_modules
}

/// Without the member-access feature this file runs again under RUSTC_BOOTSTRAP=1, where the
/// errors get `provide` and its paths are checked in every scope too.
#[cfg(not(culprix_provide))]
#[test]
fn scopes_under_the_bootstrap_switch() {
    fixture::rerun_under_bootstrap("scopes", None, SCOPES.len());
}
