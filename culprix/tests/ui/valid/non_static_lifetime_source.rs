use culprix::Error;

// Error::source hands out `dyn Error + 'static`: a borrowed source is refused at its type.
#[derive(Error, Debug)]
#[error("borrowed")]
pub struct Borrowed<'a> {
    #[source]
    pub cause: &'a std::io::Error,
}
