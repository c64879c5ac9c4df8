//! `#[derive(Error)]` that generates nothing: the floor against which culprix's build and
//! expansion costs are measured. With the `visit` feature it walks every input token first.

use proc_macro::TokenStream;

#[proc_macro_derive(Error, attributes(backtrace, error, from, source))]
pub fn derive_error(input: TokenStream) -> TokenStream {
    #[cfg(feature = "visit")]
    std::hint::black_box(visit(input));
    #[cfg(not(feature = "visit"))]
    drop(input);
    TokenStream::new()
}

// Counts the trees of a stream and of every group inside it.
#[cfg(feature = "visit")]
fn visit(stream: TokenStream) -> usize {
    let mut count = 0;
    for tree in stream {
        count += 1;
        if let proc_macro::TokenTree::Group(group) = std::hint::black_box(tree) {
            count += visit(group.stream());
        }
    }
    count
}
