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
//! The output starts with source text, then has the same shape, except that an output group
//! carries one span id (`3:u8 delim:u8 span stream`), set on the rebuilt group with
//! `Group::set_span`, and that a run of tokens at the call site may stand as one record:
//!
//! ```text
//! output  := len text{len} stream
//! text    := ( "(" run ")" )*                 the runs' source text, each in parentheses
//! tree    := ... | 4:u8 index                 run number `index` of the text, spliced here
//! ```
//!
//! The text is parsed once (`TokenStream::from_str` gives every token the call site's span), and
//! each run is used exactly once. Span ids in the output index the input's table with their low
//! 30 bits; bit 31 set makes the span `Span::call_site().located_at(span)` and bit 30 set
//! `Span::mixed_site().located_at(span)`, for the names the derive binds itself (both set is
//! malformed). The input has fewer than 2^30 spans.
//!
//! One C entry point, `culprix_derive`, takes the input buffer, the number of spans and option
//! flags (bit 0: generate `provide` methods; bit 1: the error trait is `core::error::Error`) and
//! returns the output buffer; `culprix_free`
//! releases it. The C++ half catches everything and
//! answers a failure with a compile error; on this side every read is checked, so a malformed
//! output buffer also becomes a compile error, never a panic.

use proc_macro::{Delimiter, Group, Ident, Literal, Punct, Spacing, Span, TokenStream, TokenTree};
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

/// Record sizes in bytes (src/bridge_format.hpp): a stream's head (its count of trees), a text
/// record's head (tag, span, length), a punctuation record (tag, span, char, joint) and an input
/// group's head (tag, delimiter, its three spans), which its stream follows.
const STREAM_HEAD: usize = 4;
const TEXT_HEAD: usize = 1 + 4 + 4;
const PUNCT_RECORD: usize = 1 + 4 + 1 + 1;
const INPUT_GROUP_HEAD: usize = 1 + 1 + 3 * 4;

const IDENT: u8 = 0;
const PUNCT: u8 = 1;
const LITERAL: u8 = 2;
const GROUP: u8 = 3;
const RUN: u8 = 4;

/// Output span ids: the resolution bits and the location part (syntax/token.hpp).
const CALL_SITE_RESOLUTION: u32 = 1 << 31;
const MIXED_SITE_RESOLUTION: u32 = 1 << 30;
const SPAN_LOCATION: u32 = MIXED_SITE_RESOLUTION - 1;

/// Flag bit: the compiler accepts the error member-access feature, so `provide` methods compile.
const FLAG_PROVIDE: u32 = 1;
/// Flag bit: the compiler has `core::error::Error`, so generated code names the trait there.
const FLAG_CORE_ERROR: u32 = 2;

pub fn expand(input: TokenStream) -> TokenStream {
    match catch_unwind(AssertUnwindSafe(|| run(input))) {
        Ok(Ok(out)) => out,
        Ok(Err(message)) => compile_error(message),
        Err(_) => compile_error("culprix: internal error in the derive"),
    }
}

