//! The Rust half of the bridge to the C++ core.
//!
//! # Buffer format
//!
//! The input is flattened depth-first into one byte buffer; every span it holds goes into a table
//! whose index is the span id. Id 0 is `Span::call_site()`. All integers are little-endian `u32`
//! unless marked `u8`.
//!
//! ```text
//! stream  := count tree{count}
//! tree    := 0:u8 span len bytes{len}        identifier, text as written (a raw one keeps r#)
//!          | 1:u8 span char:u8 joint:u8       punctuation (joint: 1 when joined to the next)
//!          | 2:u8 span len bytes{len}        literal, its source text
//!          | 3:u8 delim:u8 span open close stream
//!                                             group (delim 0 ( ), 1 { }, 2 [ ], 3 invisible)
//! ```
//!
//! The output has the same shape, except that an output group carries one span id
//! (`3:u8 delim:u8 span stream`), set on the rebuilt group with `Group::set_span`. Span ids in the
//! output index the input's table.
//!
//! One C entry point, `culprix_derive`, takes the input buffer, the number of spans and option
//! flags (bit 0: generate `provide` methods) and returns the output buffer; `culprix_free`
//! releases it. The C++ half catches everything and
//! answers a failure with a compile error; on this side every read is checked, so a malformed
//! output buffer also becomes a compile error, never a panic.

use proc_macro::{Delimiter, Group, Ident, Literal, Punct, Spacing, Span, TokenStream, TokenTree};
use std::collections::BTreeSet;
use std::panic::{catch_unwind, AssertUnwindSafe};

extern "C" {
    fn culprix_derive(
        input: *const u8,
        input_len: usize,
        span_count: u32,
        flags: u32,
        output: *mut *mut u8,
        output_len: *mut usize,
    ) -> i32;
    fn culprix_free(output: *mut u8);
}

const IDENT: u8 = 0;
const PUNCT: u8 = 1;
const LITERAL: u8 = 2;
const GROUP: u8 = 3;

/// Flag bit: the compiler accepts the error member-access feature, so `provide` methods compile.
const FLAG_PROVIDE: u32 = 1;

pub fn expand(input: TokenStream) -> TokenStream {
    match catch_unwind(AssertUnwindSafe(|| run(input))) {
        Ok(Ok(out)) => out,
        Ok(Err(message)) => compile_error(message),
        Err(_) => compile_error("culprix: internal error in the derive"),
    }
}

fn run(input: TokenStream) -> Result<TokenStream, &'static str> {
    let (buf, spans, unicode_idents) = encode(input);
    let span_count = u32::try_from(spans.len()).map_err(|_| "culprix: input too large")?;
    let mut out: *mut u8 = std::ptr::null_mut();
    let mut out_len: usize = 0;
    // SAFETY: the buffer is valid for its length; the core writes an owned allocation (or null)
    // into `out` and its length into `out_len`, which we release with `culprix_free` below.
    let flags = if cfg!(culprix_provide) {
        FLAG_PROVIDE
    } else {
        0
    };
    let rc = unsafe {
        culprix_derive(
            buf.as_ptr(),
            buf.len(),
            span_count,
            flags,
            &mut out,
            &mut out_len,
        )
    };
    if out.is_null() {
        return Err("culprix: the derive core failed without an answer");
    }
    // SAFETY: `out` points to `out_len` initialised bytes owned by the core until freed.
    let bytes = unsafe { std::slice::from_raw_parts(out, out_len) }.to_vec();
    // SAFETY: `out` came from `culprix_derive` and is released exactly once.
    unsafe { culprix_free(out) };
    // A failing core still answers with a compile error when it can; use it.
    decode(&bytes, &spans, &unicode_idents).ok_or(if rc == 0 {
        "culprix: malformed output from the derive core"
    } else {
        "culprix: the derive core failed"
    })
}

fn compile_error(message: &str) -> TokenStream {
    let span = Span::call_site();
    let mut tokens = Vec::new();
    for (i, part) in ["core", "compile_error"].iter().enumerate() {
        let mut colon = Punct::new(':', Spacing::Joint);
        colon.set_span(span);
        tokens.push(TokenTree::Punct(colon));
        let mut colon = Punct::new(':', Spacing::Alone);
        colon.set_span(span);
        tokens.push(TokenTree::Punct(colon));
        tokens.push(TokenTree::Ident(Ident::new(part, span)));
        if i == 1 {
            tokens.push(TokenTree::Punct(Punct::new('!', Spacing::Alone)));
        }
    }
    let mut lit = Literal::string(message);
    lit.set_span(span);
    let mut group = Group::new(Delimiter::Brace, TokenStream::from(TokenTree::Literal(lit)));
    group.set_span(span);
    tokens.push(TokenTree::Group(group));
    tokens.into_iter().collect()
}

