// Reading and writing literal tokens: a string literal's value, an integer literal's parts, and
// the text of new literals.
#pragma once

#include <cstdint>
#include "base.hpp"

#include "token.hpp"

namespace culprix::syntax {

enum class LitKind : std::uint8_t {
    Str,     // "..." or r#"..."#
    ByteStr, // b"..." or br"..."
    CStr,    // c"..." or cr"..."
    Char,    // 'x'
    Byte,    // b'x'
    Int,     // 42, 0x2A_u8
    Float,   // 1.5, 1e3, 2.0f32
    Other,   // anything the classifier does not recognise
};

// Kind of a literal from its source text (as the compiler's Literal::to_string gives it).
LitKind lit_kind(StrView text);

struct StrLit {
    Str value;  // escapes resolved, raw contents as written
    Str suffix; // empty when none
};
// The value of a plain or raw string literal (not byte or C strings); nullopt when `text` is not
// a well-formed string literal.
Opt<StrLit> parse_str_lit(StrView text);

struct IntLit {
    Str digits;         // without base prefix and underscores
    unsigned base = 10; // 2, 8, 10 or 16
    Str suffix;         // empty when none
};
// The parts of an integer literal; nullopt when `text` is not one (floats included).
Opt<IntLit> parse_int_lit(StrView text);
// Digits in `base` read as an unsigned 32-bit value; nullopt when they do not fit.
Opt<std::uint32_t> int_value_u32(const IntLit& lit);

// Why the text of a quoted literal (string, byte string, C string, character or byte, plain or
// raw, with any suffix) is malformed as the compiler reads it: an unknown escape, a non-ASCII
// character in a byte literal, a character literal of more than one character, ... nullptr when
// it is well formed or is no quoted literal at all.
const char* quoted_lit_error(StrView text);

// Source text of a plain string literal whose value is `value`.
Str str_lit_text(StrView value);
TokenTree make_str_lit(StrView value, SpanId span = call_site);
TokenTree make_unsuffixed_int(std::uint32_t value, SpanId span = call_site);

} // namespace culprix::syntax