fn run(input: TokenStream) -> Result<TokenStream, &'static str> {
    let (buf, spans, unicode_idents, dollar_crate) = encode(input);
    let span_count = u32::try_from(spans.len())
        .ok()
        .filter(|&n| n <= SPAN_LOCATION + 1)
        .ok_or("culprix: input too large")?;
    let mut out: *mut u8 = std::ptr::null_mut();
    let mut out_len: usize = 0;
    // The build script's answers about the compiler (build_probe.rs).
    let mut flags = 0;
    if cfg!(culprix_provide) {
        flags |= FLAG_PROVIDE;
    }
    if cfg!(culprix_core_error) {
        flags |= FLAG_CORE_ERROR;
    }
    // SAFETY: the buffer is valid for its length; the core writes an owned allocation (or null)
    // into `out` and its length into `out_len`, which we release with `culprix_free` below.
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
    drop(buf);
    if out.is_null() {
        return Err("culprix: the derive core failed without an answer");
    }
    // Frees the core's buffer however decoding ends, a panic included.
    struct Owned(*mut u8);
    impl Drop for Owned {
        fn drop(&mut self) {
            // SAFETY: the pointer came from `culprix_derive` and is released exactly once.
            unsafe { culprix_free(self.0) };
        }
    }
    let owned = Owned(out);
    // SAFETY: `out` points to `out_len` initialised bytes owned by the core until freed, which
    // happens only when `owned` drops, after the last use of `bytes`.
    let bytes = unsafe { std::slice::from_raw_parts(owned.0, out_len) };
    // A failing core still answers with a compile error when it can; use it.
    let result = decode(bytes, &spans, &unicode_idents, dollar_crate.as_ref()).ok_or(if rc == 0 {
        "culprix: malformed output from the derive core"
    } else {
        "culprix: the derive core failed"
    });
    drop(owned);
    result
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
// Both directions run once per token, in the derive's own build, which cargo's dev profile leaves
// unoptimised: the loops below are written so that they stay cheap without an optimiser (few
// calls per token, records stored into room made once per record, no moves of token trees
// through calls), and are iterative so that deep nesting costs heap, not stack.

/// Takes the value of an `Option`, or returns `None` from the enclosing function; the `?`
/// operator does the same through a call per use when unoptimised.
macro_rules! take {
    ($e:expr) => {
        match $e {
            Some(v) => v,
            None => return None,
        }
    };
}

struct Writer {
    /// Zero-filled past `len`: records are stored into it as a slice, whose indexing is no call
    /// when unoptimised (appending with `Vec::extend_from_slice` is).
    buf: Vec<u8>,
    len: usize,
    spans: Vec<Span>,
    /// The input's identifiers that are not ASCII, sorted (see `ident_text`).
    unicode_idents: Vec<String>,
    /// The input's first `$crate`, which the output's are copies of: older compilers (1.63)
    /// panic on it in `Ident::new`.
    dollar_crate: Option<Ident>,
}

impl Writer {
    /// The buffer from `len` on, with room for at least `n` bytes.
    #[inline(always)]
    fn room(&mut self, n: usize) -> &mut [u8] {
        if self.buf.len() - self.len < n {
            self.grow(n);
        }
        let len = self.len;
        match self.buf.get_mut(len..) {
            Some(rest) => rest,
            None => &mut [],
        }
    }

    #[inline(never)]
    fn grow(&mut self, n: usize) {
        let mut bigger = vec![0u8; (self.buf.len() + n) * 2];
        if let (Some(to), Some(from)) = (bigger.get_mut(..self.len), self.buf.get(..self.len)) {
            to.copy_from_slice(from);
        }
        self.buf = bigger;
    }

    #[inline(always)]
    fn span_id(&mut self, s: Span) -> u32 {
        let id = self.spans.len() as u32;
        self.spans.push(s);
        id
    }

    /// Writes `tag span len` and then the token's text as its `Display` prints it, straight into
    /// the buffer; returns where the text starts. Generic, not `&dyn Display`: the formatting
    /// then calls the token's `fmt` directly.
    #[inline(always)]
    fn text_record<T: std::fmt::Display>(&mut self, tag: u8, span: Span, token: &T) -> usize {
        let s = self.span_id(span);
        let b = self.room(TEXT_HEAD);
        b[0] = tag;
        put_u32(b, 1, s);
        self.len += TEXT_HEAD;
        let start = self.len;
        let _ = std::fmt::Write::write_fmt(self, format_args!("{token}"));
        let len = (self.len - start) as u32;
        // The four length bytes were written just before `start`.
        if let Some(slot) = self.buf.get_mut(start - 4..start) {
            put_u32(slot, 0, len);
        }
        start
    }
}

