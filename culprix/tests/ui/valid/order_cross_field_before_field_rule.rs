use culprix::Error;

// The rules across the fields come before a field's own: the #[from] that is not the source is
// reported, not the #[error("...")] on the first field.
#[derive(Error, Debug)]
#[error("order")]
pub struct Order {
    #[error("misplaced")]
    #[from]
    pub first: std::io::Error,
    #[source]
    pub second: std::fmt::Error,
}
