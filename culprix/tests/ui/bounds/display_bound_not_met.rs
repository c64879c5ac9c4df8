use culprix::Error;

// `{0}` makes the display implementation require `T: Display`.
#[derive(Error, Debug)]
#[error("value {0}")]
pub struct Shown<T>(T);

#[derive(Debug)]
pub struct NotDisplay;

pub fn boxed() -> Box<dyn std::error::Error> {
    Box::new(Shown(NotDisplay))
}