impl std::fmt::Write for Writer {
    #[inline(always)]
    fn write_str(&mut self, s: &str) -> std::fmt::Result {
        let s = s.as_bytes();
        let n = s.len();
        let b = self.room(n);
        if let Some(to) = b.get_mut(..n) {
            to.copy_from_slice(s);
        }
        self.len += n;
        Ok(())
    }
}

/// Stores `v` little-endian at `b[at..at + 4]`, which the caller made room for.
#[inline(always)]
fn put_u32(b: &mut [u8], at: usize, v: u32) {
    b[at] = v as u8;
    b[at + 1] = (v >> 8) as u8;
    b[at + 2] = (v >> 16) as u8;
    b[at + 3] = (v >> 24) as u8;
}

/// Whether `bytes` holds a byte outside ASCII.
#[inline(always)]
fn has_non_ascii(bytes: &[u8]) -> bool {
    let n = bytes.len();
    let mut i = 0;
    while i < n {
        if bytes[i] >= 0x80 {
            return true;
        }
        i += 1;
    }
    false
}

fn encode(input: TokenStream) -> (Vec<u8>, Vec<Span>, Vec<String>, Option<Ident>) {
    let mut w = Writer {
        // Zeroing is paid per byte: start small, grow by doubling.
        buf: vec![0; 4096],
        len: 4,
        spans: Vec::with_capacity(2048),
        unicode_idents: Vec::new(),
        dollar_crate: None,
    };
    w.spans.push(Span::call_site());
    // (the stream's trees, where its count goes, how many have been written)
    let mut stack = vec![(input.into_iter(), 0usize, 0u32)];
    while let Some((iter, _, count)) = stack.last_mut() {
        let tt = match iter.next() {
            Some(tt) => tt,
            None => {
                if let Some((_, at, count)) = stack.pop() {
                    if let Some(slot) = w.buf.get_mut(at..at + STREAM_HEAD) {
                        put_u32(slot, 0, count);
                    }
                }
                continue;
            }
        };
        *count += 1;
        match tt {
            TokenTree::Ident(i) => {
                let start = w.text_record(IDENT, i.span(), &i);
                if let Some(text) = w.buf.get(start..w.len) {
                    if text == b"$crate" && w.dollar_crate.is_none() {
                        w.dollar_crate = Some(i);
                    } else if has_non_ascii(text) {
                        if let Ok(text) = std::str::from_utf8(text) {
                            // Kept sorted for the lookups of decode.
                            let known = &mut w.unicode_idents;
                            if let Err(at) = known.binary_search_by(|s| s.as_str().cmp(text)) {
                                known.insert(at, text.to_owned());
                            }
                        }
                    }
                }
            }
            TokenTree::Punct(p) => {
                let s = w.span_id(p.span());
                let ch = u8::try_from(p.as_char()).unwrap_or(b'?');
                let joint = (p.spacing() == Spacing::Joint) as u8;
                let b = w.room(PUNCT_RECORD);
                b[0] = PUNCT;
                put_u32(b, 1, s);
                b[5] = ch;
                b[6] = joint;
                w.len += PUNCT_RECORD;
            }
            TokenTree::Literal(l) => {
                w.text_record(LITERAL, l.span(), &l);
            }
            TokenTree::Group(g) => {
                let delim = match g.delimiter() {
                    Delimiter::Parenthesis => 0,
                    Delimiter::Brace => 1,
                    Delimiter::Bracket => 2,
                    Delimiter::None => 3,
                };
                let s = w.span_id(g.span());
                let o = w.span_id(g.span_open());
                let c = w.span_id(g.span_close());
                let b = w.room(INPUT_GROUP_HEAD + STREAM_HEAD);
                b[0] = GROUP;
                b[1] = delim;
                put_u32(b, 2, s);
                put_u32(b, 6, o);
                put_u32(b, 10, c);
                put_u32(b, INPUT_GROUP_HEAD, 0);
                w.len += INPUT_GROUP_HEAD + STREAM_HEAD;
                let at = w.len - STREAM_HEAD;
                stack.push((g.stream().into_iter(), at, 0));
            }
        }
    }
    w.buf.truncate(w.len);
    (w.buf, w.spans, w.unicode_idents, w.dollar_crate)
}

