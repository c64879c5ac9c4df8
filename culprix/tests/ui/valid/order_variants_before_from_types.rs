use culprix::Error;

// Every variant's own rules are checked before the From source types are compared across
// variants: the duplicate #[source] in `Third` is reported, not the repeated io::Error.
#[derive(Error, Debug)]
#[error("app error")]
pub enum AppError {
    First(#[from] std::io::Error),
    Second(#[from] std::io::Error),
    Third(#[source] std::fmt::Error, #[source] std::fmt::Error),
}
