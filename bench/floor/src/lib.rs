//! `#[derive(Error)]` that generates nothing: the floor against which culprix's build and
//! expansion costs are measured. With the `visit` feature it walks every input token first.
//! With the `replay` feature it emits, for each item, the code culprix generates for it, taken
//! from the file named by `CULPRIX_BENCH_REPLAY` (culprix-expand's output): what delivering that
//! output through a proc macro costs when the macro does no work of its own.

use proc_macro::TokenStream;

#[proc_macro_derive(Error, attributes(backtrace, error, from, source))]
pub fn derive_error(input: TokenStream) -> TokenStream {
    #[cfg(feature = "replay")]
    return replay::expand(input);
    #[cfg(all(feature = "visit", not(feature = "replay")))]
    std::hint::black_box(visit(input));
    #[cfg(not(any(feature = "visit", feature = "replay")))]
    drop(input);
    #[cfg(not(feature = "replay"))]
    TokenStream::new()
}

// Counts the trees of a stream and of every group inside it.
#[cfg(all(feature = "visit", not(feature = "replay")))]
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

#[cfg(feature = "replay")]
mod replay {
    use proc_macro::{TokenStream, TokenTree};
    use std::collections::HashMap;
    use std::sync::OnceLock;

    // Item name -> its generated code, from sections headed `// ---- Name (file:line) ----`.
    fn table() -> &'static HashMap<String, String> {
        static TABLE: OnceLock<HashMap<String, String>> = OnceLock::new();
        TABLE.get_or_init(|| {
            let path = std::env::var("CULPRIX_BENCH_REPLAY").expect("CULPRIX_BENCH_REPLAY");
            let text = std::fs::read_to_string(&path).expect("the replay file");
            let mut out = HashMap::new();
            let mut name: Option<String> = None;
            let mut code = String::new();
            for line in text.lines() {
                if let Some(rest) = line.strip_prefix("// ---- ") {
                    if let Some(n) = name.take() {
                        out.insert(n, std::mem::take(&mut code));
                    }
                    name = rest.split(' ').next().map(str::to_owned);
                } else {
                    code.push_str(line);
                    code.push('\n');
                }
            }
            if let Some(n) = name {
                out.insert(n, code);
            }
            out
        })
    }

    pub fn expand(input: TokenStream) -> TokenStream {
        // The name follows `struct` or `enum`.
        let mut after_keyword = false;
        for tree in input {
            if let TokenTree::Ident(ident) = tree {
                let text = ident.to_string();
                if after_keyword {
                    return table()[&text].parse().expect("the replayed code lexes");
                }
                after_keyword = text == "struct" || text == "enum";
            }
        }
        TokenStream::new()
    }
}
