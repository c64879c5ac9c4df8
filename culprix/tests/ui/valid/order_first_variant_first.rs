use culprix::Error;

// Variants in declaration order: the missing display attribute of `Second` is reported, not the
// transparent `Third` with its two fields.
#[derive(Error, Debug)]
pub enum Order {
    #[error("first")]
    First,
    Second,
    #[error(transparent)]
    Third(u8, u8),
}
