/*
 * Turns test text into tokens and turns the spans in the results back into short strings, so a
 * test can state an expected position as plain text. The Source constructor fills the span table
 * and the tokens together, and the later lookups go through that table, so a span has to be asked
 * of the Source that produced it. Parsed adds the step from tokens to an item, rewriting `$( ...
 * )` first because the item points into the rewritten tokens.
 */
#include "support.hpp"

#include <gtest/gtest.h>

namespace culprix::test {

Source::Source(std::string_view src) {
    auto r = syntax::lex(src, map);
    if (!r) {
        // ADD_FAILURE marks the test as failed but does not stop it; the caller carries on with an
        // empty token list.
        ADD_FAILURE() << "lex error: " << r.error().message;
        return;
    }
    tokens = r.take();
}

std::string Source::pos(syntax::SpanId span) const {
    // The line and column come from the bare location, the suffixes from bits of the original id,
    // so one span can print as "3:5~call".
    const syntax::SpanId at = syntax::location_of(span);
    std::string where = "call";
    if (at != syntax::call_site) {
        auto p = map.start(at);
        where = std::to_string(p.line) + ":" + std::to_string(p.column);
    }
    if ((span.id & syntax::kCallSiteResolution) != 0) where += "~call";
    if ((span.id & syntax::kMixedSiteResolution) != 0) where += "~mixed";
    return where;
}

std::string Source::range(const syntax::Error& e) const {
    auto a = map.start(e.start);
    auto b = map.end(e.end);
    if (e.start == syntax::call_site) return "call";
    return std::to_string(a.line) + ":" + std::to_string(a.column) + "-" + std::to_string(b.line) + ":" +
           std::to_string(b.column);
}

Parsed::Parsed(std::string_view text) : src(text) {
    make_invisible_groups(src.tokens);
    auto parsed = syntax::parse_item(src.tokens);
    if (!parsed) {
        ADD_FAILURE() << "parse error: " << parsed.error().message << " in " << text;
        return;
    }
    item = parsed.take();
    ok = true;
}

std::string repeat(std::string_view s, std::size_t n) {
    std::string out;
    out.reserve(s.size() * n);
    for (std::size_t i = 0; i < n; ++i) out += s;
    return out;
}

namespace {
void spans_of(const syntax::TokenStream& ts, const Source& src, std::string& out) {
    for (const auto& t : ts) {
        // Keeps an opening bracket tight against its first token.
        if (!out.empty() && out.back() != '(' && out.back() != '[' && out.back() != '{') out += ' ';
        if (t.is_group()) {
            const char* open = t.delim == syntax::Delim::Paren     ? "("
                               : t.delim == syntax::Delim::Brace   ? "{"
                               : t.delim == syntax::Delim::Bracket ? "["
                                                                   : "⟪";
            const char* close = t.delim == syntax::Delim::Paren     ? ")"
                                : t.delim == syntax::Delim::Brace   ? "}"
                                : t.delim == syntax::Delim::Bracket ? "]"
                                                                    : "⟫";
            out += open;
            spans_of(t.stream, src, out);
            out += close;
            out += "@" + src.pos(t.span);
        } else {
            Str text;
            syntax::print(t, text);
            out += text;
            out += "@" + src.pos(t.span);
        }
    }
}
} // namespace

void make_invisible_groups(syntax::TokenStream& ts) {
    syntax::TokenStream out;
    for (std::size_t i = 0; i < ts.size(); ++i) {
        if (ts[i].is_punct('$') && i + 1 < ts.size() && ts[i + 1].is_group(syntax::Delim::Paren)) {
            ts[i + 1].delim = syntax::Delim::None;
            // Steps over the `$`, so only the group reaches the output.
            ++i;
        }
        // Runs after the delimiter change, so a `$( ... )` nested in another is converted too.
        if (ts[i].is_group()) make_invisible_groups(ts[i].stream);
        out.push_back(std::move(ts[i]));
    }
    ts = std::move(out);
}

std::string with_spans(const syntax::TokenStream& ts, const Source& src) {
    std::string out;
    spans_of(ts, src, out);
    return out;
}

} // namespace culprix::test
