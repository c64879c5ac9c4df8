// Shared helpers for the unit tests: lexing source text into tokens with line:column spans,
// printing tokens with their positions, and parsing items from text.
#pragma once

#include <cstddef>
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

} // namespace culprix::test
