use culprix::Error;

#[derive(Error)]
#[error("a union")]
pub union Bits {
    int: u32,
    float: f32,
}
