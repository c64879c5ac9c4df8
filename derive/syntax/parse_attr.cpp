// Outer attributes and visibility.

#include "parse_internal.hpp"

namespace culprix::syntax::parser {

namespace {

// `::`? ident (`::` ident)*, keywords accepted.
bool mod_path(Cursor& c, Error& e) {
    if (path_sep_at(c, 0)) c.advance(2);
    Path scratch;
    return path_segments(c, e, scratch, Style::Mod);
}

bool attribute(Cursor& c, Error& e, Attribute& a) {
    a.pound = c.next();
    const TokenTree* t = c.peek();
    if (t && t->is_punct('!')) {
        const TokenTree* g = c.peek(1);
        e = Error::over(a.pound->span, g && g->is_group(Delim::Bracket) ? g->span : t->span,
                        "an inner attribute is not permitted in this context");
        return false;
    }
    if (!t || !t->is_group(Delim::Bracket)) return fail(c, e, "expected square brackets");
    a.bracket = c.next();
    Cursor in = c.enter(*t);
    // #[$m] with $m:meta: the contents arrive in an invisible group
    while (in.peek() && !in.peek(1) && in.peek()->is_group(Delim::None)) in = inside(in, *in.peek());
    const TokenTree* pb = in.pos();
    if (!mod_path(in, e)) return false;
    a.path = TokenRange{pb, in.pos()};
    a.ident = a.path.size() == 1 ? pb : nullptr;
    const TokenTree* n = in.peek();
    if (!n) {
        a.form = AttrForm::Path;
    } else if (n->is_group() && n->delim != Delim::None) {
        a.form = AttrForm::List;
        a.list = in.next();
    } else if (n->is_punct('=')) {
        a.form = AttrForm::NameValue;
        a.eq = in.next();
        if (in.eof()) return fail(in, e, "expected an expression");
        a.value = TokenRange{in.pos(), in.end()};
        in.set_pos(in.end());
    }
    return at_end(in, e);
}

} // namespace

bool attrs(Cursor& c, Error& e, Vec<Attribute>& out) {
    while (punct_at(c, 0, '#')) {
        out.emplace_back();
        if (!attribute(c, e, out.back())) return false;
    }
    return true;
}

namespace {

// pub, pub(crate), pub(self), pub(super), pub(in path), crate; `c` is not at an invisible group.
bool plain_visibility(Cursor& c, Error& e) {
    if (word_at(c, 0, "pub")) {
        c.advance(1);
        const TokenTree* g = c.peek();
        if (!g || !g->is_group(Delim::Paren)) return true;
        Cursor in = c.enter(*g);
        const TokenTree* w = in.peek();
        if ((word_is(w, "crate") || word_is(w, "self") || word_is(w, "super")) && !in.peek(1)) {
            c.advance(1);
        } else if (word_is(w, "in")) {
            in.advance(1);
            if (!mod_path(in, e) || !at_end(in, e)) return false;
            c.advance(1);
        }
        // otherwise the parentheses belong to what follows: pub (A, B) in a tuple struct
        return true;
    }
    if (word_at(c, 0, "crate") && !path_sep_at(c, 1)) c.advance(1);
    return true;
}

} // namespace

bool visibility(Cursor& c, Error& e, TokenRange& out) {
    const TokenTree* b = c.pos();
    const TokenTree* t = c.peek();
    if (t && t->is_group(Delim::None)) {
        // $vis:vis arrives as an invisible group, empty for no visibility; any other group here
        // is something else (a type in a tuple field)
        Cursor in = c.enter(*t);
        while (in.peek() && !in.peek(1) && in.peek()->is_group(Delim::None)) in = inside(in, *in.peek());
        const TokenTree* ib = in.pos();
        Error scratch;
        if (in.eof() || (plain_visibility(in, scratch) && in.pos() != ib && in.eof())) c.advance(1);
    } else if (!plain_visibility(c, e)) {
        return false;
    }
    out = TokenRange{b, c.pos()};
    return true;
}

} // namespace culprix::syntax::parser

namespace culprix::syntax {

Result<Vec<Attribute>> parse_outer_attrs(Cursor& c) {
    Vec<Attribute> out;
    Error e;
    if (!parser::attrs(c, e, out)) return e;
    return out;
}

Status parse_visibility(Cursor& c, TokenRange& out) {
    Error e;
    if (!parser::visibility(c, e, out)) return e;
    return {};
}

} // namespace culprix::syntax