// ---------------------------------------------------------------------------------------------
// Decoding, checked at every step.

// Unoptimised, every method call costs, `len()` and `u32::from` included: the reader keeps the
// lengths it checks against, and widens bytes with `as`.
struct Reader<'a> {
    buf: &'a [u8],
    pos: usize,
    /// `buf.len()`
    end: usize,
    spans: &'a [Span],
    /// `spans.len()`
    span_count: usize,
    /// The spans made with `located_at`, by resolution and location (an index into `made` plus
    /// one; 0 while not made yet): each is an RPC, and an output asks for few of them, often.
    located: Vec<u32>,
    made: Vec<Span>,
}

impl Reader<'_> {
    #[inline(always)]
    fn u8(&mut self) -> Option<u8> {
        let p = self.pos;
        if p < self.end {
            self.pos = p + 1;
            Some(self.buf[p])
        } else {
            None
        }
    }
    #[inline(always)]
    fn u32(&mut self) -> Option<u32> {
        let p = self.pos;
        if self.end - p < 4 {
            return None;
        }
        self.pos = p + 4;
        let b = self.buf;
        Some(
            b[p] as u32
                | (b[p + 1] as u32) << 8
                | (b[p + 2] as u32) << 16
                | (b[p + 3] as u32) << 24,
        )
    }
    #[inline(always)]
    fn span(&mut self) -> Option<Span> {
        let id = take!(self.u32());
        let at = (id & SPAN_LOCATION) as usize;
        if at >= self.span_count {
            return None;
        }
        match id & !SPAN_LOCATION {
            0 => Some(self.spans[at]),
            CALL_SITE_RESOLUTION => Some(self.located(0, at)),
            MIXED_SITE_RESOLUTION => Some(self.located(1, at)),
            _ => None,
        }
    }
    /// `Span::call_site()` (resolution 0) or `Span::mixed_site()` (1) located at span `at`.
    #[inline(never)]
    fn located(&mut self, resolution: usize, at: usize) -> Span {
        let n = self.span_count;
        if self.located.is_empty() {
            self.located = vec![0; 2 * n];
        }
        let slot = resolution * n + at;
        let made = self.located[slot] as usize;
        if made != 0 {
            return self.made[made - 1];
        }
        let base = if resolution == 0 {
            Span::call_site()
        } else {
            Span::mixed_site()
        };
        let span = base.located_at(self.spans[at]);
        self.made.push(span);
        self.located[slot] = self.made.len() as u32;
        span
    }
    /// A length-prefixed text's bytes.
    #[inline(always)]
    fn bytes(&mut self) -> Option<&[u8]> {
        let len = take!(self.u32()) as usize;
        let p = self.pos;
        if self.end - p < len {
            return None;
        }
        self.pos = p + len;
        self.buf.get(p..p + len)
    }
}

struct Open {
    tokens: Vec<TokenTree>,
    /// Streams already complete, each a run and the tokens after it up to the next run (the first
    /// may be the tokens before the first run); empty when the group has no run.
    pieces: Vec<TokenStream>,
    left: u32,
    delim: Delimiter,
    span: Span,
}

impl Open {
    fn new(left: u32, delim: Delimiter, span: Span) -> Open {
        Open {
            tokens: Vec::with_capacity(left as usize),
            pieces: Vec::new(),
            left,
            delim,
            span,
        }
    }

    /// Moves the tokens gathered into the pieces. After a run they extend it, which is one call
    /// to the compiler like making a stream of them, but leaves one piece fewer to join: a group
    /// of one run and the tokens after it is then complete without a join.
    fn flush(&mut self) {
        if self.tokens.is_empty() {
            return;
        }
        let tokens = std::mem::take(&mut self.tokens);
        match self.pieces.last_mut() {
            Some(run) => run.extend(tokens),
            None => self.pieces.push(tokens.into_iter().collect()),
        }
    }

