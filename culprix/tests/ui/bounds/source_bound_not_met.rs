use culprix::Error;

// A generic source makes the error implementation require `E: Error + 'static`.
#[derive(Error, Debug)]
#[error("wrapped")]
pub struct Wrap<E> {
    #[source]
    inner: E,
}

pub fn boxed() -> Box<dyn std::error::Error> {
    Box::new(Wrap { inner: 7u8 })
}
