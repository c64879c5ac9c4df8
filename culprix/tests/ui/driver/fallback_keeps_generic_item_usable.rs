use culprix::Error;
use std::fmt::Debug;

// One malformed attribute: its error is the only one, because the fallback implementations let
// the rest of the crate use the type as an error and as Display.
#[derive(Error, Debug)]
#[error = "oops"]
pub struct Tagged<'a, T: Debug, const N: usize>
where
    T: Clone,
{
    name: &'a str,
    value: T,
}

pub fn as_error<'e, T: Debug + Clone + 'static, const N: usize>(
    e: &'e Tagged<'static, T, N>,
) -> &'e (dyn std::error::Error + 'static) {
    e
}

pub fn shown<T: Debug + Clone, const N: usize>(e: &Tagged<'_, T, N>) -> String {
    e.to_string()
}

pub fn boxed(e: Tagged<'static, u8, 3>) -> Box<dyn std::error::Error> {
    Box::new(e)
}
