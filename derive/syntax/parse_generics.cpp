// Generic parameters and where-clauses.

#include "parse_internal.hpp"

namespace culprix::syntax::parser {

namespace {

// Attributes are read first, then the next token picks the kind. In the type and const branches
// decl is closed before "=" is looked at, so T: A = B gives decl T: A and default_value B, and a
// header can repeat the declaration without its default.
bool param(Cursor& c, Error& e, GenericParam& p) {
    const TokenTree* b = c.pos();
    if (!attrs(c, e, p.attrs)) return false;
    const TokenTree* t = c.peek();
    // n is 2 for a plain 'a and 1 for an invisible group holding one, so t + n ends the name
    // correctly in both forms.
    if (std::size_t n = c.lifetime_len()) {
        // 'a: 'b + 'c
        p.kind = GenericParamKind::Lifetime;
        p.name = TokenRange{t, t + n};
        // The name is read from the cursor's position, so this has to come before the advance.
        p.name_text = "'" + c.lifetime_name();
        c.advance(n);
        if (colon_at(c, 0)) {
            c.advance(1);
            if (!bounds(c, e, true)) return false;
        }
        p.decl = TokenRange{b, c.pos()};
        return true;
    }
    if (word_is(t, "const")) {
        // const N: usize = 3
        p.kind = GenericParamKind::Const;
        c.advance(1);
        t = c.peek();
        if (!plain_ident(t)) return fail_ident(c, e);
        p.name = TokenRange{t, t + 1};
        p.name_text = t->text;
        c.advance(1);
        if (!colon_at(c, 0)) return fail(c, e, "expected `:`");
        c.advance(1);
        if (!skip_type(c, e, true)) return false;
        p.decl = TokenRange{b, c.pos()};
        if (punct_at(c, 0, '=')) {
            c.advance(1);
            const TokenTree* d = c.pos();
            // A default that const_start does not accept is parsed as a type; either way only its
            // token range is kept.
            if (const_start(c))
                skip_const(c);
            else if (!skip_type(c, e, true))
                return false;
            p.default_value = TokenRange{d, c.pos()};
        }
        return true;
    }
    if (plain_ident(t)) {
        // T: Bound = Default
        p.kind = GenericParamKind::Type;
        p.name = TokenRange{t, t + 1};
        p.name_text = t->text;
        c.advance(1);
        if (colon_at(c, 0)) {
            c.advance(1);
            if (!bounds(c, e, true)) return false;
        }
        p.decl = TokenRange{b, c.pos()};
        if (punct_at(c, 0, '=')) {
            c.advance(1);
            const TokenTree* d = c.pos();
            if (!skip_type(c, e, true)) return false;
            p.default_value = TokenRange{d, c.pos()};
        }
        return true;
    }
    return fail(c, e, "expected lifetime, identifier, or `const`");
}

} // namespace

// "<" params ">", the cursor at "<".
bool params(Cursor& c, Error& e, Generics& g) {
    g.lt = c.next();
    // Testing for ">" before each parameter admits both <> and a trailing comma: <T,> yields one
    // parameter.
    while (!punct_at(c, 0, '>')) {
        g.params.emplace_back();
        if (!param(c, e, g.params.back())) return false;
        if (punct_at(c, 0, ',')) {
            c.advance(1);
            continue;
        }
        // The ">" is only checked here; the loop condition then ends the loop and g.gt takes the
        // token.
        if (!punct_at(c, 0, '>')) return fail(c, e, "expected `,` or `>`");
    }
    g.gt = c.next();
    return true;
}

namespace {

// 'a: 'b + 'c, T: A + B, for<'a> &'a T: Trait, Vec<T>: Clone, <T as Tr>::Assoc: Bound
bool predicate(Cursor& c, Error& e) {
    if (std::size_t n = c.lifetime_len()) {
        c.advance(n);
    } else {
        // The binder is consumed first so that skip_type starts at the bounded type, &'a T in
        // for<'a> &'a T: Trait.
        if (word_at(c, 0, "for") && punct_at(c, 1, '<') && !for_params(c, e)) return false;
        if (!skip_type(c, e, true)) return false;
    }
    if (!colon_at(c, 0)) return fail(c, e, "expected `:`");
    c.advance(1);
    return bounds(c, e, true);
}

} // namespace

// "where" and predicates up to the body ({...}), a ";" or the end.
bool where_clause(Cursor& c, Error& e, Opt<WhereClause>& out) {
    // Without the keyword, out stays empty and the cursor does not move; a bare "where" still
    // yields a clause, with count 0.
    if (!word_at(c, 0, "where")) return true;
    WhereClause& w = out.emplace();
    w.where_token = c.next();
    const TokenTree* b = c.pos();
    for (;;) {
        const TokenTree* t = c.peek();
        // The token that ends the clause is left for the caller.
        if (!t || t->is_group(Delim::Brace) || t->is_punct(';')) break;
        if (!predicate(c, e)) return false;
        ++w.count;
        // Overwritten for each predicate, so the last one decides: T: A, U: B gives count 2 and
        // false, while T: A, gives count 1 and true.
        w.trailing_comma = punct_at(c, 0, ',');
        if (!w.trailing_comma) break;
        c.advance(1);
    }
    w.predicates = TokenRange{b, c.pos()};
    return true;
}

} // namespace culprix::syntax::parser

namespace culprix::syntax {

Result<Generics> parse_generics(Cursor& c) {
    Generics g;
    Error e;
    // Without a "<" nothing is consumed and the result has null lt and gt and no parameters.
    if (parser::punct_at(c, 0, '<') && !parser::params(c, e, g)) return e;
    return g;
}

Result<Opt<WhereClause>> parse_where_clause(Cursor& c) {
    Opt<WhereClause> w;
    Error e;
    if (!parser::where_clause(c, e, w)) return e;
    return w;
}

} // namespace culprix::syntax
