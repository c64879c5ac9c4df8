use culprix::Error;

// Fields in declaration order: the third field's error is reported, not the fourth's.
#[derive(Error, Debug)]
#[error("fields")]
pub struct Fields {
    a: u8,
    b: u8,
    #[backtrace(x)]
    c: u8,
    #[source(y)]
    d: u8,
}
