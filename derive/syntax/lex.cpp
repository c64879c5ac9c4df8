/*
 * Turns source text into a tree of tokens in one forward pass, recording line and column spans in
 * the caller's SourceMap. lex() folds CRLF line ends and runs a Lexer; run() checks the encoding,
 * skips a byte order mark and an interpreter line, then calls step() until the input is used up.
 * step() picks a scanner by the first byte, and the scanners look ahead with local indices before
 * moving the shared cursor i_. Finished tokens go to the top frame of stack_; open() pushes a
 * frame, and close() pops it and adds it to its parent as a group.
 */
#include "lex.hpp"

#include "literal.hpp"
#include "words.hpp"

namespace culprix::syntax {

namespace {

constexpr std::size_t kMaxRawHashes = 255;

// Doc style of a comment starting at s[i] (`//` or `/*`): 0 plain, '/' outer, '!' inner.
char doc_style(StrView s, std::size_t i) {
    // Reads past the end count as NUL, so a bare `//` at the end of the source is plain.
    char third = i + 2 < s.size() ? s[i + 2] : '\0';
    char fourth = i + 3 < s.size() ? s[i + 3] : '\0';
    if (third == '!') return '!';
    if (s[i + 1] == '/') return third == '/' && fourth != '/' ? '/' : 0;
    return third == '*' && fourth != '*' && fourth != '/' ? '/' : 0;
}

// End of the (nested) block comment starting at s[i], or npos when it is not closed.
std::size_t block_comment_end(StrView s, std::size_t i) {
    std::size_t depth = 0;
    std::size_t k = i;
    while (k + 1 < s.size()) {
        if (s[k] == '/' && s[k + 1] == '*') {
            ++depth;
            k += 2;
        } else if (s[k] == '*' && s[k + 1] == '/') {
            k += 2;
            if (--depth == 0) return k;
        } else {
            ++k;
        }
    }
    return StrView::npos;
}

// A group still waiting for its closer: the character it expects, the span of its opener and the
// tokens gathered so far. The bottom frame keeps the defaults and holds the top level of the
// source.
struct Frame {
    Delim delim = Delim::None;
    char close = 0;
    SpanId open;
    TokenStream stream;
};

class Lexer {
  public:
    Lexer(StrView src, SourceMap& map, std::size_t max_depth) : s_(src), map_(map), max_depth_(max_depth) {}

    Result<TokenStream> run();

  private:
    StrView s_;
    SourceMap& map_;
    std::size_t max_depth_;
    std::size_t i_ = 0;
    // Once run() has pushed the bottom frame, size() - 1 groups are open. push() needs that frame
    // to exist.
    Vec<Frame> stack_;

    // Position cache: the lexer asks for positions in increasing order, so each is found by
    // walking on from the previous one.
    std::size_t base_ = 0; // first byte of line 1 column 1 (after a byte order mark)
    std::size_t pos_at_ = 0;
    SourcePos pos_{1, 1};

    char at(std::size_t k) const { return k < s_.size() ? s_[k] : '\0'; }
    CodePoint cp(std::size_t k) const { return utf8_decode(s_, k); }

    SourcePos pos(std::size_t idx);
    SpanId span(std::size_t b, std::size_t e) {
        // Computed in its own statement because C++ leaves the order of call arguments open, and
        // asking for pos(e) first would make the position cache rewind.
        SourcePos start = pos(b);
        return map_.add(start, pos(e));
    }
    Error error(std::size_t b, std::size_t e, Str message) {
        return Error::at(span(b, e), std::move(message));
    }
    void push(TokenTree t) { stack_.back().stream.push_back(std::move(t)); }

    std::size_t scan_ident(std::size_t k) const;
    std::size_t scan_suffix(std::size_t k) const;
    std::size_t scan_digits(std::size_t k, bool hex, bool& any) const;
    bool starts_punct(std::size_t k) const;
    void skip_shebang();