// ---------------------------------------------------------------------------------------------
// Encoding, iterative so that deep nesting costs heap, not stack.

struct Writer {
    buf: Vec<u8>,
    spans: Vec<Span>,
    /// The input's identifiers that are not ASCII (see `make_ident`).
    unicode_idents: BTreeSet<String>,
}

impl Writer {
    fn u8(&mut self, v: u8) {
        self.buf.push(v);
    }
    fn u32(&mut self, v: u32) {
        self.buf.extend_from_slice(&v.to_le_bytes());
    }
    fn span(&mut self, s: Span) {
        let id = u32::try_from(self.spans.len()).unwrap_or(u32::MAX);
        self.spans.push(s);
        self.u32(id);
    }
    fn text(&mut self, s: &str) {
        self.u32(u32::try_from(s.len()).unwrap_or(u32::MAX));
        self.buf.extend_from_slice(s.as_bytes());
    }
    // Writes a placeholder count and returns its offset.
    fn count_slot(&mut self) -> usize {
        let at = self.buf.len();
        self.u32(0);
        at
    }
    fn patch(&mut self, at: usize, count: u32) {
        if let Some(slot) = self.buf.get_mut(at..at + 4) {
            slot.copy_from_slice(&count.to_le_bytes());
        }
    }
}

fn encode(input: TokenStream) -> (Vec<u8>, Vec<Span>, BTreeSet<String>) {
    let mut w = Writer {
        buf: Vec::with_capacity(4096),
        spans: Vec::with_capacity(512),
        unicode_idents: BTreeSet::new(),
    };
    w.spans.push(Span::call_site());
    let root = w.count_slot();
    let mut stack = vec![(input.into_iter(), root, 0u32)];
    while let Some((iter, _, count)) = stack.last_mut() {
        let Some(tt) = iter.next() else {
            if let Some((_, at, count)) = stack.pop() {
                w.patch(at, count);
            }
            continue;
        };
        *count += 1;
        match tt {
            TokenTree::Ident(i) => {
                w.u8(IDENT);
                w.span(i.span());
                let text = i.to_string();
                w.text(&text);
                if !text.is_ascii() {
                    w.unicode_idents.insert(text);
                }
            }
            TokenTree::Punct(p) => {
                w.u8(PUNCT);
                w.span(p.span());
                w.u8(u8::try_from(p.as_char()).unwrap_or(b'?'));
                w.u8(u8::from(p.spacing() == Spacing::Joint));
            }
            TokenTree::Literal(l) => {
                w.u8(LITERAL);
                w.span(l.span());
                w.text(&l.to_string());
            }
            TokenTree::Group(g) => {
                w.u8(GROUP);
                w.u8(match g.delimiter() {
                    Delimiter::Parenthesis => 0,
                    Delimiter::Brace => 1,
                    Delimiter::Bracket => 2,
                    Delimiter::None => 3,
                });
                w.span(g.span());
                w.span(g.span_open());
                w.span(g.span_close());
                let at = w.count_slot();
                stack.push((g.stream().into_iter(), at, 0));
            }
        }
    }
    (w.buf, w.spans, w.unicode_idents)
}

// ---------------------------------------------------------------------------------------------
// Decoding, checked at every step.

struct Reader<'a> {
    buf: &'a [u8],
    pos: usize,
    spans: &'a [Span],
}

impl Reader<'_> {
    fn u8(&mut self) -> Option<u8> {
        let v = *self.buf.get(self.pos)?;
        self.pos += 1;
        Some(v)
    }
    fn u32(&mut self) -> Option<u32> {
        let bytes = self.buf.get(self.pos..self.pos.checked_add(4)?)?;
        self.pos += 4;
        Some(u32::from_le_bytes(bytes.try_into().ok()?))
    }
    fn span(&mut self) -> Option<Span> {
        let id = usize::try_from(self.u32()?).ok()?;
        self.spans.get(id).copied()
    }
    fn text(&mut self) -> Option<&str> {
        let len = usize::try_from(self.u32()?).ok()?;
        let bytes = self.buf.get(self.pos..self.pos.checked_add(len)?)?;
        self.pos += len;
        std::str::from_utf8(bytes).ok()
    }
}

