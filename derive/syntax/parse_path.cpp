// Paths and generic arguments: segments, `<...>` and `(...) -> ...` arguments, bindings.

#include "parse_internal.hpp"

namespace culprix::syntax::parser {

namespace {

// Fn(A, B) -> C
bool paren_args(Cursor& c, Error& e, GenericArgs& out) {
    const TokenTree* g = c.next();
    out.kind = ArgsKind::Paren;
    Cursor in = inside(c, *g);
    if (in.peek_punct("..") && !in.peek(2)) in.advance(2); // method(..): Send
    while (!in.eof()) {
        out.args.emplace_back();
        GenericArg& a = out.args.back();
        const TokenTree* b = in.pos();
        if (!type(in, e, true, a.ty.emplace())) return false;
        a.tokens = TokenRange{b, in.pos()};
        if (in.eof()) break;
        if (!punct_at(in, 0, ',')) return fail(in, e, "expected `,`");
        in.advance(1);
    }
    if (arrow_at(c, 0)) {
        c.advance(2);
        if (!type(c, e, false, out.output.emplace())) return false;
    }
    out.tokens = TokenRange{g, c.pos()};
    return true;
}

} // namespace

// Segments separated by "::". In type position a segment may take "<...>", "::<...>" or
// "(...) -> T" arguments; in an expression only "::<...>"; in a module path (attributes,
// pub(in ...)) none, and any identifier is a segment.
bool path_segments(Cursor& c, Error& e, Path& p, Style style) {
    for (;;) {
        const TokenTree* t = c.peek();
        if (style == Style::Mod ? !(t && t->is_ident()) : !path_ident(t)) return fail_ident(c, e);
        c.advance(1);
        p.segments.emplace_back();
        PathSegment& s = p.segments.back();
        s.ident = t;
        if (style == Style::Type && punct_at(c, 0, '<')) {
            if (!angle_args(c, e, s.args, c.pos())) return false;
        } else if (style != Style::Mod && path_sep_at(c, 0) && punct_at(c, 2, '<')) {
            const TokenTree* b = c.pos();
            c.advance(2);
            if (!angle_args(c, e, s.args, b)) return false;
        } else if (style == Style::Type && group_at(c, 0, Delim::Paren)) {
            if (!paren_args(c, e, s.args)) return false;
        }
        const TokenTree* n = c.peek(2);
        if (!path_sep_at(c, 0) || !(style == Style::Mod ? n && n->is_ident() : path_ident(n))) return true;
        c.advance(2);
    }
}

namespace {

// An argument that is an invisible group: a type when its contents are one, else an expression.
[[gnu::noinline]] void group_arg(Cursor& c, GenericArg& a) {
    Cursor f = c;
    Error scratch;
    if (type(f, scratch, true, a.ty.emplace()) && (f.eof() || punct_at(f, 0, ',') || punct_at(f, 0, '>'))) {
        a.kind = GenericArgKind::Type;
        c.set_pos(f.pos());
        return;
    }
    a.ty.reset();
    a.kind = GenericArgKind::Const;
    c.advance(1);
}

// Item = T, Item<'a> = T, N = 3, Item: Bound, after the name (parsed as a type) in a.ty.
[[gnu::noinline]] bool binding(Cursor& c, Error& e, GenericArg& a) {
    a.ident = a.ty->path.segments[0].ident;
    a.ty.reset();
    if (colon_at(c, 0)) {
        c.advance(1);
        a.kind = GenericArgKind::Constraint;
        return bounds(c, e, true);
    }
    c.advance(1); // "="
    if (const_start(c)) {
        a.kind = GenericArgKind::AssocConst;
        skip_const(c);
        return true;
    }
    a.kind = GenericArgKind::AssocType;
    return type(c, e, true, a.ty.emplace());
}

// Could this type be the name of an associated item before "=" or ":": one segment without
// "::"; parentheses only before ":" (method(..): Send).
bool binding_name(const Cursor& c, const Type& t) {
    bool eq = punct_at(c, 0, '=');
    if (!eq && !colon_at(c, 0)) return false;
    return t.kind == TypeKind::Path && !t.qself && !t.path.leading_colon && t.path.segments.size() == 1 &&
           (!eq || t.path.segments[0].args.kind != ArgsKind::Paren);
}

} // namespace

// "<" arguments ">", the cursor at "<"; `begin` is where the tokens start ("<" or "::").
bool angle_args(Cursor& c, Error& e, GenericArgs& out, const TokenTree* begin) {
    out.kind = ArgsKind::Angle;
    c.advance(1);
    while (!punct_at(c, 0, '>')) {
        out.args.emplace_back();
        GenericArg& a = out.args.back();
        const TokenTree* b = c.pos();
        const TokenTree* t = c.peek();
        const std::size_t lifetime = c.lifetime_len();
        if (lifetime != 0 && !punct_at(c, lifetime, '+')) {
            a.kind = GenericArgKind::Lifetime;
            a.lifetime = c.lifetime_name();
            c.advance(lifetime);
        } else if (const_start(c)) {
            a.kind = GenericArgKind::Const;
            skip_const(c);
        } else if (t && t->is_group(Delim::None)) {
            group_arg(c, a);
        } else {
            if (!type(c, e, true, a.ty.emplace())) return false;
            if (binding_name(c, *a.ty) && !binding(c, e, a)) return false;
        }
        a.tokens = TokenRange{b, c.pos()};
        if (punct_at(c, 0, ',')) {
            c.advance(1);
            continue;
        }
        if (!punct_at(c, 0, '>')) return fail(c, e, "expected `,` or `>`");
    }
    c.advance(1);
    out.tokens = TokenRange{begin, c.pos()};
    return true;
}

} // namespace culprix::syntax::parser

namespace culprix::syntax {

Result<Path> parse_type_path(Cursor& c) {
    Path p;
    Error e;
    const TokenTree* g = c.peek();
    if (g && g->is_group(Delim::None)) {
        // $p:path
        Cursor in = c.enter(*g);
        if (!parser::type_path(in, e, p) || !parser::at_end(in, e)) return e;
        c.advance(1);
        return p;
    }
    if (!parser::type_path(c, e, p)) return e;
    return p;
}

Result<GenericArgs> parse_angle_args(Cursor& c) {
    GenericArgs a;
    Error e;
    if (!parser::punct_at(c, 0, '<')) return c.error("expected `<`");
    if (!parser::angle_args(c, e, a, c.pos())) return e;
    return a;
}

} // namespace culprix::syntax