    fn into_stream(mut self) -> TokenStream {
        if self.pieces.is_empty() {
            return self.tokens.into_iter().collect();
        }
        self.flush();
        // One piece is taken as it is, without a call.
        self.pieces.into_iter().collect()
    }
}

/// The characters `Punct::new` accepts.
// The characters and words of syntax/words.hpp that this side checks (the unit test below holds
// the copies to what the C++ half makes of the table): what `Punct::new` accepts (kPunctChars),
// the ASCII characters that start an identifier and those that only continue one (kIdentStart,
// kIdentDigits), and the words a raw identifier cannot be (kNotRaw).
const PUNCT_CHARS: &[u8] = b"=<>!~+-*/%^&|@.,;:#$?'";
const IDENT_START: &[u8] = b"_abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
const IDENT_DIGITS: &[u8] = b"0123456789";
const NOT_RAW: [&str; 5] = ["_", "self", "super", "crate", "Self"];

/// By byte: punctuation, and identifier characters.
const IS_PUNCT: u8 = 1;
const STARTS: u8 = 2;
const CONTINUES: u8 = 4;
// A static, not a const: unoptimised, every use of a const array copies it first (a 256-byte
// copy per character).
static CLASS: [u8; 256] = {
    let mut table = [0u8; 256];
    let mut i = 0;
    while i < PUNCT_CHARS.len() {
        table[PUNCT_CHARS[i] as usize] = IS_PUNCT;
        i += 1;
    }
    i = 0;
    while i < IDENT_START.len() {
        table[IDENT_START[i] as usize] = STARTS | CONTINUES;
        i += 1;
    }
    i = 0;
    while i < IDENT_DIGITS.len() {
        table[IDENT_DIGITS[i] as usize] = CONTINUES;
        i += 1;
    }
    table
};

/// The runs of the output's text: each parenthesised group's contents, in order.
fn runs(text: &[u8]) -> Option<Vec<Option<TokenStream>>> {
    if text.is_empty() {
        return Some(Vec::new());
    }
    let text = take!(std::str::from_utf8(text).ok());
    let stream: TokenStream = take!(text.parse().ok());
    let mut runs = Vec::new();
    for tt in stream {
        match tt {
            TokenTree::Group(g) if g.delimiter() == Delimiter::Parenthesis => {
                runs.push(Some(g.stream()));
            }
            _ => return None,
        }
    }
    Some(runs)
}

