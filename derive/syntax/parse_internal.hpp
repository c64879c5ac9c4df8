// The item parser's internals, shared by its parts: token tests that build no temporaries, the
// failure helpers, and the parse functions one part calls in another. Internally every parse
// function returns false after storing its error in the `Error&` it is handed, and builds its
// node in place through an out-parameter (parse.cpp says why).
#pragma once

#include "parse.hpp"

#include "literal.hpp"

namespace culprix::syntax::parser {

// Errors point at a group's opening delimiter, not its whole extent.
inline SpanId anchor(const TokenTree& t) noexcept { return t.is_group() ? t.open : t.span; }

// Token tests that build no temporaries, to keep recursive frames small. They read the trees
// without further calls (peek_leaf, the kind compared in place): where nothing is inlined the
// calls would be most of what a test costs, and the parser makes many tests of every item.
CX_INLINE bool is_punct_tree(const TokenTree* t, char ch) noexcept {
    return t != nullptr && t->kind == TokenKind::Punct && t->ch == ch;
}
inline bool punct_at(const Cursor& c, std::size_t n, char ch) noexcept {
    return is_punct_tree(c.peek_leaf(n), ch);
}

// "::" starting at offset n.
inline bool path_sep_at(const Cursor& c, std::size_t n) noexcept {
    const TokenTree* t = c.peek_leaf(n);
    return is_punct_tree(t, ':') && t->joint() && is_punct_tree(c.peek_leaf(n + 1), ':');
}

// A ":" that does not start "::".
inline bool colon_at(const Cursor& c, std::size_t n) noexcept {
    const TokenTree* t = c.peek_leaf(n);
    return is_punct_tree(t, ':') && !(t->joint() && is_punct_tree(c.peek_leaf(n + 1), ':'));
}

// "->"
inline bool arrow_at(const Cursor& c, std::size_t n) noexcept {
    const TokenTree* t = c.peek(n);
    return t && t->is_punct('-') && t->joint() && punct_at(c, n + 1, '>');
}

// "..."
inline bool dots3_at(const Cursor& c, std::size_t n) noexcept {
    const TokenTree* a = c.peek(n);
    const TokenTree* b = c.peek(n + 1);
    return a && a->is_punct('.') && a->joint() && b && b->is_punct('.') && b->joint() &&
           punct_at(c, n + 2, '.');
}

// The bytes compared directly: the comparison of a Str with a view is calls where nothing is
// inlined.
inline bool word_is(const TokenTree* t, StrView w) noexcept {
    return t && t->is_ident() && t->text.size() == w.size() &&
           std::memcmp(t->text.data(), w.data(), w.size()) == 0;
}
inline bool word_at(const Cursor& c, std::size_t n, StrView w) noexcept { return word_is(c.peek_leaf(n), w); }

inline bool group_at(const Cursor& c, std::size_t n, Delim d) noexcept {
    const TokenTree* t = c.peek_leaf(n);
    return t != nullptr && t->kind == TokenKind::Group && t->delim == d;
}

// Out of line: the word table's lookups stay out of the recursive frames.
// An identifier that may name an item, field or parameter (words.hpp: keywords of later editions
// stay usable, code of an older edition may use them as names).
[[gnu::noinline]] inline bool plain_ident(const TokenTree* t) noexcept {
    return t && t->is_ident() && is_name(t->text);
}

// An identifier that may be a path segment: also self, Self, super and crate.
[[gnu::noinline]] inline bool path_ident(const TokenTree* t) noexcept {
    return t && t->is_ident() && may_be_path_segment(t->text);
}

// The contents of group `g` at the current depth: the caller's guard already counts this level.
inline Cursor inside(const Cursor& c, const TokenTree& g) noexcept {
    Cursor inner(g.stream.data(), g.stream.data() + g.stream.size(), g.close);
    inner.set_depth(c.depth());
    return inner;
}

// Failure helpers, kept out of line so their temporaries stay out of the recursive frames.
[[gnu::noinline]] inline bool fail(const Cursor& c, Error& e, const char* message) {
    e = c.error(message);
    return false;
}

[[gnu::noinline]] inline bool fail_ident(const Cursor& c, Error& e) {
    const TokenTree* t = c.peek();
    if (t && t->is_ident()) {
        e = Error::at(t->span, "expected identifier, found keyword `" + t->text + "`");
        return false;
    }
    return fail(c, e, "expected identifier");
}

[[gnu::noinline]] inline bool fail_deep(const DepthGuard& g, Error& e) {
    e = g.error();
    return false;
}

// The cursor must be at its end.
[[gnu::noinline]] inline bool at_end(const Cursor& c, Error& e) {
    if (c.eof()) return true;
    e = Error::at(anchor(*c.peek()), "unexpected token");
    return false;
}

// A const generic argument or default: a literal, a negated literal, a block, true or false.
inline bool const_start(const Cursor& c) noexcept {
    const TokenTree* t = c.peek();
    if (!t) return false;
    if (t->is_literal() || t->is_group(Delim::Brace) || word_is(t, "true") || word_is(t, "false"))
        return true;
    if (t->is_punct('-')) {
        const TokenTree* n = c.peek(1);
        return n && (n->is_literal() || n->is_group(Delim::Brace));
    }
    return false;
}

inline void skip_const(Cursor& c) noexcept { c.advance(punct_at(c, 0, '-') ? 2 : 1); }

enum class Style : std::uint8_t { Type, Expr, Mod };

bool type(Cursor& c, Error& e, bool plus, Type& out);
bool special_type(Cursor& c, Error& e, bool plus, Type& out);
bool path_segments(Cursor& c, Error& e, Path& p, Style style);
bool angle_args(Cursor& c, Error& e, GenericArgs& out, const TokenTree* begin);
bool bounds(Cursor& c, Error& e, bool plus);
bool bound(Cursor& c, Error& e);
bool params(Cursor& c, Error& e, Generics& g);
bool attrs(Cursor& c, Error& e, Vec<Attribute>& out);
bool skip(Cursor& c, Error& e, TokenRange& out);
bool expr_path(Cursor& c, Error& e);
bool visibility(Cursor& c, Error& e, TokenRange& out);
bool where_clause(Cursor& c, Error& e, Opt<WhereClause>& out);
[[gnu::noinline]] bool skip_type(Cursor& c, Error& e, bool plus);
[[gnu::noinline]] bool for_params(Cursor& c, Error& e);

// A type path, `::` first or not. Inline: most callers are in the recursion of types, which it
// then adds no frame to.
inline bool type_path(Cursor& c, Error& e, Path& p) {
    const TokenTree* b = c.pos();
    if (path_sep_at(c, 0)) {
        p.leading_colon = true;
        c.advance(2);
    }
    if (!path_segments(c, e, p, Style::Type)) return false;
    p.tokens = TokenRange{b, c.pos()};
    return true;
}

// Can a bound start here: a lifetime, a parenthesised or invisible group, a modifier, a path.
inline bool bound_start(const Cursor& c) noexcept {
    const TokenTree* t = c.peek();
    if (!t) return false;
    if (c.peek_lifetime()) return true;
    if (t->is_group())
        return t->delim == Delim::Paren || t->delim == Delim::None || t->delim == Delim::Bracket;
    if (t->is_punct()) return t->ch == '?' || t->ch == '~' || t->ch == '!' || path_sep_at(c, 0);
    return path_ident(t) || word_is(t, "for") || word_is(t, "const") || word_is(t, "async") ||
           word_is(t, "use");
}

} // namespace culprix::syntax::parser
