// The helper attributes of one node (item, variant or field) and the records read from them.
#pragma once

#include <cstdint>
#include "../syntax/base.hpp"
#include <utility>

#include "../syntax/parse.hpp"

namespace culprix {

using syntax::Attribute;
using syntax::Cursor;
using syntax::Error;
using syntax::Result;
using syntax::SpanId;
using syntax::Status;
using syntax::TokenStream;
using syntax::TokenTree;

// The formatting traits, in their fixed order.
enum class Trait : std::uint8_t {
    Debug,
    Display,
    Octal,
    LowerHex,
    UpperHex,
    Pointer,
    Binary,
    LowerExp,
    UpperExp,
};
const char* trait_name(Trait t);
// "::core::fmt::<Name>", call-site span.
void trait_tokens(Trait t, TokenStream& out);

using FieldTrait = std::pair<std::uint32_t, Trait>;

// One #[error("...", args...)] attribute.
struct Display {
    const Attribute* attribute{};
    TokenTree format_string;  // the string literal token
    Str format_value; // its value, escapes resolved
    TokenStream arg_tokens;   // the tokens after the format string, normally from the comma on
    bool needs_format_macro = false;
    bool needs_display_adapter = false;
    Vec<FieldTrait> field_traits; // sorted, unique

    void insert_field_trait(std::uint32_t field, Trait t);
    // "::core::write!(__formatter, <format> <args>)" or "__formatter.write_str(<format>)".
    void to_tokens(TokenStream& out) const;
};

// #[error(transparent)]
struct TransparentMark {
    const Attribute* attribute{};
    SpanId keyword_span;
};

struct Attrs {
    Opt<Display> display_attr;
    const Attribute* source_attr{};
    const Attribute* backtrace_attr{};
    const Attribute* from_attr{};
    Opt<TransparentMark> transparent_attr;

    // The format string's span, else the transparent keyword's, else none.
    Opt<SpanId> span() const;
};

// Reads the helper attributes among `attrs` (one node's, in source order).
Result<Attrs> get(const Vec<Attribute>& attrs);
Status parse_error_attribute(Attrs& attrs, const Attribute& attr);

// Copies the display arguments, rewriting the leading-dot field shorthand (".name", ".0",
// ".0.1") into the locals the display method binds. Consumes the whole cursor.
Result<TokenStream> parse_token_expr(Cursor& input, bool begins_expr);

} // namespace culprix
