//! Backtraces through `provide`: the derive's `provide` methods hand out a backtrace field and ask
//! the source first. They need the error member-access feature; on a compiler without it, the test
//! runs itself again under the bootstrap switch.
#![cfg_attr(culprix_provide, feature(error_generic_member_access))]

#[cfg(culprix_provide)]
mod provided {
    use culprix::Error;
    use std::backtrace::Backtrace;
    use std::error::request_ref;
    use std::io;

    fn trace(e: &(dyn std::error::Error + 'static)) -> Option<*const Backtrace> {
        request_ref::<Backtrace>(e).map(std::ptr::from_ref)
    }

    #[derive(Error, Debug)]
    #[error("leaf")]
    pub struct Leaf {
        backtrace: Backtrace,
    }

    fn leaf() -> Leaf {
        Leaf {
            backtrace: Backtrace::capture(),
        }
    }

    #[derive(Error, Debug)]
    #[error("plain")]
    pub struct Plain;

    #[derive(Error, Debug)]
    #[error("own")]
    pub struct Own {
        #[source]
        cause: Plain,
        backtrace: Backtrace,
    }

    #[derive(Error, Debug)]
    #[error("wrapper")]
    pub struct Wrapper {
        #[source]
        cause: Leaf,
        #[backtrace]
        trace: Backtrace,
    }

    #[derive(Error, Debug)]
    #[error("maybe")]
    pub struct Maybe {
        #[source]
        cause: Option<Leaf>,
        #[backtrace]
        backtrace: Option<Backtrace>,
    }

    #[derive(Error, Debug)]
    #[error("converted")]
    pub struct Converted {
        #[from]
        source: io::Error,
        backtrace: Backtrace,
    }

    // The runtime reached under another name: the forwarding to the source goes through it.
    mod rt {
        pub use culprix as runtime;
    }

    #[derive(Error, Debug)]
    #[culprix(crate = self::rt::runtime)]
    #[error("renamed")]
    pub struct Renamed {
        source: Leaf,
        backtrace: Backtrace,
    }

    #[derive(Error, Debug)]
    #[culprix(crate = rt::runtime)]
    pub enum RenamedRows {
        #[error("typed")]
        Typed { source: Leaf, backtrace: Backtrace },
        #[error("forwarded")]
        Forwarded {
            #[backtrace]
            source: Leaf,
        },
    }

    #[test]
    fn structs_provide_the_source_first_then_their_own() {
        let l = leaf();
        assert_eq!(trace(&l), Some(std::ptr::from_ref(&l.backtrace)));

        // The source provides nothing, so the struct's own backtrace answers.
        let own = Own {
            cause: Plain,
            backtrace: Backtrace::capture(),
        };
        assert_eq!(trace(&own), Some(std::ptr::from_ref(&own.backtrace)));

        // The source is asked first, and its backtrace wins.
        let w = Wrapper {
            cause: leaf(),
            trace: Backtrace::capture(),
        };
        assert_eq!(trace(&w), Some(std::ptr::from_ref(&w.cause.backtrace)));

        let none = Maybe {
            cause: None,
            backtrace: None,
        };
        assert_eq!(trace(&none), None);
        let some = Maybe {
            cause: None,
            backtrace: Some(Backtrace::capture()),
        };
        assert_eq!(
            trace(&some),
            some.backtrace.as_ref().map(std::ptr::from_ref)
        );
        let inner = Maybe {
            cause: Some(leaf()),
            backtrace: Some(Backtrace::capture()),
        };
        assert_eq!(
            trace(&inner),
            inner
                .cause
                .as_ref()
                .map(|c| std::ptr::from_ref(&c.backtrace))
        );

        let c = Converted::from(io::Error::other("x"));
        assert_eq!(trace(&c), Some(std::ptr::from_ref(&c.backtrace)));

        let r = Renamed {
            source: leaf(),
            backtrace: Backtrace::capture(),
        };
        assert_eq!(trace(&r), Some(std::ptr::from_ref(&r.source.backtrace)));
    }

    #[derive(Error, Debug)]
    pub enum Rows {
        // A backtrace found by its type beside a source: the source first, then its own.
        #[error("typed")]
        Typed { source: Leaf, backtrace: Backtrace },
        // #[backtrace] on the source itself: only forwarded.
        #[error("forwarded")]
        Forwarded {
            #[backtrace]
            source: Leaf,
        },
        // A #[backtrace] field beside a different source: only its own.
        #[error("separate")]
        Separate {
            #[source]
            cause: Leaf,
            #[backtrace]
            trace: Backtrace,
        },
        #[error("optional")]
        Optional {
            #[backtrace]
            trace: Option<Backtrace>,
        },
        #[error("none")]
        Nothing,
        #[error("from")]
        Converted {
            #[from]
            source: io::Error,
            backtrace: Backtrace,
        },
    }

    #[test]
    fn enum_rows() {
        let typed = Rows::Typed {
            source: leaf(),
            backtrace: Backtrace::capture(),
        };
        let Rows::Typed { source, .. } = &typed else {
            unreachable!()
        };
        assert_eq!(trace(&typed), Some(std::ptr::from_ref(&source.backtrace)));

        let fwd = Rows::Forwarded { source: leaf() };
        let Rows::Forwarded { source } = &fwd else {
            unreachable!()
        };
        assert_eq!(trace(&fwd), Some(std::ptr::from_ref(&source.backtrace)));

        let sep = Rows::Separate {
            cause: leaf(),
            trace: Backtrace::capture(),
        };
        let Rows::Separate { trace: own, .. } = &sep else {
            unreachable!()
        };
        assert_eq!(trace(&sep), Some(std::ptr::from_ref(own)));

        assert_eq!(trace(&Rows::Optional { trace: None }), None);
        let opt = Rows::Optional {
            trace: Some(Backtrace::capture()),
        };
        let Rows::Optional { trace: Some(t) } = &opt else {
            unreachable!()
        };
        assert_eq!(trace(&opt), Some(std::ptr::from_ref(t)));

        assert_eq!(trace(&Rows::Nothing), None);

        let from = Rows::from(io::Error::other("y"));
        let Rows::Converted { backtrace, .. } = &from else {
            unreachable!()
        };
        assert_eq!(trace(&from), Some(std::ptr::from_ref(backtrace)));

        for row in [
            RenamedRows::Typed {
                source: leaf(),
                backtrace: Backtrace::capture(),
            },
            RenamedRows::Forwarded { source: leaf() },
        ] {
            let (RenamedRows::Typed { source, .. } | RenamedRows::Forwarded { source }) = &row;
            assert_eq!(trace(&row), Some(std::ptr::from_ref(&source.backtrace)));
        }
    }
}

// The fixture harness is written for the current toolchain (OnceLock, Option::is_none_or): left
// out of the build with the oldest supported Rust (.ci/run), with the test that uses it.
#[cfg(not(culprix_oldest_rust))]
#[path = "fixture/mod.rs"]
mod fixture;

/// Transparent wrappers over an error with a backtrace, with `#[backtrace]` on the field and
/// without, as structs and as variants, written out and built by `macro_rules!`: they compile
/// silently and show the inner error; with `provide`, asking the wrapper for a backtrace gives
/// the inner error's own.
#[cfg(not(culprix_oldest_rust))]
#[test]
fn transparent_wrappers_forward_the_backtrace() {
    const PROGRAM: &str = r#"#![deny(warnings)]
use std::backtrace::Backtrace;

#[derive(culprix::Error, Debug)]
#[error("inner {code}")]
pub struct Inner {
    code: u8,
    backtrace: Backtrace,
}

#[derive(culprix::Error, Debug)]
#[error(transparent)]
pub struct Marked(#[backtrace] Inner);

#[derive(culprix::Error, Debug)]
#[error(transparent)]
pub struct Plain(Inner);

#[derive(culprix::Error, Debug)]
#[error(transparent)]
pub struct MarkedFrom {
    #[from]
    #[backtrace]
    inner: Inner,
}

#[derive(culprix::Error, Debug)]
pub enum Rows {
    #[error(transparent)]
    Marked(#[backtrace] Inner),
    #[error(transparent)]
    Plain(Inner),
    #[error(transparent)]
    Named {
        #[backtrace]
        inner: Inner,
    },
}

macro_rules! wrapper {
    ($name:ident, $rows:ident, $($attr:tt)*) => {
        #[derive(culprix::Error, Debug)]
        #[error(transparent)]
        pub struct $name($($attr)* Inner);

        #[derive(culprix::Error, Debug)]
        pub enum $rows {
            #[error(transparent)]
            Only($($attr)* Inner),
        }
    };
}

wrapper!(BuiltMarked, BuiltMarkedRows, #[backtrace]);
wrapper!(BuiltPlain, BuiltPlainRows,);

fn inner() -> Inner {
    Inner {
        code: 7,
        backtrace: Backtrace::capture(),
    }
}

fn main() {
    use std::error::Error;
    let mf = MarkedFrom::from(inner());
    let wrappers: [(&str, &dyn Error); 10] = [
        ("Marked", &Marked(inner())),
        ("Plain", &Plain(inner())),
        ("MarkedFrom", &mf),
        ("Rows::Marked", &Rows::Marked(inner())),
        ("Rows::Plain", &Rows::Plain(inner())),
        ("Rows::Named", &Rows::Named { inner: inner() }),
        ("BuiltMarked", &BuiltMarked(inner())),
        ("BuiltPlain", &BuiltPlain(inner())),
        ("BuiltMarkedRows", &BuiltMarkedRows::Only(inner())),
        ("BuiltPlainRows", &BuiltPlainRows::Only(inner())),
    ];
    for (what, e) in wrappers.iter() {
        assert_eq!(e.to_string(), "inner 7", "Display of {}", what);
        assert!(e.source().is_none(), "source of {}", what);
    }
    let _ = &mf.inner.backtrace;
    PROVIDE
}
"#;
    const PROVIDE: &str = r#"
    fn trace(e: &(dyn std::error::Error + 'static)) -> Option<*const Backtrace> {
        std::error::request_ref::<Backtrace>(e).map(|b| b as *const Backtrace)
    }
    let held = |i: &Inner| Some(&i.backtrace as *const Backtrace);
    let m = Marked(inner());
    assert_eq!(trace(&m), held(&m.0), "Marked");
    let p = Plain(inner());
    assert_eq!(trace(&p), held(&p.0), "Plain");
    assert_eq!(trace(&mf), held(&mf.inner), "MarkedFrom");
    for row in [Rows::Marked(inner()), Rows::Plain(inner()), Rows::Named { inner: inner() }] {
        let i = match row {
            Rows::Marked(ref i) | Rows::Plain(ref i) | Rows::Named { inner: ref i } => i,
        };
        assert_eq!(trace(&row), held(i), "{:?}", row);
    }
    let bm = BuiltMarked(inner());
    assert_eq!(trace(&bm), held(&bm.0), "BuiltMarked");
    let bp = BuiltPlain(inner());
    assert_eq!(trace(&bp), held(&bp.0), "BuiltPlain");
    let bmr = BuiltMarkedRows::Only(inner());
    let BuiltMarkedRows::Only(ref i) = bmr;
    assert_eq!(trace(&bmr), held(i), "BuiltMarkedRows");
    let bpr = BuiltPlainRows::Only(inner());
    let BuiltPlainRows::Only(ref i) = bpr;
    assert_eq!(trace(&bpr), held(i), "BuiltPlainRows");
"#;
    let program = PROGRAM.replace("PROVIDE", if fixture::provide() { PROVIDE } else { "" });
    if let Err(report) = fixture::run_text("transparent_backtraces", "2021", &program) {
        panic!("{report}");
    }
}

// Without the feature the same file is built and run again with RUSTC_BOOTSTRAP=1, in a target
// folder of its own. The oldest supported Rust has the feature under another API (and no
// Backtrace), so the derive generates no `provide` there even with the switch.
#[cfg(not(any(culprix_provide, culprix_oldest_rust)))]
#[test]
fn provide_under_the_bootstrap_switch() {
    fixture::rerun_under_bootstrap("provide", None, 3);
}
