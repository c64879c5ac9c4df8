use culprix::Error;

// A field shown bare by its placeholder has no `Display`: rustc's own error at the placeholder,
// with its hint, naming no item of culprix's.
#[derive(Error, Debug)]
#[error("got {bytes}")]
pub struct Struct {
    bytes: Vec<u8>,
}

#[derive(Error, Debug)]
pub enum Enum {
    #[error("got {0}")]
    Positional(Vec<u8>),
}

macro_rules! from_macro {
    ($name:ident, $field:ident) => {
        #[derive(Error, Debug)]
        #[error("got {bytes}")]
        pub struct $name {
            $field: Vec<u8>,
        }
    };
}

from_macro!(Built, bytes);
