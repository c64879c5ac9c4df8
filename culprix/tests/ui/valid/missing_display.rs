use culprix::Error;

// Once one variant has a display attribute, every variant needs one (or transparent).
#[derive(Error, Debug)]
pub enum AppError {
    #[error("not found")]
    NotFound,
    /// No display attribute here.
    Denied { user: String },
}
