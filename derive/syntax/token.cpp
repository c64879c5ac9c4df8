#include "token.hpp"

#include "base.hpp"

#include "error.hpp"

namespace culprix::syntax {

namespace {
TokenTree make_text(TokenKind kind, StrView text, SpanId span) {
    TokenTree t;
    t.kind = kind;
    t.text.assign(text);
    t.span = span;
    return t;
}
} // namespace

TokenTree make_ident(StrView text, SpanId span) { return make_text(TokenKind::Ident, text, span); }

TokenTree make_punct(char c, Spacing spacing, SpanId span) {
    TokenTree t;
    t.kind = TokenKind::Punct;
    t.ch = c;
    t.spacing = spacing;
    t.span = span;
    return t;
}

TokenTree make_literal(StrView text, SpanId span) { return make_text(TokenKind::Literal, text, span); }

TokenTree make_group(Delim delim, TokenStream stream, SpanId span) {
    TokenTree t;
    t.kind = TokenKind::Group;
    t.delim = delim;
    t.span = t.open = t.close = span;
    t.stream = std::move(stream);
    return t;
}

void destroy_elements(TokenTree* trees, std::uint32_t n) {
    // A leaf's stream holds no buffer, and then its destructor, a call of its own at -O0 for
    // every leaf, is skipped (destroying token streams took a twentieth of a derive's
    // instructions, measured). The members one by one, and no locals beyond the two parameters:
    // this runs once per level of nested groups, and its frame is what each level costs.
    for (; n != 0; --n, ++trees) {
        if (trees->stream.capacity() != 0) trees->stream.~TokenStream();
        trees->text.~Str();
    }
}

void extend(TokenStream& to, const TokenStream& from) { extend(to, from.begin(), from.end()); }

void extend(TokenStream& to, TokenStream&& from) {
    if (to.empty() && from.capacity() >= to.capacity()) {
        to = std::move(from);
        return;
    }
    to.append_moved(from);
}

void extend(TokenStream& to, const TokenTree* begin, const TokenTree* end) {
    if (begin >= to.begin() && begin < to.end()) {
        to.append(begin, end); // a range of this stream's own: copied before it grows
        return;
    }
    // Leaves whose text is inline own nothing: a run of them is copied as bytes. At -O0 a tree's
    // copy constructor is a call per member, and copying spliced identifiers and paths that way
    // took a tenth of the expansion's instructions (measured).
    const TokenTree* p = begin;
    while (p != end) {
        const TokenTree* run = p;
        while (run != end && !run->text.on_heap() && run->stream.capacity() == 0) ++run;
        if (run != p) {
            to.append_bytes(p, run);
            p = run;
            continue;
        }
        to.push_back(*p);
        ++p;
    }
}

namespace {

void print_range(const TokenTree* begin, const TokenTree* end, Str& out);

void print_one(const TokenTree& tt, Str& out) {
    switch (tt.kind) {
    case TokenKind::Ident:
    case TokenKind::Literal: out += tt.text; break;
    case TokenKind::Punct: out += tt.ch; break;
    case TokenKind::Group: {
        static constexpr const char* open[4]{"(", "{", "[", ""};
        static constexpr const char* close[4]{")", "}", "]", ""};
        const auto d = static_cast<std::size_t>(tt.delim);
        out += open[d];
        print_range(tt.stream.data(), tt.stream.data() + tt.stream.size(), out);
        out += close[d];
        break;
    }
    }
}

void print_range(const TokenTree* begin, const TokenTree* end, Str& out) {
    for (const TokenTree* p = begin; p != end; ++p) {
        print_one(*p, out);
        if (p + 1 != end && !(p->is_punct() && p->joint())) out += ' ';
    }
}

} // namespace

void print(const TokenTree& tt, Str& out) { print_one(tt, out); }
void print(const TokenTree* begin, const TokenTree* end, Str& out) { print_range(begin, end, out); }

Str to_string(const TokenStream& ts) { return to_string(ts.data(), ts.data() + ts.size()); }

Str to_string(const TokenTree* begin, const TokenTree* end) {
    Str s;
    print_range(begin, end, s);
    return s;
}

Error Error::spanned(const TokenTree* begin, const TokenTree* end, Str message) {
    if (begin == end) return Error::at(call_site, std::move(message));
    return Error::over(begin->span, (end - 1)->span, std::move(message));
}

} // namespace culprix::syntax
