// Shared helpers for the unit tests: lexing source text into tokens with line:column spans,
// printing tokens with their positions, parsing items from text, and the parser's trees as
// compact text.
#pragma once

#include <cstddef>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "syntax/lex.hpp"
#include "syntax/std_strings.hpp"
#include "syntax/parse.hpp"

namespace culprix {
// Readable failure messages for the core's strings.
inline std::ostream& operator<<(std::ostream& os, StrView s) {
    return os.write(s.data(), static_cast<std::streamsize>(s.size()));
}
inline std::ostream& operator<<(std::ostream& os, const Str& s) { return os << s.view(); }
} // namespace culprix

namespace culprix::test {

// Lexes `src` (aborting the test on a lex error) and keeps the tokens and the span table.
struct Source {
    syntax::SourceMap map;
    syntax::TokenStream tokens;
    explicit Source(std::string_view src);
    // "line:col" of a span's start ("call" for the call site), followed by "~call" or "~mixed"
    // for a span that resolves at the call site or the mixed site.
    std::string pos(syntax::SpanId span) const;
    // "line:col-line:col" of an error's start and end spans.
    std::string range(const syntax::Error& e) const;
};

// `$( ... )` in test input stands for an invisible group, as a macro_rules fragment arrives:
// each such `$` and parenthesis group becomes one group without delimiters.
void make_invisible_groups(syntax::TokenStream& ts);

// Tokens as text with each token's start position: "impl@call std@3:5 ...".
std::string with_spans(const syntax::TokenStream& ts, const Source& src);

// An item parsed from text, `$( ... )` made invisible groups; a parse error fails the test and
// leaves `ok` false. The item points into `src`, so neither may move.
struct Parsed {
    Source src;
    syntax::Item item;
    bool ok = false;

    explicit Parsed(std::string_view text);
    Parsed(const Parsed&) = delete;
    Parsed& operator=(const Parsed&) = delete;
};

// `s` written `n` times.
std::string repeat(std::string_view s, std::size_t n);

// ---------------------------------------------------------------------------------------------
// The parser's tests

// Source text lexed, with invisible groups made, and parsed as an item; a parse error is kept
// (error() words it with its position) rather than failing the test.
struct ParsedItem {
    Source src;
    syntax::Result<syntax::Item> item;

    explicit ParsedItem(std::string_view text);
    ParsedItem(const ParsedItem&) = delete;
    ParsedItem& operator=(const ParsedItem&) = delete;
    // "parsed", or the error's message and "@line:col-line:col".
    std::string error() const;
};

// Lexes `text` and parses one type that takes every token: `ty`, or `error` as ParsedItem words
// it.
struct ParsedType {
    Source src;
    std::optional<syntax::Type> ty;
    std::string error;

    explicit ParsedType(std::string_view text, bool plus = true);
};

// Structure as compact text. Types: paths as written with their arguments (a qualified self in
// braces), "&'a T", "*T", "[T]", "[T;]", tuples "(A,B,)", "paren(T)", "group(T)", and the kinds
// that keep no parts: "!", "_", "fn", "dyn", "impl", "m!".
std::string dump(const syntax::Type& t);
std::string dump_path(const syntax::Path& p);
// An item: "struct S impl<..> ty<..> where[..]#n, {a: T}" or "enum E {A, B(u8), C = 3}".
std::string summary(const syntax::Item& it);

// Printed tokens.
std::string text(const syntax::TokenStream& ts);
// Rust text as tokens print it.
std::string text_of(std::string_view rust);
// Without spaces: expectations are written as Rust is, while printed tokens are spaced.
std::string squash(std::string_view s);

} // namespace culprix::test
