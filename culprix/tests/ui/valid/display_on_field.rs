use culprix::Error;

// #[error("...")] goes on the struct or variant, not on a field.
#[derive(Error, Debug)]
#[error("outer")]
pub struct Outer {
    pub code: u32,
    #[error("inner")]
    pub name: String,
}