fn decode(
    buf: &[u8],
    spans: &[Span],
    unicode_idents: &[String],
    dollar_crate: Option<&Ident>,
) -> Option<TokenStream> {
    let mut r = Reader {
        buf,
        pos: 0,
        end: buf.len(),
        spans,
        span_count: spans.len(),
        located: Vec::new(),
        made: Vec::new(),
    };
    let mut runs = take!(runs(take!(r.bytes())));
    let count = take!(r.u32());
    if count as usize > buf.len() {
        return None;
    }
    // The group being built, and those around it, innermost last: the records of one group are
    // read without touching the stack.
    let mut top = Open::new(count, Delimiter::None, Span::call_site());
    let mut stack: Vec<Open> = Vec::new();
    loop {
        while top.left != 0 {
            top.left -= 1;
            match take!(r.u8()) {
                IDENT => {
                    let span = take!(r.span());
                    let text = take!(r.bytes());
                    if !push_ident(&mut top.tokens, text, span, unicode_idents, dollar_crate) {
                        return None;
                    }
                }
                PUNCT => {
                    let span = take!(r.span());
                    let ch = take!(r.u8());
                    let spacing = if take!(r.u8()) == 1 {
                        Spacing::Joint
                    } else {
                        Spacing::Alone
                    };
                    if CLASS[ch as usize] != IS_PUNCT {
                        return None;
                    }
                    let mut p = Punct::new(ch as char, spacing);
                    p.set_span(span);
                    top.tokens.push(TokenTree::Punct(p));
                }
                LITERAL => {
                    let span = take!(r.span());
                    let text = take!(std::str::from_utf8(take!(r.bytes())).ok());
                    let mut lit = take!(make_literal(text));
                    lit.set_span(span);
                    top.tokens.push(TokenTree::Literal(lit));
                }
                GROUP => {
                    let delim = match take!(r.u8()) {
                        0 => Delimiter::Parenthesis,
                        1 => Delimiter::Brace,
                        2 => Delimiter::Bracket,
                        3 => Delimiter::None,
                        _ => return None,
                    };
                    let span = take!(r.span());
                    let left = take!(r.u32());
                    // Every child takes at least 5 bytes: a count past the buffer is malformed.
                    if left as usize > r.end - r.pos {
                        return None;
                    }
                    let inner = Open::new(left, delim, span);
                    stack.push(std::mem::replace(&mut top, inner));
                }
                RUN => {
                    let index = take!(r.u32()) as usize;
                    let run = take!(take!(runs.get_mut(index)).take());
                    top.flush();
                    top.pieces.push(run);
                }
                _ => return None,
            }
        }
        let parent = match stack.pop() {
            Some(parent) => parent,
            None if r.pos == r.end => return Some(top.into_stream()),
            None => return None,
        };
        let done = std::mem::replace(&mut top, parent);
        let (delim, span) = (done.delim, done.span);
        let mut group = Group::new(delim, done.into_stream());
        group.set_span(span);
        top.tokens.push(TokenTree::Group(group));
    }
}

/// A literal from its source text. `FromStr` asks the compiler to lex the text; an unsuffixed
/// decimal integer without leading zeros (a tuple field's index) is built on this side instead,
/// where the constructor gives back exactly the text. (Strings would go through
/// `Literal::string`, which escapes the text again: no cheaper than the compiler's lexer.)
fn make_literal(text: &str) -> Option<Literal> {
    let b = text.as_bytes();
    let n = b.len();
    if (1..=18).contains(&n) && (b[0] != b'0' || n == 1) {
        let mut value: u64 = 0;
        let mut i = 0;
        while i < n && b[i] >= b'0' && b[i] <= b'9' {
            value = value * 10 + u64::from(b[i] - b'0');
            i += 1;
        }
        if i == n {
            return Some(Literal::u64_unsuffixed(value));
        }
    }
    text.parse().ok()
}

// `Ident::new` and `Ident::new_raw` panic on text that is no identifier: check it first. This
// side has no Unicode identifier tables, so an identifier that is not ASCII passes only when the
// input had it, which the compiler made. `$crate` comes from macro_rules expansions.
// The identifier goes straight into `tokens` (false when the text is none): unoptimised, a token
// tree returned in an `Option` is copied several times on its way there.
fn push_ident(
    tokens: &mut Vec<TokenTree>,
    text: &[u8],
    span: Span,
    unicode_idents: &[String],
    dollar_crate: Option<&Ident>,
) -> bool {
    let ident = match ident_text(text, unicode_idents) {
        Some((false, body)) => match dollar_crate {
            Some(input) if body == "$crate" => {
                let mut ident = input.clone();
                ident.set_span(span);
                ident
            }
            _ => Ident::new(body, span),
        },
        Some((true, body)) => Ident::new_raw(body, span),
        None => return false,
    };
    tokens.push(TokenTree::Ident(ident));
    true
}

