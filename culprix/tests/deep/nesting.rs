// Deeply nested error types, written by macros as plain token trees (as if typed out), for
// tests/deep.rs and tests/ui/limits/deepest_nesting_rustc_accepts.rs. Each shape's depth is a
// power of two: `pow2!` doubles a run of tokens once per `x` it is given.

use culprix::Error;
use std::fmt;

/// An error for any `T`, whose formatting does not walk into `T`: formatting a deeply nested
/// `Option` would take rustc deeper than it goes.
pub struct Wrap<T>(pub T);

impl<T> fmt::Debug for Wrap<T> {
    fn fmt(&self, f: &mut fmt::Formatter) -> fmt::Result {
        f.write_str("Wrap")
    }
}

impl<T> fmt::Display for Wrap<T> {
    fn fmt(&self, f: &mut fmt::Formatter) -> fmt::Result {
        f.write_str("wrapped")
    }
}

impl<T> std::error::Error for Wrap<T> {}

/// `Debug` by name only, for the same reason.
macro_rules! name_debug {
    ($name:ident $(<$t:ident>)?) => {
        impl$(<$t>)? fmt::Debug for $name$(<$t>)? {
            fn fmt(&self, f: &mut fmt::Formatter) -> fmt::Result {
                f.write_str(stringify!($name))
            }
        }
    };
}

/// `pow2!([a] [b] x x x => cb!(args))` doubles the token runs `a` and `b` once per `x`, then
/// calls `cb!(args [a...] [b...])`.
macro_rules! pow2 {
    ([$($a:tt)*] [$($b:tt)*] x $($rest:tt)*) => {
        pow2!([$($a)* $($a)*] [$($b)* $($b)*] $($rest)*);
    };
    ([$($a:tt)*] [$($b:tt)*] => $cb:ident!($($args:tt)*)) => {
        $cb!($($args)* [$($a)*] [$($b)*]);
    };
}

/// `nest!(cb!(args) [inner] kind [x ...])` wraps `inner` once per `x` in parentheses, around
/// `inner ,` for kind `tuple` and around `inner` for kind `parens`, then calls `cb!(args group)`.
macro_rules! nest {
    ($cb:ident!($($args:tt)*) [$($inner:tt)*] tuple [x $($rest:tt)*]) => {
        nest!($cb!($($args)*) [($($inner)*,)] tuple [$($rest)*]);
    };
    ($cb:ident!($($args:tt)*) [$($inner:tt)*] parens [x $($rest:tt)*]) => {
        nest!($cb!($($args)*) [($($inner)*)] parens [$($rest)*]);
    };
    ($cb:ident!($($args:tt)*) [$($inner:tt)*] $kind:ident []) => {
        $cb!($($args)* $($inner)*);
    };
}

/// `nest!` 2^k times, one doubling per `x`.
macro_rules! nest_pow2 {
    ($cb:ident!($($args:tt)*) [$($inner:tt)*] $kind:ident $($bits:tt)*) => {
        pow2!([x] [] $($bits)* => nest_markers!($cb!($($args)*) [$($inner)*] $kind));
    };
}
macro_rules! nest_markers {
    ($cb:ident!($($args:tt)*) [$($inner:tt)*] $kind:ident [$($x:tt)*] []) => {
        nest!($cb!($($args)*) [$($inner)*] $kind [$($x)*]);
    };
}

// The shapes. Use: `pow2!([Option<] [>] x x ... => deep_option!());`

// A plain field of a nested type.
macro_rules! deep_option {
    ([$($open:tt)*] [$($close:tt)*]) => {
        #[derive(Error)]
        #[error("deep option")]
        pub struct DeepOption(pub $($open)* u8 $($close)*);
        name_debug!(DeepOption);
    };
}

// A #[from] source of a nested type, which the From impl's header repeats.
macro_rules! deep_from {
    ([$($open:tt)*] [$($close:tt)*]) => {
        #[derive(Error)]
        #[error("deep from")]
        pub struct DeepFrom(#[from] pub Wrap<$($open)* u8 $($close)*>);
        name_debug!(DeepFrom);
    };
}

// A generic source with the type parameter at the bottom: the inferred bound repeats the whole
// type in the where-clause.
macro_rules! deep_generic {
    ([$($open:tt)*] [$($close:tt)*]) => {
        #[derive(Error)]
        #[error("deep generic")]
        pub struct DeepGeneric<T>(#[source] pub Wrap<$($open)* T $($close)*>);
        name_debug!(DeepGeneric<T>);
    };
}

// A field of a nested 1-tuple type. Use: `nest_pow2!(deep_tuple!() [u8] tuple x x ...);`
macro_rules! deep_tuple {
    ($($ty:tt)*) => {
        #[derive(Error)]
        #[error("deep tuple")]
        pub struct DeepTuple(pub $($ty)*);
        name_debug!(DeepTuple);
    };
}

// Nested parentheses inside another derive's helper attribute, which this derive skips.
// Use: `nest_pow2!(deep_attribute!() [] parens x x ...);`
macro_rules! deep_attribute {
    ($($group:tt)*) => {
        #[derive(Error)]
        #[error("deep attribute")]
        pub struct DeepAttribute(#[from $($group)*] pub Wrap<u8>);
        name_debug!(DeepAttribute);
    };
}

// A display argument in nested parentheses, its leading-dot field rewritten at the bottom. The
// field's name comes from where the argument does, so that both are the same identifier.
// Use: `nest_pow2!(deep_argument!(code) [.code + 1] parens x x ...);`
macro_rules! deep_argument {
    ($field:ident $($expr:tt)*) => {
        #[derive(Error)]
        #[error("deep argument {}", $($expr)*)]
        pub struct DeepArgument {
            $field: u8,
        }
        name_debug!(DeepArgument);
    };
}