    Status step();
    Status word();
    Status raw_string(std::size_t b, std::size_t k);
    Status quoted_string(std::size_t b, std::size_t k);
    Status lifetime_or_char();
    Status quoted_char(std::size_t b, std::size_t k);
    Status number();
    Status literal(std::size_t b, std::size_t e);
    Status line_comment();
    Status block_comment();
    Status doc_comment(std::size_t b, std::size_t e, char style, StrView content);
    Status open(Delim delim, char close);
    Status close(char c);
};

SourcePos Lexer::pos(std::size_t idx) {
    if (idx < pos_at_) {
        pos_at_ = base_;
        pos_ = {1, 1};
    }
    for (; pos_at_ < idx && pos_at_ < s_.size(); ++pos_at_) {
        const char b = s_[pos_at_];
        if (b == '\n') {
            ++pos_.line;
            pos_.column = 1;
        } else if (!utf8_continuation(b)) {
            ++pos_.column;
        }
    }
    return pos_;
}

// Steps by whole characters, relying on the UTF-8 check in run(). Returns k unchanged when no
// identifier character stands there.
std::size_t Lexer::scan_ident(std::size_t k) const {
    while (k < s_.size()) {
        CodePoint c = cp(k);
        if (!is_ident_continue(c.c)) break;
        k += c.len;
    }
    return k;
}

// A literal suffix: an identifier right after the literal.
std::size_t Lexer::scan_suffix(std::size_t k) const { return is_ident_start(cp(k).c) ? scan_ident(k) : k; }

// Digits and underscores; `any` tells whether there was a digit.
std::size_t Lexer::scan_digits(std::size_t k, bool hex, bool& any) const {
    // Reset on entry because number() passes the same flag to successive calls. Underscores do not
    // set it, so `0x_` counts as having no digits.
    any = false;
    for (; k < s_.size(); ++k) {
        char c = s_[k];
        if (c == '_') continue;
        bool digit = is_digit(static_cast<unsigned char>(c)) ||
                     (hex && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')));
        if (!digit) break;
        any = true;
    }
    return k;
}

// Does a punctuation token start at s[k]? (A slash that starts a comment does not.)
bool Lexer::starts_punct(std::size_t k) const {
    if (k >= s_.size() || !is_operator_char(s_[k])) return false;
    return !starts_comment(s_[k], at(k + 1));
}

// `#!` on the first line is an interpreter line unless it begins an inner attribute `#![`.
void Lexer::skip_shebang() {
    if (s_.substr(i_, 2) != "#!") return;
    std::size_t k = i_ + 2;
    for (;;) {
        while (k < s_.size() && is_whitespace(cp(k).c)) k += cp(k).len;
        if (starts_comment(at(k), at(k + 1)) && !doc_style(s_, k)) {
            if (at(k + 1) == '/') {
                k = s_.find('\n', k);
                if (k == StrView::npos) k = s_.size();
            } else {
                k = block_comment_end(s_, k);
                if (k == StrView::npos) break;
            }
            continue;
        }
        if (at(k) == '[') return;
        break;
    }
    // Stops on the newline rather than after it; step() then drops it as whitespace.
    std::size_t nl = s_.find('\n', i_);
    i_ = nl == StrView::npos ? s_.size() : nl;
}

Result<TokenStream> Lexer::run() {
    // Comes first because the scanners advance by decoded character lengths.
    if (std::size_t bad = utf8_invalid_at(s_); bad != StrView::npos)
        return error(bad, bad + 1, "source is not valid UTF-8");
    if (s_.substr(0, 3) == "\xEF\xBB\xBF") base_ = pos_at_ = i_ = 3;
    skip_shebang();
    stack_.push_back(Frame{});
    while (i_ < s_.size()) CX_TRY(step());
    // Names the innermost group still open: for `( [` the error points at the `[`.
    if (stack_.size() > 1) return Error::at(stack_.back().open, "this file contains an unclosed delimiter");
    return std::move(stack_.front().stream);
}

Status Lexer::step() {
    // Plain char may be signed, and a byte such as 0xC3 would then be negative and miss the test
    // below.
    auto c = static_cast<unsigned char>(s_[i_]);
    if (c >= 0x80) {
        CodePoint u = cp(i_);
        if (is_whitespace(u.c)) {
            i_ += u.len;
            return {};
        }
        return word();
    }
    switch (c) {
    case ' ':
    case '\t':
    case '\n':
    case '\r':
    case '\v':
    case '\f': ++i_; return {};
    case '(': return open(Delim::Paren, ')');
    case '[': return open(Delim::Bracket, ']');
    case '{': return open(Delim::Brace, '}');
    case ')':
    case ']':
    case '}': return close(static_cast<char>(c));
    case '"': return quoted_string(i_, i_);
    case '\'': return lifetime_or_char();
    default: break;
    }
    // Comments are tested before operators, or `//` would come out as two slash tokens.
    if (c == '/' && at(i_ + 1) == '/') return line_comment();
    if (c == '/' && at(i_ + 1) == '*') return block_comment();
    if (is_digit(c)) return number();
    if (is_ident_start(c)) return word();
    if (is_operator_char(static_cast<char>(c))) {
        // Operators are emitted one character at a time, and the spacing tells which belong
        // together: in `->` the `-` is Joint and the `>` Alone. In `+//` the `+` is Alone, since a
        // comment follows.
        Spacing sp = starts_punct(i_ + 1) ? Spacing::Joint : Spacing::Alone;
        push(make_punct(static_cast<char>(c), sp, span(i_, i_ + 1)));
        ++i_;
        return {};
    }
    Str shown;
    if (c < 0x20 || c == 0x7F) {
        static constexpr char kHex[] = "0123456789abcdef";
        shown = Str("\\u{") + kHex[c >> 4] + kHex[c & 0xF] + "}";
    } else {
        shown = static_cast<char>(c);
    }
    return error(i_, i_ + 1, "unknown start of token: " + shown);
}

// An identifier, a raw identifier, or a prefixed literal (r"..", b"..", b'x', c"..", br#".."#).
Status Lexer::word() {
    std::size_t b = i_;
    std::size_t j = scan_ident(b);
    StrView w = s_.substr(b, j - b);
    char next = at(j);
    // Raw identifiers and raw strings can both begin with `r#`; the character after the `#`
    // decides between `r#type` and `r#"a"#`. The emitted identifier keeps its `r#`.
    if (w == "r" && next == '#' && j + 1 < s_.size() && is_ident_start(cp(j + 1).c)) {
        std::size_t k = scan_ident(j + 1);
        StrView name = s_.substr(j + 1, k - j - 1);
        if (!may_be_raw(name)) return error(b, k, "`" + Str(name) + "` cannot be a raw identifier");
        push(make_ident(s_.substr(b, k - b), span(b, k)));
        i_ = k;
        return {};
    }
    if ((w == "r" || w == "br" || w == "cr") && (next == '"' || next == '#')) return raw_string(b, j);
    if ((w == "b" || w == "c") && next == '"') return quoted_string(b, j);
    if (w == "b" && next == '\'') return quoted_char(b, j);
    // Known prefixes have been handled by now, so `x"a"` is refused, while `x "a"` with a space
    // gives two tokens.
    if (next == '#' || next == '"' || next == '\'') return error(b, j, "prefix `" + Str(w) + "` is unknown");
    push(make_ident(w, span(b, j)));
    i_ = j;
    return {};
}

// s[k] is the first `#` or the quote after the prefix r, br or cr.
Status Lexer::raw_string(std::size_t b, std::size_t k) {
    std::size_t hashes = 0;
    while (at(k) == '#') ++hashes, ++k;
    if (at(k) != '"')
        return error(b, k, "found invalid character; only `#` is allowed in raw string delimitation");
    if (hashes > kMaxRawHashes)
        return error(b, k, "too many `#` symbols: raw strings may be delimited by up to 255 `#` symbols");
    ++k;
    for (;;) {
        std::size_t q = s_.find('"', k);
        if (q == StrView::npos) return error(b, s_.size(), "unterminated raw string");
        // The closer needs as many `#` as the opener. In `r##"a"#b"##` the quote after `a` has
        // just one, so the search resumes behind it. Counting stops at that number, which leaves
        // further `#` out of the literal.
        std::size_t h = 0;
        while (h < hashes && at(q + 1 + h) == '#') ++h;
        if (h == hashes) return literal(b, scan_suffix(q + 1 + hashes));
        k = q + 1;
    }
}

// s[k] is the opening quote of a string, byte string or C string.
Status Lexer::quoted_string(std::size_t b, std::size_t k) {
    for (std::size_t q = k + 1; q < s_.size(); ++q) {
        if (s_[q] == '"') return literal(b, scan_suffix(q + 1));
        // Steps over the escaped byte, so `\"` does not end the string. If that byte begins a
        // longer character, the rest are continuation bytes, which never equal a quote or
        // backslash. A backslash at the very end leads to the unterminated error.
        if (s_[q] == '\\') ++q;
    }
    const char* what = s_[b] == '"'   ? "unterminated double quote string"
                       : s_[b] == 'b' ? "unterminated double quote byte string"
                                      : "unterminated C string";
    return error(b, s_.size(), what);
}

// A character or byte literal whose opening quote is s[k]: one character, or anything up to the
// next quote on the line (a longer literal is reported as such by the literal check).
Status Lexer::quoted_char(std::size_t b, std::size_t k) {
    std::size_t q = k + 1;
    CodePoint first = cp(q);
    // This case goes first so that `'/'` and `'''` are taken whole; the loop below would stop at
    // the slash or at the middle quote.
    if (first.len && first.c != '\\' && at(q + first.len) == '\'')
        return literal(b, scan_suffix(q + first.len + 1));
    while (q < s_.size()) {
        char c = s_[q];
        if (c == '\'') return literal(b, scan_suffix(q + 1));
        if (c == '/' || (c == '\n' && at(q + 1) != '\'')) break;
        q += c == '\\' ? 2 : 1;
    }
    // Stepping over a trailing backslash can carry q one past the end.
    q = q < s_.size() ? q : s_.size();
    return error(b, q, b == k ? "unterminated character literal" : "unterminated byte constant");
}

// `'a` (a lifetime or label: an apostrophe joint to an identifier) or a character literal.
Status Lexer::lifetime_or_char() {
    std::size_t b = i_;
    CodePoint first = cp(b + 1);
    CodePoint second = cp(b + 1 + first.len);
    // `'a'` has a quote right after one character and so is no lifetime, while `'a,` may be one.
    // Digits are let in here and sorted out below.
    bool can_be_lifetime =
        !(second.len && second.c == '\'') && first.len && (is_ident_start(first.c) || is_digit(first.c));
    if (!can_be_lifetime) return quoted_char(b, b);
    std::size_t name = b + 1;
    // `'r#a` gives an apostrophe and the identifier `r#a`.
    if (first.c == 'r' && second.c == '#' && b + 3 < s_.size() && is_ident_start(cp(b + 3).c)) {
        std::size_t k = scan_ident(b + 3);
        push(make_punct('\'', Spacing::Joint, span(b, b + 1)));
        push(make_ident(s_.substr(name, k - name), span(name, k)));
        i_ = k;
        return {};
    }
    std::size_t k = scan_ident(name + first.len);
    // 'ab': a character literal, which the literal check reports as too long.
    if (at(k) == '\'') return literal(b, scan_suffix(k + 1));
    // Tested after the closing quote, so `'12'` goes to the literal check and `'1a` without a
    // quote gets this message.
    if (is_digit(first.c)) return error(b, k, "lifetimes cannot start with a number");
    if (at(k) == '#') return error(b, k, "prefix `" + Str(s_.substr(b, k - b)) + "` is unknown");
    push(make_punct('\'', Spacing::Joint, span(b, b + 1)));
    push(make_ident(s_.substr(name, k - name), span(name, k)));
    i_ = k;
    return {};
}

// Integer and float literals, read as the compiler's lexer reads them: `1..2` and `1.foo` keep the
// integer apart from the dot; `1.` and `0.1` are floats.
Status Lexer::number() {
    std::size_t b = i_;
    std::size_t k = b + 1;
    unsigned base = 10;
    bool any = false;
    if (s_[b] == '0' && (at(k) == 'x' || at(k) == 'o' || at(k) == 'b')) {
        base = at(k) == 'x' ? 16 : at(k) == 'o' ? 8 : 2;
        std::size_t d = ++k;
        k = scan_digits(k, base == 16, any);
        if (!any) return error(b, k, "no valid digits found for number");
        // scan_digits() accepts 0 to 9 for the smaller bases too, so `0b12` is read whole and
        // rejected for its 2 instead of splitting into two tokens.
        for (std::size_t x = d; x < k; ++x)
            if (s_[x] != '_' && base < 10 && static_cast<unsigned>(s_[x] - '0') >= base)
                return error(b, k, "invalid digit for a base " + to_str(base) + " literal");
    } else {
        k = scan_digits(k, false, any);
    }
    bool is_float = false;
    // Entered with k on the `e`, and moves the enclosing k. `1e_5` passes, `1e+` fails for want of
    // a digit.
    auto exponent = [&]() -> Status {
        ++k; // e or E
        if (at(k) == '+' || at(k) == '-') ++k;
        bool digits = false;
        k = scan_digits(k, false, digits);
        if (!digits) return error(b, k, "expected at least one digit in exponent");
        return {};
    };
    // `1.e5` is not a float here: an identifier start follows the dot, so the integer ends before
    // it.
    if (at(k) == '.' && at(k + 1) != '.' && !is_ident_start(cp(k + 1).c)) {
        is_float = true;
        ++k;
        if (is_digit(static_cast<unsigned char>(at(k)))) {
            k = scan_digits(k, false, any);
            if (at(k) == 'e' || at(k) == 'E') CX_TRY(exponent());
        }
    } else if (at(k) == 'e' || at(k) == 'E') {
        is_float = true;
        CX_TRY(exponent());
    }
    // Reached by `0x1.5` and `0b1e3`. In `0x1e3` the `e` was already taken as a digit, so that one
    // is an integer.
    if (is_float && base != 10) {
        const char* name = base == 16 ? "hexadecimal" : base == 8 ? "octal" : "binary";
        return error(b, k, Str(name) + " float literal is not supported");
    }
    return literal(b, scan_suffix(k));
}

// Emits s[b, e) as a literal after checking its escapes.
Status Lexer::literal(std::size_t b, std::size_t e) {
    StrView text = s_.substr(b, e - b);
    // Numbers pass this check untouched, since it returns null for text that is not a delimited
    // quoted literal. i_ moves only when the check succeeds.
    if (const char* why = quoted_lit_error(text)) return error(b, e, why);
    push(make_literal(text, span(b, e)));
    i_ = e;
    return {};
}

Status Lexer::line_comment() {
    std::size_t b = i_;
    std::size_t e = s_.find('\n', b);
    if (e == StrView::npos) e = s_.size();
    i_ = e;
    char style = doc_style(s_, b);
    if (!style) return {};
    // Drops the three marker bytes, `///` or `//!`. The newline is not part of the content.
    return doc_comment(b, e, style, s_.substr(b + 3, e - b - 3));
}

Status Lexer::block_comment() {
    std::size_t b = i_;
    std::size_t e = block_comment_end(s_, b);
    if (e == StrView::npos) return error(b, s_.size(), "unterminated block comment");
    i_ = e;
    char style = doc_style(s_, b);
    if (!style) return {};
    return doc_comment(b, e, style, s_.substr(b + 3, e - b - 5));
}

// A doc comment as the compiler hands it to macros: `#[doc = "..."]` or `#![doc = "..."]`, every
// token carrying the comment's span.
Status Lexer::doc_comment(std::size_t b, std::size_t e, char style, StrView content) {
    SpanId sp = span(b, e);
    // lex() has already folded CRLF, so a CR still present stands alone.
    if (content.find('\r') != StrView::npos) return Error::at(sp, "bare CR not allowed in doc-comment");
    // The attribute's brackets are one more level of nesting, so the limit of open() applies
    // although no frame is pushed.
    if (stack_.size() > max_depth_) return Error::at(sp, kNestingMessage);
    push(make_punct('#', Spacing::Alone, sp));
    if (style == '!') push(make_punct('!', Spacing::Alone, sp));
    TokenStream attr;
    attr.reserve(3);
    attr.push_back(make_ident("doc", sp));
    attr.push_back(make_punct('=', Spacing::Alone, sp));
    attr.push_back(make_literal(str_lit_text(content), sp));
    push(make_group(Delim::Bracket, std::move(attr), sp));
    return {};
}

Status Lexer::open(Delim delim, char close) {
    SpanId sp = span(i_, i_ + 1);
    // The size includes the bottom frame and so is one more than the number of open groups. With
    // max_depth_ 2, groups open at sizes 1 and 2, and a third, at size 3, is refused.
    if (stack_.size() > max_depth_) return Error::at(sp, kNestingMessage);
    stack_.push_back(Frame{delim, close, sp, {}});
    ++i_;
    return {};
}

Status Lexer::close(char c) {
    SpanId sp = span(i_, i_ + 1);
    // Keeps the bottom frame from being popped, which would leave push() without a target.
    if (stack_.size() == 1) return Error::at(sp, Str("unexpected closing delimiter: `") + c + "`");
    if (stack_.back().close != c) return Error::at(sp, Str("mismatched closing delimiter: `") + c + "`");
    // Taken off the stack before push() runs, so the group lands in its parent's stream and not in
    // its own.
    Frame f = std::move(stack_.back());
    stack_.pop_back();
    TokenTree g;
    g.kind = TokenKind::Group;
    g.delim = f.delim;
    g.open = f.open;
    g.close = sp;
    // Covers the group from the start of its opener to the end of its closer: `(a)` at the start
    // of a source runs from 1:1 to 1:4.
    g.span = map_.add(map_.start(f.open), map_.end(sp));
    g.stream = std::move(f.stream);
    push(std::move(g));
    ++i_;
    return {};
}

} // namespace

Result<TokenStream> lex(StrView source, SourceMap& map, std::size_t max_depth) {
    // Line ends are read as the compiler reads them: CRLF is one newline.
    if (source.find("\r\n") != StrView::npos) {
        // The Lexer keeps a view of this copy, so it has to live until run() returns. A CR without
        // a newline after it is kept, for the literal and doc comment checks to reject. Spans
        // refer to the folded text, whose line numbers match the source.
        Str text;
        text.reserve(source.size());
        for (std::size_t i = 0; i < source.size(); ++i)
            if (!(source[i] == '\r' && i + 1 < source.size() && source[i + 1] == '\n')) text += source[i];
        return Lexer(text, map, max_depth).run();
    }
    return Lexer(source, map, max_depth).run();
}

} // namespace culprix::syntax
