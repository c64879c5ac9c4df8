// The display record: one #[error("format", args...)] attribute, owned from the attribute's tokens
// to the tokens that write it. Its steps, in the order the derive takes them:
//   1. read (while the attribute reader reads, so its errors come in source order): the format
//      string and its value, and the arguments with the leading-dot shorthand rewritten;
//   2. inherit (after validation): an enum's message goes to the variants without their own;
//   3. resolve: `{field}` placeholders become named arguments bound to the field locals;
//   4. take_tokens: the call that writes the message.
// The record knows the fields only through a FieldNames index, which the caller builds.
#pragma once

#include <cstdint>
#include <utility>

#include "names.hpp"
#include "../syntax/text_index.hpp"
#include "../syntax/base.hpp"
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
    TokenTree format_string; // the string literal token
    Str format_value;        // its value, escapes resolved
    TokenStream arg_tokens;  // the tokens after the format string, normally from the comma on
    // Statements binding a field's local again, under the span of the field's own name, for a
    // field that the arguments name bare: written before the call (see expand_shorthand).
    TokenStream rebindings;
    bool needs_format_macro = false;
    bool needs_display_adapter = false;
    Vec<FieldTrait> field_traits; // sorted, unique

    // "::core::write!(__formatter, <format> <args>)" or "__formatter.write_str(<format>)", in a
    // block after the rebindings when there are any. The arguments are moved into `out`: the
    // record is written once, as the derive's last use of them.
    void take_tokens(TokenStream& out);
};

// #[error(transparent)]
struct TransparentMark {
    const Attribute* attribute{};
    SpanId keyword_span;
};

// ---------------------------------------------------------------------------------------------
// 1. Reading

// The record of `attr`, whose format string is `format_string` (a string literal token), read
// into `out`, a fresh record; `args` holds the tokens after it and is consumed.
Status read_display(const Attribute& attr, const TokenTree& format_string, Cursor& args, Display& out);

// Copies the display arguments, rewriting the leading-dot field shorthand (".name", ".0",
// ".0.1") into the locals the display method binds. Consumes the whole cursor.
Result<TokenStream> parse_token_expr(Cursor& input, bool begins_expr);

// ---------------------------------------------------------------------------------------------
// 2. Inheritance

// How one node displays, as far as its own attributes say: a format string, a transparent mark,
// either or none. Points into the records it was made from.
struct Message {
    const Display* format = nullptr;
    const TransparentMark* transparent = nullptr;
};

// The message of a variant whose own attributes say `own`, in an enum whose attributes say
// `from_enum`: its own format string, else the enum's; its own transparent mark, else the enum's
// when it displays by no format string.
Message inherited(Message own, Message from_enum);
// The combinations of display attributes that one node may not have: #[error(transparent)]
// beside a format string (a variant's own mark beside the enum's inherited format string too:
// the format string's attribute is blamed).
Status check_message(Message message);

// ---------------------------------------------------------------------------------------------
// 3. Placeholders

// The fields of one struct or variant by the member that names them, numbered by position.
// Lookups take constant time on average; a member written twice is found at its first position.
// The index keeps the identifiers' text by view: the text must outlive it.
class FieldNames {
  public:
    // `ident` as written (raw identifiers keep r#), `span` the span of the field's own name.
    void add_named(StrView ident, SpanId span = syntax::call_site);
    void add_index(std::uint32_t index);
    Opt<std::uint32_t> named(StrView ident) const;
    Opt<std::uint32_t> index(std::uint32_t index) const;
    // A named field under `ident` written either way, raw or not (`r#code` and `code` are one
    // name): its name as declared and that name's span.
    struct Declared {
        StrView ident;
        SpanId span;
        std::uint32_t position;
    };
    Opt<Declared> declared(StrView ident) const;

  private:
    struct Entry {
        StrView name; // named members, as declared
        SpanId span;  // named members: the name's span
        std::uint32_t position;
    };
    void add(StrView key, StrView name, SpanId span);
    const Entry* find(StrView key) const;
    // A named field under its name, a positional one under its index in decimal (no name is
    // one); entries_ by key number.
    syntax::TextIndex keys_;
    Vec<Entry> entries_;
    std::uint32_t count_ = 0;
};

// Rewrites `{field}` placeholders of `display` into named arguments bound to the field locals.
// A field shown bare, `{field}`, goes through the runtime's display adapter: `wrapper` is the
// path of its wrapper type (`culprix::__private::Displayed`), and the argument becomes
// `(&&&<wrapper>(field)).as_display()`. A field that the arguments name bare (`code` rather
// than `.code`) gets a rebinding under its own name's span.
void expand_shorthand(Display& display, const FieldNames& fields, const TokenStream& wrapper);

// Identifiers passed as `name = value` among the display arguments, sorted and unique, as written
// (raw identifiers keep r#).
struct FmtArguments {
    Vec<Str> explicit_names;
};
FmtArguments explicit_named_args(Cursor& input);
Result<FmtArguments> try_explicit_named_args(Cursor& input);
FmtArguments fallback_explicit_named_args(Cursor& input);

} // namespace culprix