struct Open {
    tokens: Vec<TokenTree>,
    left: u32,
    delim: Delimiter,
    span: Span,
}

fn decode(buf: &[u8], spans: &[Span], unicode_idents: &BTreeSet<String>) -> Option<TokenStream> {
    let mut r = Reader { buf, pos: 0, spans };
    let count = r.u32()?;
    let mut stack = vec![Open {
        tokens: Vec::new(),
        left: count,
        delim: Delimiter::None,
        span: Span::call_site(),
    }];
    loop {
        let top = stack.last_mut()?;
        if top.left == 0 {
            let done = stack.pop()?;
            let stream: TokenStream = done.tokens.into_iter().collect();
            match stack.last_mut() {
                None => return (r.pos == buf.len()).then_some(stream),
                Some(parent) => {
                    let mut group = Group::new(done.delim, stream);
                    group.set_span(done.span);
                    parent.tokens.push(TokenTree::Group(group));
                }
            }
            continue;
        }
        top.left -= 1;
        match r.u8()? {
            IDENT => {
                let span = r.span()?;
                let text = r.text()?;
                let tt = make_ident(text, span, unicode_idents)?;
                stack.last_mut()?.tokens.push(tt);
            }
            PUNCT => {
                let span = r.span()?;
                let ch = char::from(r.u8()?);
                let spacing = if r.u8()? == 1 {
                    Spacing::Joint
                } else {
                    Spacing::Alone
                };
                if !is_punct_char(ch) {
                    return None;
                }
                let mut p = Punct::new(ch, spacing);
                p.set_span(span);
                stack.last_mut()?.tokens.push(TokenTree::Punct(p));
            }
            LITERAL => {
                let span = r.span()?;
                let mut lit: Literal = r.text()?.parse().ok()?;
                lit.set_span(span);
                stack.last_mut()?.tokens.push(TokenTree::Literal(lit));
            }
            GROUP => {
                let delim = match r.u8()? {
                    0 => Delimiter::Parenthesis,
                    1 => Delimiter::Brace,
                    2 => Delimiter::Bracket,
                    3 => Delimiter::None,
                    _ => return None,
                };
                let span = r.span()?;
                let left = r.u32()?;
                // Every child takes at least 6 bytes: a count past the buffer is malformed.
                if usize::try_from(left).ok()? > buf.len().saturating_sub(r.pos) {
                    return None;
                }
                stack.push(Open {
                    tokens: Vec::new(),
                    left,
                    delim,
                    span,
                });
            }
            _ => return None,
        }
    }
}

fn is_punct_char(c: char) -> bool {
    matches!(
        c,
        '=' | '<'
            | '>'
            | '!'
            | '~'
            | '+'
            | '-'
            | '*'
            | '/'
            | '%'
            | '^'
            | '&'
            | '|'
            | '@'
            | '.'
            | ','
            | ';'
            | ':'
            | '#'
            | '$'
            | '?'
            | '\''
    )
}

// `Ident::new` and `Ident::new_raw` panic on text that is no identifier: check it first. This
// side has no Unicode identifier tables, so an identifier that is not ASCII passes only when the
// input had it, which the compiler made. `$crate` comes from macro_rules expansions.
fn make_ident(text: &str, span: Span, unicode_idents: &BTreeSet<String>) -> Option<TokenTree> {
    if text == "$crate" {
        return Some(TokenTree::Ident(Ident::new(text, span)));
    }
    if !text.is_ascii() && !unicode_idents.contains(text) {
        return None;
    }
    let (raw, body) = match text.strip_prefix("r#") {
        Some(body) => (true, body),
        None => (false, text),
    };
    let mut chars = body.chars();
    let first = chars.next()?;
    if !(first == '_' || first.is_alphabetic()) {
        return None;
    }
    if !chars.all(|c| c == '_' || c.is_alphanumeric()) {
        return None;
    }
    if raw {
        if matches!(body, "_" | "self" | "super" | "crate" | "Self") {
            return None;
        }
        return Some(TokenTree::Ident(Ident::new_raw(body, span)));
    }
    Some(TokenTree::Ident(Ident::new(body, span)))
}