/// Whether the identifier is raw, and its text without `r#`; `None` when it is no identifier.
#[inline(always)]
fn ident_text<'a>(text: &'a [u8], unicode_idents: &[String]) -> Option<(bool, &'a str)> {
    let (raw, body) = match text {
        [b'r', b'#', body @ ..] => (true, body),
        _ => (false, text),
    };
    if body.is_empty() {
        return None;
    }
    let mut ascii = true;
    let n = body.len();
    let mut i = 0;
    while i < n {
        let b = body[i];
        let class = if i == 0 { STARTS } else { CONTINUES };
        match b {
            0x80..=0xff => ascii = false,
            _ if CLASS[b as usize] & class != 0 => {}
            _ => {
                return if !raw && text == b"$crate" {
                    Some((false, "$crate"))
                } else {
                    None
                };
            }
        }
        i += 1;
    }
    let body = if ascii {
        // SAFETY: every byte was checked to be ASCII, which is UTF-8.
        unsafe { std::str::from_utf8_unchecked(body) }
    } else {
        let text = take!(std::str::from_utf8(text).ok());
        if unicode_idents
            .binary_search_by(|s| s.as_str().cmp(text))
            .is_err()
        {
            return None;
        }
        // The compiler made this identifier: only the shape of its first character is left to
        // check, for a raw prefix written in front of a word that is none.
        let body = take!(std::str::from_utf8(body).ok());
        let first = take!(body.chars().next());
        if !(first == '_' || first.is_alphabetic()) {
            return None;
        }
        body
    };
    if raw && NOT_RAW.contains(&body) {
        return None;
    }
    Some((raw, body))
}

#[cfg(test)]
mod tests {
    use super::*;
    use std::ffi::CStr;
    use std::os::raw::c_char;

    /// The C++ half's `BridgeFacts` (src/bridge.cpp).
    #[repr(C)]
    struct Facts {
        tags: [u32; 5],
        stream_head: u32,
        text_head: u32,
        punct_record: u32,
        input_group_head: u32,
        output_group_head: u32,
        run_record: u32,
        flag_provide: u32,
        flag_core_error: u32,
        call_site_resolution: u32,
        mixed_site_resolution: u32,
        punct_chars: *const c_char,
        ident_start: *const c_char,
        ident_digits: *const c_char,
        not_raw: [*const c_char; 5],
    }

    extern "C" {
        fn culprix_bridge_facts() -> *const Facts;
    }

    fn text(p: *const c_char) -> &'static [u8] {
        // SAFETY: the C++ half hands out NUL-terminated literals, which live as long as the
        // program.
        unsafe { CStr::from_ptr(p) }.to_bytes()
    }

    /// This half's copies of the format, the span ids' bits and the word table are what the C++
    /// compiler made of the headers.
    #[test]
    fn copies_are_the_cpp_halfs() {
        // SAFETY: a pointer to a static of the C++ half.
        let f = unsafe { &*culprix_bridge_facts() };
        assert_eq!(f.tags, [IDENT, PUNCT, LITERAL, GROUP, RUN].map(u32::from));
        assert_eq!(f.stream_head as usize, STREAM_HEAD);
        assert_eq!(f.text_head as usize, TEXT_HEAD);
        assert_eq!(f.punct_record as usize, PUNCT_RECORD);
        assert_eq!(f.input_group_head as usize, INPUT_GROUP_HEAD);
        // What the decoder reads: a group's tag, delimiter and span, and a run's tag and index.
        assert_eq!(f.output_group_head, 1 + 1 + 4);
        assert_eq!(f.run_record, 1 + 4);
        assert_eq!(
            (f.flag_provide, f.flag_core_error),
            (FLAG_PROVIDE, FLAG_CORE_ERROR)
        );
        assert_eq!(
            (f.call_site_resolution, f.mixed_site_resolution),
            (CALL_SITE_RESOLUTION, MIXED_SITE_RESOLUTION)
        );
        assert_eq!(text(f.punct_chars), PUNCT_CHARS);
        assert_eq!(text(f.ident_start), IDENT_START);
        assert_eq!(text(f.ident_digits), IDENT_DIGITS);
        let not_raw: Vec<&[u8]> = f.not_raw.iter().map(|&p| text(p)).collect();
        assert_eq!(not_raw, NOT_RAW.map(str::as_bytes));
    }
}
