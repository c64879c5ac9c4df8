#include "literal.hpp"

#include "words.hpp"

namespace culprix::syntax {

namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A literal suffix: empty, or an identifier.
bool valid_suffix(StrView s) {
    if (s.empty()) return true;
    if (!is_ident_start_byte(s[0])) return false;
    for (char c : s)
        if (!is_ident_continue_byte(c)) return false;
    return true;
}

enum class Quoted : std::uint8_t { Str, ByteStr, CStr, Char, Byte };

bool is_byte_kind(Quoted q) { return q == Quoted::ByteStr || q == Quoted::Byte; }
bool is_single(Quoted q) { return q == Quoted::Char || q == Quoted::Byte; }

// Reads one `\` escape at body[i] (the backslash). Appends the value to `out` when given and
// advances `i` past the escape; a line continuation appends nothing.
const char* read_escape(StrView body, std::size_t& i, Quoted q, Str* out) {
    if (i + 1 >= body.size()) return "invalid trailing slash in literal";
    char c = body[i + 1];
    char simple = 0;
    switch (c) {
    case 'n': simple = '\n'; break;
    case 'r': simple = '\r'; break;
    case 't': simple = '\t'; break;
    case '\\': simple = '\\'; break;
    case '\'': simple = '\''; break;
    case '"': simple = '"'; break;
    case '0':
        if (q == Quoted::CStr) return "null characters in C string literals are not supported";
        i += 2;
        if (out) *out += '\0';
        return nullptr;
    default: break;
    }
    if (simple) {
        i += 2;
        if (out) *out += simple;
        return nullptr;
    }
    if (c == 'x') {
        if (body.size() - i < 4) return "numeric character escape is too short";
        int hi = hex_value(body[i + 2]);
        int lo = hex_value(body[i + 3]);
        if (hi < 0 || lo < 0) return "invalid character in numeric character escape";
        unsigned v = static_cast<unsigned>(hi * 16 + lo);
        if (v > 0x7F && (q == Quoted::Str || q == Quoted::Char)) return "out of range hex escape";
        if (v == 0 && q == Quoted::CStr) return "null characters in C string literals are not supported";
        i += 4;
        if (out) *out += static_cast<char>(v);
        return nullptr;
    }
    if (c == 'u') {
        if (is_byte_kind(q)) return "unicode escape in byte string";
        std::size_t k = i + 2;
        if (k >= body.size() || body[k] != '{') return "incorrect unicode escape sequence";
        ++k;
        if (k < body.size() && body[k] == '_') return "invalid start of unicode escape: `_`";
        char32_t v = 0;
        int digits = 0;
        for (;; ++k) {
            if (k >= body.size()) return "unterminated unicode escape";
            char d = body[k];
            if (d == '}') break;
            if (d == '_') continue;
            int h = hex_value(d);
            if (h < 0) return "invalid character in unicode escape";
            if (++digits > 6) return "overlong unicode escape";
            v = v * 16 + static_cast<char32_t>(h);
        }
        if (digits == 0) return "empty unicode escape";
        if (v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return "invalid unicode character escape";
        if (v == 0 && q == Quoted::CStr) return "null characters in C string literals are not supported";
        i = k + 1;
        if (out) utf8_append(*out, v);
        return nullptr;
    }
    if (c == '\n' && !is_single(q)) {
        // A line continuation: the newline and the whitespace that follows it are dropped.
        i += 2;
        while (i < body.size() && (body[i] == ' ' || body[i] == '\t' || body[i] == '\n' || body[i] == '\r'))
            ++i;
        return nullptr;
    }
    return "unknown character escape";
}

// Resolves the contents between the quotes of a non-raw quoted literal.
const char* unescape(StrView body, Quoted q, Str* out) {
    std::size_t units = 0;
    std::size_t i = 0;
    const char* const bytes = body.data();
    const std::size_t n = body.size();
    if (out) out->reserve(out->size() + n); // no escape is shorter than its value
    while (i < n) {
        // A run of printable ASCII characters but `\` and `'`, which no kind of literal treats
        // specially, is taken whole rather than decoded and appended character by character:
        // such runs are most of a format string. Control characters, CR, LF and tab among them,
        // take the way below.
        std::size_t plain = i;
        while (plain < n) {
            const auto b = static_cast<unsigned char>(bytes[plain]);
            if (static_cast<unsigned>(b - 0x20) >= 0x60 || b == '\\' || b == '\'') break;
            ++plain;
        }
        if (plain != i) {
            if (out) out->append(bytes + i, plain - i);
            units += plain - i;
            i = plain;
            continue;
        }
        char c = body[i];
        if (c == '\\') {
            bool continuation = i + 1 < body.size() && body[i + 1] == '\n';
            if (const char* e = read_escape(body, i, q, out)) return e;
            if (!continuation) ++units;
            continue;
        }
        CodePoint cp = utf8_decode(body, i);
        if (cp.len == 0) return "invalid UTF-8 in literal";
        if (c == '\r') return "bare CR not allowed in literal, use \\r instead";
        if (is_single(q) && (c == '\'' || c == '\n' || c == '\t'))
            return "character constant must be escaped";
        if (is_byte_kind(q) && cp.c >= 0x80) return "non-ASCII character in byte literal";
        if (q == Quoted::CStr && cp.c == 0) return "null characters in C string literals are not supported";
        if (out) out->append(body.substr(i, cp.len));
        i += cp.len;
        ++units;
    }
    if (is_single(q)) {
        if (units == 0) return q == Quoted::Char ? "empty character literal" : "empty byte literal";
        if (units > 1)
            return q == Quoted::Char ? "character literal may only contain one codepoint"
                                     : "byte literal may only contain one byte";
    }
    return nullptr;
}

// Checks the verbatim contents of a raw literal.
const char* check_raw(StrView body, Quoted q) {
    for (std::size_t i = 0; i < body.size();) {
        CodePoint cp = utf8_decode(body, i);
        if (cp.len == 0) return "invalid UTF-8 in literal";
        if (cp.c == '\r') return "bare CR not allowed in raw string";
        if (q == Quoted::ByteStr && cp.c >= 0x80) return "non-ASCII character in raw byte string literal";
        if (q == Quoted::CStr && cp.c == 0) return "null characters in C string literals are not supported";
        i += cp.len;
    }
    return nullptr;
}

// The parts of a quoted literal's text: its kind, whether it is raw, the contents between the
// delimiters and the suffix. `ok` false when the text is no delimited quoted literal.
struct QuotedParts {
    bool ok = false;
    Quoted kind = Quoted::Str;
    bool raw = false;
    StrView body, suffix;
};

QuotedParts split_quoted(StrView t) {
    QuotedParts p;
    // The bytes themselves, not t[i] and substr, which are calls where nothing is inlined: every
    // string literal of the input is scanned here.
    const char* const s = t.data();
    const std::size_t n = t.size();
    const char c0 = n > 0 ? s[0] : '\0';
    const char c1 = n > 1 ? s[1] : '\0';
    std::size_t i = 0;
    if ((c0 == 'b' || c0 == 'c') && c1 == 'r') {
        p.kind = c0 == 'b' ? Quoted::ByteStr : Quoted::CStr;
        p.raw = true;
        i = 2;
    } else if (c0 == 'r') {
        p.raw = true;
        i = 1;
    } else if (c0 == 'b' && c1 == '\'') {
        p.kind = Quoted::Byte;
        i = 1;
    } else if (c0 == 'b' && c1 == '"') {
        p.kind = Quoted::ByteStr;
        i = 1;
    } else if (c0 == 'c' && c1 == '"') {
        p.kind = Quoted::CStr;
        i = 1;
    } else if (c0 == '\'') {
        p.kind = Quoted::Char;
    } else if (c0 != '"') {
        return p;
    }
    if (p.raw) {
        std::size_t hashes = 0;
        while (i < n && s[i] == '#') ++hashes, ++i;
        if (i >= n || s[i] != '"') return p;
        std::size_t start = ++i;
        for (;;) {
            std::size_t q = t.find('"', i);
            if (q == StrView::npos) return p;
            std::size_t h = 0;
            while (h < hashes && q + 1 + h < n && s[q + 1 + h] == '#') ++h;
            if (h == hashes) {
                p.body = t.substr(start, q - start);
                p.suffix = t.substr(q + 1 + hashes);
                break;
            }
            i = q + 1;
        }
    } else {
        char quote = s[i];
        std::size_t start = ++i;
        if (quote == '\'' && i < n && s[i] != '\\') {
            // A one-character literal ends after its character, even when that is a quote: `'''`.
            CodePoint cp = utf8_decode(t, i);
            if (cp.len && i + cp.len < n && s[i + cp.len] == '\'') i += cp.len;
        }
        // The closing quote is the first one when no backslash comes before it, which is found
        // by two library calls rather than a loop over the bytes; else escapes are stepped over
        // byte by byte.
        const void* close = std::memchr(s + i, quote, n - i);
        const void* escape = std::memchr(s + i, '\\', n - i);
        if (escape == nullptr || (close != nullptr && escape > close)) {
            i = close == nullptr ? n : static_cast<std::size_t>(static_cast<const char*>(close) - s);
        } else {
            while (i < n && s[i] != quote) i += s[i] == '\\' ? 2 : 1;
        }
        if (i >= n) return p;
        p.body = t.substr(start, i - start);
        p.suffix = t.substr(i + 1);
    }
    p.ok = true;
    return p;
}

bool is_float_suffix(StrView s) {
    if (s.size() < 2 || s[0] != 'f') return false;
    for (char c : s.substr(1))
        if (!is_digit(c)) return false;
    return true;
}

} // namespace

LitKind lit_kind(StrView text) {
    if (text.empty()) return LitKind::Other;
    switch (text[0]) {
    case '"': return LitKind::Str;
    case '\'': return LitKind::Char;
    case 'r': return text.size() > 1 && (text[1] == '"' || text[1] == '#') ? LitKind::Str : LitKind::Other;
    case 'b':
    case 'c': {
        bool byte = text[0] == 'b';
        std::size_t i = 1;
        if (i < text.size() && text[i] == 'r') {
            ++i;
            if (i >= text.size() || (text[i] != '"' && text[i] != '#')) return LitKind::Other;
        } else if (byte && i < text.size() && text[i] == '\'') {
            return LitKind::Byte;
        } else if (i >= text.size() || text[i] != '"') {
            return LitKind::Other;
        }
        return byte ? LitKind::ByteStr : LitKind::CStr;
    }
    default: break;
    }
    std::size_t i = text[0] == '-' ? 1 : 0;
    if (i >= text.size() || !is_digit(text[i])) return LitKind::Other;
    if (text[i] == '0' && i + 1 < text.size() &&
        (text[i + 1] == 'x' || text[i + 1] == 'o' || text[i + 1] == 'b'))
        return LitKind::Int;
    while (i < text.size() && (is_digit(text[i]) || text[i] == '_')) ++i;
    if (i < text.size() && (text[i] == '.' || text[i] == 'e' || text[i] == 'E')) return LitKind::Float;
    // `1f32` is lexed as an integer but is a float of type f32.
    return is_float_suffix(text.substr(i)) ? LitKind::Float : LitKind::Int;
}

Opt<StrLit> parse_str_lit(StrView text) {
    QuotedParts p = split_quoted(text);
    if (!p.ok || p.kind != Quoted::Str || !valid_suffix(p.suffix)) return nullopt;
    StrLit lit;
    if (p.raw) {
        if (check_raw(p.body, Quoted::Str)) return nullopt;
        lit.value.assign(p.body);
    } else if (unescape(p.body, Quoted::Str, &lit.value)) {
        return nullopt;
    }
    lit.suffix.assign(p.suffix);
    return lit;
}

const char* quoted_lit_error(StrView text) {
    QuotedParts p = split_quoted(text);
    if (!p.ok) return nullptr;
    if (!valid_suffix(p.suffix)) return "invalid suffix on literal";
    return p.raw ? check_raw(p.body, p.kind) : unescape(p.body, p.kind, nullptr);
}

Opt<IntLit> parse_int_lit(StrView text) {
    if (text.empty() || !is_digit(text[0])) return nullopt;
    IntLit lit;
    std::size_t i = 0;
    if (text.size() > 1 && text[0] == '0') {
        switch (text[1]) {
        case 'x': lit.base = 16; break;
        case 'o': lit.base = 8; break;
        case 'b': lit.base = 2; break;
        default: break;
        }
        if (lit.base != 10) i = 2;
    }
    for (; i < text.size(); ++i) {
        char c = text[i];
        if (c == '_') continue;
        int v = hex_value(c);
        if (v < 0 || static_cast<unsigned>(v) >= lit.base) break;
        lit.digits += c;
    }
    if (lit.digits.empty()) return nullopt;
    StrView rest = text.substr(i);
    if (!rest.empty()) {
        char c = rest[0];
        // A suffix is an identifier; hex digits swallow `e` and `f`, so a hex suffix is iN or uN.
        if (lit.base == 16 ? (c != 'i' && c != 'u') : (!is_ident_start_byte(c) || c == 'e' || c == 'E'))
            return nullopt;
        if (!valid_suffix(rest)) return nullopt;
        lit.suffix.assign(rest);
    }
    return lit;
}

Opt<std::uint32_t> int_value_u32(const IntLit& lit) {
    if (lit.digits.empty() || lit.base < 2 || lit.base > 16) return nullopt;
    std::uint64_t v = 0;
    for (char c : lit.digits) {
        int d = hex_value(c);
        if (d < 0 || static_cast<unsigned>(d) >= lit.base) return nullopt;
        v = v * lit.base + static_cast<unsigned>(d);
        if (v > 0xFFFFFFFFu) return nullopt;
    }
    return static_cast<std::uint32_t>(v);
}

Str str_lit_text(StrView value) {
    static constexpr char kHex[] = "0123456789abcdef";
    Str out;
    out.reserve(value.size() + 2);
    out += '"';
    for (std::size_t i = 0; i < value.size();) {
        char c = value[i];
        switch (c) {
        case '"':
            out += "\\\"";
            ++i;
            continue;
        case '\\':
            out += "\\\\";
            ++i;
            continue;
        case '\n':
            out += "\\n";
            ++i;
            continue;
        case '\r':
            out += "\\r";
            ++i;
            continue;
        case '\t':
            out += "\\t";
            ++i;
            continue;
        case '\0':
            out += "\\0";
            ++i;
            continue;
        default: break;
        }
        CodePoint cp = utf8_decode(value, i);
        if (cp.len == 0) {
            // Not UTF-8: the byte becomes the replacement character so the literal stays valid.
            out += "\xEF\xBF\xBD";
            ++i;
            continue;
        }
        if (cp.c < 0x20 || (cp.c >= 0x7F && cp.c < 0xA0)) {
            out += "\\u{";
            if (cp.c >= 0x10) out += kHex[cp.c >> 4];
            out += kHex[cp.c & 0xF];
            out += '}';
        } else {
            out.append(value.substr(i, cp.len));
        }
        i += cp.len;
    }
    out += '"';
    return out;
}

TokenTree make_str_lit(StrView value, SpanId span) { return make_literal(str_lit_text(value), span); }

TokenTree make_unsuffixed_int(std::uint32_t value, SpanId span) { return make_literal(to_str(value), span); }

} // namespace culprix::syntax
