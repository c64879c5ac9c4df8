//@ pass
// The deepest nesting that rustc itself accepts derives, and the derived code type-checks:
// 4,096 levels of a type and of an attribute's groups. A tuple type nested 4,096 deep and an
// inferred bound over a type nested 3,000 deep already overflow rustc's own stack once a derive
// uses them, so those shapes stop at 2,048; a display argument goes to rustc's expression parser,
// which follows fewer groups still, and stops at 256 (nesting_rustc_cannot_follow.rs).
#![recursion_limit = "8192"]

include!("../../deep/nesting.rs");

pow2!([Option<] [>] x x x x x x x x x x x x => deep_option!());
pow2!([Option<] [>] x x x x x x x x x x x x => deep_from!());
pow2!([Option<] [>] x x x x x x x x x x x => deep_generic!());
nest_pow2!(deep_tuple!() [u8] tuple x x x x x x x x x x x);
nest_pow2!(deep_attribute!() [] parens x x x x x x x x x x x x);
nest_pow2!(deep_argument!(code) [.code + 1] parens x x x x x x x x);

fn _derived() {
    fn error<E: std::error::Error + 'static>() {}
    error::<DeepOption>();
    error::<DeepGeneric<String>>();
    error::<DeepTuple>();
    error::<DeepAttribute>();
    error::<DeepArgument>();
    let _: DeepFrom = Wrap(None).into();
}
