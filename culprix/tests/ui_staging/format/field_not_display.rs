// A field shown with `{values}` whose type has no Display: rustc says so at the placeholder, and
// the message names no item of the runtime's private module.
use culprix::Error;

#[derive(Error, Debug)]
#[error("values {values}")]
pub struct NotShown {
    values: Vec<u8>,
}
