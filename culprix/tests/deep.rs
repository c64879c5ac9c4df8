//! Deeply nested items derive and behave: types nested 1,024 deep, attribute groups 4,096 deep,
//! a display argument in 256 parentheses.
//!
//! This test binary carries debug info, and rustc overflows its stack writing debug info for
//! types nested a few thousand deep, so the types here stop at 1,024 levels; the deepest nesting
//! rustc accepts is compiled by tests/ui/limits/deepest_nesting_rustc_accepts.rs.
#![recursion_limit = "8192"]

use std::error::Error as _;

include!("deep/nesting.rs");

pow2!([Option<] [>] x x x x x x x x x x => deep_option!());
pow2!([Option<] [>] x x x x x x x x x x => deep_from!());
pow2!([Option<] [>] x x x x x x x x x x => deep_generic!());
nest_pow2!(deep_tuple!() [u8] tuple x x x x x x x x x x);
nest_pow2!(deep_attribute!() [] parens x x x x x x x x x x x x);
nest_pow2!(deep_argument!(code) [.code + 1] parens x x x x x x x x);

#[test]
fn nested_types() {
    let option = DeepOption(None);
    assert_eq!(option.to_string(), "deep option");
    assert!(option.source().is_none());

    let from = DeepFrom::from(Wrap(None));
    assert_eq!(from.to_string(), "deep from");
    assert_eq!(
        from.source().map(ToString::to_string).as_deref(),
        Some("wrapped")
    );

    let generic = DeepGeneric::<String>(Wrap(None));
    assert_eq!(generic.to_string(), "deep generic");
    assert_eq!(
        generic.source().map(ToString::to_string).as_deref(),
        Some("wrapped")
    );

    let tuple = DeepTuple(Default::default());
    assert_eq!(tuple.to_string(), "deep tuple");
}

#[test]
fn nested_attribute_groups() {
    // The skipped #[from(...)] leaves the field an ordinary one: no conversion, no source.
    let attribute = DeepAttribute(Wrap(1));
    assert_eq!(attribute.to_string(), "deep attribute");
    assert!(attribute.source().is_none());

    assert_eq!(DeepArgument { code: 41 }.to_string(), "deep argument 42");
}
