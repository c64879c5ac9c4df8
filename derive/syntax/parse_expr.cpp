// The expression skipper the parser needs for discriminants, default values, const arguments and
// array lengths: one expression, token tree by token tree, to a top-level ",". It only has to
// find an expression's end in an item rustc has accepted; the format arguments, which nobody has
// checked, go through the stricter recogniser src/scan_expr.cpp instead.

#include "parse_internal.hpp"

namespace culprix::syntax::parser {

namespace {

[[gnu::noinline]] bool skip_args(Cursor& c, Error& e) {
    GenericArgs scratch;
    return angle_args(c, e, scratch, c.pos());
}

} // namespace

[[gnu::noinline]] bool skip_type(Cursor& c, Error& e, bool plus) {
    Type scratch;
    return type(c, e, plus, scratch);
}

namespace {

// "<T as Trait>::" or "<T>::" in front of an expression path.
[[gnu::noinline]] bool qself_prefix(Cursor& c, Error& e) {
    c.advance(1);
    if (!skip_type(c, e, true)) return false;
    bool as = word_at(c, 0, "as");
    if (as) {
        c.advance(1);
        Path scratch;
        if (!type_path(c, e, scratch)) return false;
    }
    if (!punct_at(c, 0, '>')) return fail(c, e, as ? "expected `>`" : "expected `as` or `>`");
    c.advance(1);
    if (!path_sep_at(c, 0)) return fail(c, e, "expected `::`");
    c.advance(2);
    return true;
}

} // namespace

bool expr_path(Cursor& c, Error& e) {
    const TokenTree* t = c.peek();
    if (t && t->is_group(Delim::None)) {
        c.advance(1); // a path or expression from a macro fragment
        return true;
    }
    if (punct_at(c, 0, '<')) {
        if (!qself_prefix(c, e)) return false;
    } else if (path_sep_at(c, 0)) {
        c.advance(2);
    }
    for (;;) {
        if (!path_ident(c.peek())) return fail_ident(c, e);
        c.advance(1);
        if (path_sep_at(c, 0) && punct_at(c, 2, '<')) {
            c.advance(2);
            if (!skip_args(c, e)) return false;
        }
        if (!path_sep_at(c, 0) || !path_ident(c.peek(2))) return true;
        c.advance(2);
    }
}

// One expression, token tree by token tree, to a top-level "," or the end. Generic arguments
// after "::", the type after `as` and a qualified path in operand position are parsed, so the
// commas inside them do not end the expression.
bool skip(Cursor& c, Error& e, TokenRange& out) {
    const TokenTree* b = c.pos();
    bool operand = true; // the next token starts an operand
    while (const TokenTree* t = c.peek()) {
        if (t->is_punct(',')) break;
        if (path_sep_at(c, 0) && punct_at(c, 2, '<')) {
            c.advance(2);
            if (!skip_args(c, e)) return false;
            operand = false;
        } else if (word_is(t, "as")) {
            c.advance(1);
            if (!skip_type(c, e, false)) return false;
            operand = false;
        } else if (operand && t->is_punct('<')) {
            if (!expr_path(c, e)) return false;
            operand = false;
        } else if (t->is_punct()) {
            // one operator: joint characters, up to a "," or a "<" that may open a path
            char joined = '\0';
            c.advance(1);
            for (const TokenTree* n = c.peek(); t->joint() && n && n->is_punct() && !n->is_punct(',') &&
                                                (!n->is_punct('<') || t->is_punct('<'));
                 n = c.peek()) {
                joined = t->ch;
                t = n;
                c.advance(1);
            }
            operand = operand_may_follow(*t, joined);
        } else {
            c.advance(1);
            operand = operand_may_follow(*t, '\0');
        }
    }
    out = TokenRange{b, c.pos()};
    if (out.empty()) return fail(c, e, "expected an expression");
    return true;
}

} // namespace culprix::syntax::parser

namespace culprix::syntax {

Status parse_expr_path(Cursor& c) {
    Error e;
    if (!parser::expr_path(c, e)) return e;
    return {};
}

Status skip_expr(Cursor& c, TokenRange& out) {
    Error e;
    if (!parser::skip(c, e, out)) return e;
    return {};
}

} // namespace culprix::syntax
