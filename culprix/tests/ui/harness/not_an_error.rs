// A union cannot be an error: the derive rejects the whole item.

#[derive(culprix::Error)]
pub union NotAnError {
    bits: u32,
    value: f32,
}
