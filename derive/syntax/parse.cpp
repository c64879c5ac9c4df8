// The item parser: attributes, visibility, generics, where-clauses, fields, variants, types,
// paths, and the expression skipper that discriminants, defaults and array lengths need.
//
// Internally every parse function returns false after storing its error in the `Error&` it is
// handed, and builds its node in place through an out-parameter. Recursive frames then hold no
// Result or Status temporaries, and a level of type nesting stays small on the stack even
// without optimisation. Every cycle of the recursion passes through `type` or `bound`, which
// hold a DepthGuard; a group entered on the way inherits the current depth (see `inside`), so one
// level of nesting costs one step of the depth whatever spelling it uses.
#include "parse.hpp"


#include "literal.hpp"

namespace culprix::syntax {

namespace {

// Errors point at a group's opening delimiter, not its whole extent.
SpanId anchor(const TokenTree& t) { return t.is_group() ? t.open : t.span; }

} // namespace

// ---------------------------------------------------------------------------------------------
// Cursor

bool Cursor::peek_punct(StrView p, std::size_t offset) const {
    if (p.empty()) return false;
    for (std::size_t i = 0; i < p.size(); ++i) {
        const TokenTree* t = peek(offset + i);
        if (!t || !t->is_punct(p[i])) return false;
        if (i + 1 < p.size() && !t->joint()) return false;
    }
    return true;
}

bool Cursor::eat_punct(StrView p) {
    if (!peek_punct(p)) return false;
    advance(p.size());
    return true;
}

bool Cursor::peek_ident(StrView word, std::size_t offset) const {
    const TokenTree* t = peek(offset);
    return t && t->is_ident(word);
}

bool Cursor::eat_ident(StrView word) {
    if (!peek_ident(word)) return false;
    advance(1);
    return true;
}

bool Cursor::peek_lifetime(std::size_t offset) const {
    const TokenTree* t = peek(offset);
    if (!t || !t->is_punct('\'') || !t->joint()) return false;
    const TokenTree* n = peek(offset + 1);
    return n && n->is_ident();
}

Cursor Cursor::enter(const TokenTree& g) const {
    Cursor inner(g.stream.data(), g.stream.data() + g.stream.size(), g.close);
    inner.depth_ = depth_ + 1;
    return inner;
}

Error Cursor::error(StrView message) const {
    if (eof()) {
        Str m = "unexpected end of input, ";
        m += message;
        return Error::at(end_span_, std::move(m));
    }
    return Error::at(anchor(*pos_), Str(message));
}

Status Cursor::expect_end() const {
    if (eof()) return {};
    return Error::at(anchor(*pos_), "unexpected token");
}

// ---------------------------------------------------------------------------------------------
// Lookahead

bool Lookahead::peek_punct(StrView p, StrView display) {
    if (c_.peek_punct(p)) return true;
    expected_.push_back(display);
    return false;
}

bool Lookahead::peek_ident(StrView word, StrView display) {
    if (c_.peek_ident(word)) return true;
    expected_.push_back(display);
    return false;
}

bool Lookahead::peek_literal(StrView display) {
    const TokenTree* t = c_.peek();
    if (t && t->is_literal()) return true;
    expected_.push_back(display);
    return false;
}

bool Lookahead::peek_str_lit(StrView display) {
    const TokenTree* t = c_.peek();
    if (t && t->is_literal() && lit_kind(t->text) == LitKind::Str) return true;
    expected_.push_back(display);
    return false;
}

Error Lookahead::error() const {
    Str m;
    switch (expected_.size()) {
    case 0:
        if (c_.eof()) return Error::at(c_.end_span(), "unexpected end of input");
        return Error::at(anchor(*c_.peek()), "unexpected token");
    case 1:
        m = "expected ";
        m += expected_[0];
        break;
    case 2:
        m = "expected ";
        m += expected_[0];
        m += " or ";
        m += expected_[1];
        break;
    default:
        m = "expected ";
        for (std::size_t i = 0; i + 1 < expected_.size(); ++i) {
            m += expected_[i];
            m += ", ";
        }
        m += "or ";
        m += expected_.back();
        break;
    }
    return c_.error(m);
}

// ---------------------------------------------------------------------------------------------
// Syntax tree helpers

const TokenTree* Path::single_ident() const {
    if (leading_colon || segments.size() != 1 || segments[0].args.kind != ArgsKind::None) return nullptr;
    return segments[0].ident;
}

namespace {

// Moves the types directly nested in `t` to the end of `out`.
void take_nested(Type& t, Vec<Type>& out) {
    auto take = [&](Vec<Type>& v) {
        for (Type& x : v) out.push_back(std::move(x));
        v.clear();
    };
    take(t.qself);
    take(t.elems);
    for (PathSegment& seg : t.path.segments) {
        for (GenericArg& arg : seg.args.args) take(arg.ty);
        take(seg.args.output);
    }
}

} // namespace

Type::~Type() {
    Vec<Type> nested;
    take_nested(*this, nested);
    while (!nested.empty()) {
        Type t = std::move(nested.back());
        nested.pop_back();
        take_nested(t, nested);
    }
}

const Type& Type::peel() const {
    const Type* t = this;
    while (t->kind == TypeKind::Group && !t->elems.empty()) t = &t->elems[0];
    return *t;
}

bool Generics::has_type_params() const {
    for (const GenericParam& p : params)
        if (p.kind == GenericParamKind::Type) return true;
    return false;
}

// ---------------------------------------------------------------------------------------------
// Parser internals

namespace {

// Token tests that build no temporaries, to keep recursive frames small.
bool punct_at(const Cursor& c, std::size_t n, char ch) {
    const TokenTree* t = c.peek(n);
    return t && t->is_punct(ch);
}

// "::" starting at offset n.
bool path_sep_at(const Cursor& c, std::size_t n) {
    const TokenTree* t = c.peek(n);
    return t && t->is_punct(':') && t->joint() && punct_at(c, n + 1, ':');
}

// A ":" that does not start "::".
bool colon_at(const Cursor& c, std::size_t n) {
    const TokenTree* t = c.peek(n);
    return t && t->is_punct(':') && !(t->joint() && punct_at(c, n + 1, ':'));
}

// "->"
bool arrow_at(const Cursor& c, std::size_t n) {
    const TokenTree* t = c.peek(n);
    return t && t->is_punct('-') && t->joint() && punct_at(c, n + 1, '>');
}

// "..."
bool dots3_at(const Cursor& c, std::size_t n) {
    const TokenTree* a = c.peek(n);
    const TokenTree* b = c.peek(n + 1);
    return a && a->is_punct('.') && a->joint() && b && b->is_punct('.') && b->joint() &&
           punct_at(c, n + 2, '.');
}

bool word_is(const TokenTree* t, StrView w) { return t && t->is_ident() && t->text == w; }
bool word_at(const Cursor& c, std::size_t n, StrView w) { return word_is(c.peek(n), w); }

bool group_at(const Cursor& c, std::size_t n, Delim d) {
    const TokenTree* t = c.peek(n);
    return t && t->is_group(d);
}

// An identifier that may name an item, field or parameter (words.hpp: keywords of later editions
// stay usable, code of an older edition may use them as names).
bool plain_ident(const TokenTree* t) { return t && t->is_ident() && is_name(t->text); }

// An identifier that may be a path segment: also self, Self, super and crate.
bool path_ident(const TokenTree* t) { return t && t->is_ident() && may_be_path_segment(t->text); }

// The contents of group `g` at the current depth: the caller's guard already counts this level.
Cursor inside(const Cursor& c, const TokenTree& g) {
    Cursor inner(g.stream.data(), g.stream.data() + g.stream.size(), g.close);
    inner.set_depth(c.depth());
    return inner;
}

// Failure helpers, kept out of line so their temporaries stay out of the recursive frames.
[[gnu::noinline]] bool fail(const Cursor& c, Error& e, const char* message) {
    e = c.error(message);
    return false;
}

[[gnu::noinline]] bool fail_ident(const Cursor& c, Error& e) {
    const TokenTree* t = c.peek();
    if (t && t->is_ident()) {
        e = Error::at(t->span, "expected identifier, found keyword `" + t->text + "`");
        return false;
    }
    return fail(c, e, "expected identifier");
}

[[gnu::noinline]] bool fail_deep(const DepthGuard& g, Error& e) {
    e = g.error();
    return false;
}

// The cursor must be at its end.
[[gnu::noinline]] bool at_end(const Cursor& c, Error& e) {
    if (c.eof()) return true;
    e = Error::at(anchor(*c.peek()), "unexpected token");
    return false;
}

// A const generic argument or default: a literal, a negated literal, a block, true or false.
bool const_start(const Cursor& c) {
    const TokenTree* t = c.peek();
    if (!t) return false;
    if (t->is_literal() || t->is_group(Delim::Brace) || word_is(t, "true") || word_is(t, "false")) return true;
    if (t->is_punct('-')) {
        const TokenTree* n = c.peek(1);
        return n && (n->is_literal() || n->is_group(Delim::Brace));
    }
    return false;
}

void skip_const(Cursor& c) { c.advance(punct_at(c, 0, '-') ? 2 : 1); }

enum class Style : std::uint8_t { Type, Expr, Mod };

bool type(Cursor& c, Error& e, bool plus, Type& out);
bool special_type(Cursor& c, Error& e, bool plus, Type& out);
bool path_segments(Cursor& c, Error& e, Path& p, Style style);
bool type_path(Cursor& c, Error& e, Path& p);
bool angle_args(Cursor& c, Error& e, GenericArgs& out, const TokenTree* begin);
bool bounds(Cursor& c, Error& e, bool plus);
bool bound(Cursor& c, Error& e);
bool params(Cursor& c, Error& e, Generics& g);
bool attrs(Cursor& c, Error& e, Vec<Attribute>& out);
bool skip(Cursor& c, Error& e, TokenRange& out);
bool expr_path(Cursor& c, Error& e);

// Can a bound start here: a lifetime, a parenthesised or invisible group, a modifier, a path.
bool bound_start(const Cursor& c) {
    const TokenTree* t = c.peek();
    if (!t) return false;
    if (c.peek_lifetime()) return true;
    if (t->is_group()) return t->delim == Delim::Paren || t->delim == Delim::None || t->delim == Delim::Bracket;
    if (t->is_punct()) return t->ch == '?' || t->ch == '~' || t->ch == '!' || path_sep_at(c, 0);
    return path_ident(t) || word_is(t, "for") || word_is(t, "const") || word_is(t, "async") || word_is(t, "use");
}

// ---- types

// Each form of type has a function of its own, so that a level of nesting puts only the frame of
// the dispatcher and of one form on the stack (an unoptimised build gives every local of a
// function its own slot).

// &'a mut T, *const T, *mut T
[[gnu::noinline]] bool pointer_type(Cursor& c, Error& e, Type& out) {
    if (c.peek()->is_punct('&')) {
        c.advance(1);
        out.kind = TypeKind::Reference;
        if (c.peek_lifetime()) {
            out.lifetime = c.peek(1)->text;
            c.advance(2);
        }
        if (word_at(c, 0, "mut")) c.advance(1);
    } else {
        c.advance(1);
        if (!word_at(c, 0, "const") && !word_at(c, 0, "mut")) return fail(c, e, "expected `mut` or `const`");
        c.advance(1);
        out.kind = TypeKind::Ptr;
    }
    out.elems.emplace_back();
    return type(c, e, false, out.elems.back());
}

// (), (T), (A, B), [T], [T; N], an invisible group, (Trait) + Send
[[gnu::noinline]] bool group_type(Cursor& c, Error& e, bool plus, Type& out) {
    const TokenTree* t = c.peek();
    Cursor in = inside(c, *t);
    if (t->delim == Delim::Paren && in.eof()) {
        out.kind = TypeKind::Tuple; // ()
    } else if (t->delim == Delim::Brace) {
        return fail(c, e, "expected type");
    } else {
        out.elems.emplace_back();
        if (!type(in, e, true, out.elems.back())) return false;
        if (t->delim == Delim::Bracket) {
            // [T] or [T; N]
            out.kind = TypeKind::Slice;
            if (!in.eof()) {
                if (!punct_at(in, 0, ';')) return fail(in, e, "expected `;`");
                in.advance(1);
                out.kind = TypeKind::Array;
                TokenRange len;
                if (!skip(in, e, len)) return false;
            }
        } else if (t->delim == Delim::None) {
            out.kind = TypeKind::Group;
        } else if (in.eof()) {
            out.kind = TypeKind::Paren; // (T)
        } else {
            // (A,) or (A, B)
            out.kind = TypeKind::Tuple;
            while (punct_at(in, 0, ',')) {
                in.advance(1);
                if (in.eof()) break;
                out.elems.emplace_back();
                if (!type(in, e, true, out.elems.back())) return false;
            }
        }
        if (!in.eof()) return fail(in, e, t->delim == Delim::Paren ? "expected `,`" : "unexpected token");
    }
    c.advance(1);
    if (out.kind == TypeKind::Paren && plus && punct_at(c, 0, '+')) {
        // (Trait) + Send
        out.kind = TypeKind::TraitObject;
        c.advance(1);
        if (!bounds(c, e, true)) return false;
    }
    return true;
}

// A path, a macro invocation m!(...), or Trait + 'a without dyn.
[[gnu::noinline]] bool path_type(Cursor& c, Error& e, bool plus, Type& out) {
    out.kind = TypeKind::Path;
    if (!type_path(c, e, out.path)) return false;
    if (punct_at(c, 0, '!') && !(c.peek()->joint() && punct_at(c, 1, '=')) &&
        out.path.segments.back().args.kind == ArgsKind::None) {
        // m!(...), m![...], m!{...}
        c.advance(1);
        const TokenTree* g = c.peek();
        if (!g || !g->is_group() || g->delim == Delim::None)
            return fail(c, e, "expected parentheses, square brackets, or curly braces");
        c.advance(1);
        out.kind = TypeKind::Macro;
    } else if (plus && punct_at(c, 0, '+')) {
        // Trait + 'a, without dyn
        out.kind = TypeKind::TraitObject;
        c.advance(1);
        if (!bounds(c, e, true)) return false;
    }
    return true;
}

// Does a qualified path, a bare function, impl Trait, dyn Trait or a lifetime bound start here?
[[gnu::noinline]] bool special_type_start(const Cursor& c, const TokenTree* t) {
    if (t->is_punct('<') || c.peek_lifetime() || word_is(t, "impl") || word_is(t, "for") || word_is(t, "fn") ||
        word_is(t, "unsafe") || word_is(t, "extern"))
        return true;
    if (!word_is(t, "dyn") || path_sep_at(c, 1) || punct_at(c, 1, '<')) return false;
    Cursor n = c;
    n.advance(1);
    return bound_start(n);
}

bool type(Cursor& c, Error& e, bool plus, Type& out) {
    DepthGuard guard(c);
    if (guard.too_deep()) return fail_deep(guard, e);
    const TokenTree* begin = c.pos();
    const TokenTree* t = c.peek();
    bool ok = true;
    if (!t) {
        return fail(c, e, "expected type");
    } else if (t->is_punct('&') || t->is_punct('*')) {
        ok = pointer_type(c, e, out);
    } else if (t->is_punct('!')) {
        c.advance(1);
        out.kind = TypeKind::Never;
    } else if (t->is_group()) {
        ok = group_type(c, e, plus, out);
    } else if (word_is(t, "_")) {
        c.advance(1);
        out.kind = TypeKind::Infer;
    } else if (special_type_start(c, t)) {
        ok = special_type(c, e, plus, out);
    } else if (path_sep_at(c, 0) || path_ident(t)) {
        ok = path_type(c, e, plus, out);
    } else {
        return fail(c, e, "expected type");
    }
    if (!ok) return false;
    out.tokens = TokenRange{begin, c.pos()};
    return true;
}

// for<'a> ... : the binder's parameters are parsed and dropped.
[[gnu::noinline]] bool for_params(Cursor& c, Error& e) {
    c.advance(1);
    if (!punct_at(c, 0, '<')) return fail(c, e, "expected `<`");
    Generics scratch;
    return params(c, e, scratch);
}

// [unsafe] [extern ["abi"]] fn(params) [-> T], after any for<...>.
[[gnu::noinline]] bool bare_fn(Cursor& c, Error& e) {
    if (word_at(c, 0, "unsafe")) c.advance(1);
    if (word_at(c, 0, "extern")) {
        c.advance(1);
        const TokenTree* abi = c.peek();
        if (abi && abi->is_literal()) c.advance(1);
    }
    if (!word_at(c, 0, "fn")) return fail(c, e, "expected `fn`");
    c.advance(1);
    const TokenTree* g = c.peek();
    if (!g || !g->is_group(Delim::Paren)) return fail(c, e, "expected parentheses");
    c.advance(1);
    Cursor in = inside(c, *g);
    while (!in.eof()) {
        Vec<Attribute> param_attrs;
        if (!attrs(in, e, param_attrs)) return false;
        if ((plain_ident(in.peek()) || word_at(in, 0, "_")) && colon_at(in, 1)) in.advance(2); // a name
        if (dots3_at(in, 0)) {
            in.advance(3); // variadic
        } else {
            // the parsed types live on the heap: this frame is on the stack once for every
            // level of fn(fn(...)) nesting
            Vec<Type> scratch(1);
            if (!type(in, e, true, scratch[0])) return false;
        }
        if (in.eof()) break;
        if (!punct_at(in, 0, ',')) return fail(in, e, "expected `,`");
        in.advance(1);
    }
    if (arrow_at(c, 0)) {
        c.advance(2);
        Vec<Type> scratch(1);
        if (!type(c, e, false, scratch[0])) return false;
    }
    return true;
}

// Modifiers (for<...>, ?, ~const, const, async, !, [const]) and the bound's path, or use<...>.
bool bound_tail(Cursor& c, Error& e) {
    for (;;) {
        const TokenTree* t = c.peek();
        if (!t) break;
        if (word_is(t, "for") && punct_at(c, 1, '<')) {
            if (!for_params(c, e)) return false;
        } else if (t->is_punct('~') && word_at(c, 1, "const")) {
            c.advance(2);
        } else if (word_is(t, "const") || word_is(t, "async") || t->is_punct('?') || t->is_punct('!') ||
                   t->is_group(Delim::Bracket)) {
            c.advance(1);
        } else if (word_is(t, "use") && punct_at(c, 1, '<')) {
            // use<'a, T>: precise capturing
            c.advance(1);
            GenericArgs scratch;
            return angle_args(c, e, scratch, c.pos());
        } else {
            break;
        }
    }
    Path scratch;
    return type_path(c, e, scratch);
}

bool bound(Cursor& c, Error& e) {
    DepthGuard guard(c);
    if (guard.too_deep()) return fail_deep(guard, e);
    const TokenTree* t = c.peek();
    if (c.peek_lifetime()) {
        c.advance(2);
        return true;
    }
    if (t && (t->is_group(Delim::Paren) || t->is_group(Delim::None))) {
        // (?Sized), or an invisible group holding bounds
        Cursor in = inside(c, *t);
        if (!bounds(in, e, true) || !at_end(in, e)) return false;
        c.advance(1);
        return true;
    }
    return bound_tail(c, e);
}

// Bounds separated by "+", possibly none and possibly with a trailing "+"; one bound only
// when `plus` is false.
bool bounds(Cursor& c, Error& e, bool plus) {
    while (bound_start(c)) {
        if (!bound(c, e)) return false;
        if (!plus || !punct_at(c, 0, '+')) break;
        c.advance(1);
    }
    return true;
}

// <T as Trait>::Assoc, <T>::Assoc
[[gnu::noinline]] bool qualified_type(Cursor& c, Error& e, Type& out) {
    out.kind = TypeKind::Path;
    c.advance(1);
    out.qself.emplace_back();
    if (!type(c, e, true, out.qself.back())) return false;
    const TokenTree* pb = c.pos();
    bool as = word_at(c, 0, "as");
    if (as) {
        c.advance(1);
        pb = c.pos();
        if (path_sep_at(c, 0)) {
            out.path.leading_colon = true;
            c.advance(2);
        }
        if (!path_segments(c, e, out.path, Style::Type)) return false;
    }
    if (!punct_at(c, 0, '>')) return fail(c, e, as ? "expected `>`" : "expected `as` or `>`");
    c.advance(1);
    if (!path_sep_at(c, 0)) return fail(c, e, "expected `::`");
    c.advance(2);
    if (!as) pb = c.pos();
    if (!path_segments(c, e, out.path, Style::Type)) return false;
    out.path.tokens = TokenRange{pb, c.pos()};
    return true;
}

// Types that start with "<", a lifetime, dyn, impl, for, fn, unsafe or extern.
bool special_type(Cursor& c, Error& e, bool plus, Type& out) {
    const TokenTree* t = c.peek();
    if (t->is_punct('<')) return qualified_type(c, e, out);
    if (word_is(t, "dyn") || word_is(t, "impl")) {
        out.kind = word_is(t, "dyn") ? TypeKind::TraitObject : TypeKind::ImplTrait;
        c.advance(1);
        return bounds(c, e, plus);
    }
    if (c.peek_lifetime()) {
        // 'a + Trait
        out.kind = TypeKind::TraitObject;
        return bounds(c, e, plus);
    }
    if (word_is(t, "for")) {
        if (!for_params(c, e)) return false;
        if (!word_at(c, 0, "fn") && !word_at(c, 0, "unsafe") && !word_at(c, 0, "extern")) {
            // for<'a> Trait<'a> + Send
            out.kind = TypeKind::TraitObject;
            if (!bound_tail(c, e)) return false;
            if (!plus || !punct_at(c, 0, '+')) return true;
            c.advance(1);
            return bounds(c, e, true);
        }
    }
    out.kind = TypeKind::BareFn;
    return bare_fn(c, e);
}

// ---- paths and generic arguments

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
        a.ty.emplace_back();
        if (!type(in, e, true, a.ty.back())) return false;
        a.tokens = TokenRange{b, in.pos()};
        if (in.eof()) break;
        if (!punct_at(in, 0, ',')) return fail(in, e, "expected `,`");
        in.advance(1);
    }
    if (arrow_at(c, 0)) {
        c.advance(2);
        out.output.emplace_back();
        if (!type(c, e, false, out.output.back())) return false;
    }
    out.tokens = TokenRange{g, c.pos()};
    return true;
}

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

bool type_path(Cursor& c, Error& e, Path& p) {
    const TokenTree* b = c.pos();
    if (path_sep_at(c, 0)) {
        p.leading_colon = true;
        c.advance(2);
    }
    if (!path_segments(c, e, p, Style::Type)) return false;
    p.tokens = TokenRange{b, c.pos()};
    return true;
}

// An argument that is an invisible group: a type when its contents are one, else an expression.
[[gnu::noinline]] void group_arg(Cursor& c, GenericArg& a) {
    Cursor f = c;
    Error scratch;
    a.ty.emplace_back();
    if (type(f, scratch, true, a.ty.back()) && (f.eof() || punct_at(f, 0, ',') || punct_at(f, 0, '>'))) {
        a.kind = GenericArgKind::Type;
        c.set_pos(f.pos());
        return;
    }
    a.ty.clear();
    a.kind = GenericArgKind::Const;
    c.advance(1);
}

// Item = T, Item<'a> = T, N = 3, Item: Bound, after the name (parsed as a type) in a.ty[0].
[[gnu::noinline]] bool binding(Cursor& c, Error& e, GenericArg& a) {
    a.ident = a.ty[0].path.segments[0].ident;
    a.ty.clear();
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
    a.ty.emplace_back();
    return type(c, e, true, a.ty.back());
}

// Could this type be the name of an associated item before "=" or ":": one segment without
// "::"; parentheses only before ":" (method(..): Send).
bool binding_name(const Cursor& c, const Type& t) {
    bool eq = punct_at(c, 0, '=');
    if (!eq && !colon_at(c, 0)) return false;
    return t.kind == TypeKind::Path && t.qself.empty() && !t.path.leading_colon && t.path.segments.size() == 1 &&
           (!eq || t.path.segments[0].args.kind != ArgsKind::Paren);
}

// "<" arguments ">", the cursor at "<"; `begin` is where the tokens start ("<" or "::").
bool angle_args(Cursor& c, Error& e, GenericArgs& out, const TokenTree* begin) {
    out.kind = ArgsKind::Angle;
    c.advance(1);
    while (!punct_at(c, 0, '>')) {
        out.args.emplace_back();
        GenericArg& a = out.args.back();
        const TokenTree* b = c.pos();
        const TokenTree* t = c.peek();
        if (c.peek_lifetime() && !punct_at(c, 2, '+')) {
            a.kind = GenericArgKind::Lifetime;
            a.lifetime = c.peek(1)->text;
            c.advance(2);
        } else if (const_start(c)) {
            a.kind = GenericArgKind::Const;
            skip_const(c);
        } else if (t && t->is_group(Delim::None)) {
            group_arg(c, a);
        } else {
            a.ty.emplace_back();
            if (!type(c, e, true, a.ty.back())) return false;
            if (binding_name(c, a.ty[0]) && !binding(c, e, a)) return false;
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

// ---- expressions

[[gnu::noinline]] bool skip_args(Cursor& c, Error& e) {
    GenericArgs scratch;
    return angle_args(c, e, scratch, c.pos());
}

[[gnu::noinline]] bool skip_type(Cursor& c, Error& e, bool plus) {
    Type scratch;
    return type(c, e, plus, scratch);
}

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

// Does an operand follow this identifier (a keyword such as `if` or `return`) or does the
// identifier end one (a name, self, true)?
bool keyword_before_operand(const TokenTree* t) { return is_prefix_keyword(t->text); }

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
            c.advance(1);
            for (const TokenTree* n = c.peek(); t->joint() && n && n->is_punct() && !n->is_punct(',') &&
                                                (!n->is_punct('<') || t->is_punct('<'));
                 n = c.peek()) {
                t = n;
                c.advance(1);
            }
            operand = !t->is_punct('?');
        } else {
            c.advance(1);
            operand = t->is_ident() && keyword_before_operand(t);
        }
    }
    out = TokenRange{b, c.pos()};
    if (out.empty()) return fail(c, e, "expected an expression");
    return true;
}

// ---- attributes and visibility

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

bool attrs(Cursor& c, Error& e, Vec<Attribute>& out) {
    while (punct_at(c, 0, '#')) {
        out.emplace_back();
        if (!attribute(c, e, out.back())) return false;
    }
    return true;
}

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

// ---- generics

bool param(Cursor& c, Error& e, GenericParam& p) {
    const TokenTree* b = c.pos();
    if (!attrs(c, e, p.attrs)) return false;
    const TokenTree* t = c.peek();
    if (c.peek_lifetime()) {
        // 'a: 'b + 'c
        p.kind = GenericParamKind::Lifetime;
        p.name = TokenRange{t, t + 2};
        p.name_text = "'" + t[1].text;
        c.advance(2);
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

// "<" params ">", the cursor at "<".
bool params(Cursor& c, Error& e, Generics& g) {
    g.lt = c.next();
    while (!punct_at(c, 0, '>')) {
        g.params.emplace_back();
        if (!param(c, e, g.params.back())) return false;
        if (punct_at(c, 0, ',')) {
            c.advance(1);
            continue;
        }
        if (!punct_at(c, 0, '>')) return fail(c, e, "expected `,` or `>`");
    }
    g.gt = c.next();
    return true;
}

// 'a: 'b + 'c, T: A + B, for<'a> &'a T: Trait, Vec<T>: Clone, <T as Tr>::Assoc: Bound
bool predicate(Cursor& c, Error& e) {
    if (c.peek_lifetime()) {
        c.advance(2);
    } else {
        if (word_at(c, 0, "for") && punct_at(c, 1, '<') && !for_params(c, e)) return false;
        if (!skip_type(c, e, true)) return false;
    }
    if (!colon_at(c, 0)) return fail(c, e, "expected `:`");
    c.advance(1);
    return bounds(c, e, true);
}

// "where" and predicates up to the body ({...}), a ";" or the end.
bool where_clause(Cursor& c, Error& e, Opt<WhereClause>& out) {
    if (!word_at(c, 0, "where")) return true;
    WhereClause& w = out.emplace();
    w.where_token = c.next();
    const TokenTree* b = c.pos();
    for (;;) {
        const TokenTree* t = c.peek();
        if (!t || t->is_group(Delim::Brace) || t->is_punct(';')) break;
        if (!predicate(c, e)) return false;
        ++w.count;
        w.trailing_comma = punct_at(c, 0, ',');
        if (!w.trailing_comma) break;
        c.advance(1);
    }
    w.predicates = TokenRange{b, c.pos()};
    return true;
}

// ---- fields, variants, items

// `{ name: Type, ... }` or `( Type, ... )`, each field with its attributes and visibility.
bool field_list(Cursor& c, Error& e, Fields& f, FieldsKind kind) {
    const bool named = kind == FieldsKind::Named;
    f.kind = kind;
    f.group = c.next();
    Cursor in = c.enter(*f.group);
    while (!in.eof()) {
        f.list.emplace_back();
        Field& fl = f.list.back();
        const TokenTree* b = in.pos();
        if (!attrs(in, e, fl.attrs) || !visibility(in, e, fl.vis)) return false;
        if (named) {
            const TokenTree* name = in.peek();
            if (!plain_ident(name)) return fail_ident(in, e);
            fl.ident = name;
            in.advance(1);
            if (!colon_at(in, 0)) return fail(in, e, "expected `:`");
            in.advance(1);
        }
        if (!type(in, e, true, fl.ty)) return false;
        fl.tokens = TokenRange{b, in.pos()};
        if (named && punct_at(in, 0, '=')) {
            // a default field value
            in.advance(1);
            if (!skip(in, e, fl.default_value)) return false;
        }
        if (in.eof()) break;
        if (!punct_at(in, 0, ',')) return fail(in, e, "expected `,`");
        in.advance(1);
    }
    return true;
}

bool variants(Cursor& c, Error& e, Vec<Variant>& out) {
    Cursor in = c.enter(*c.next());
    while (!in.eof()) {
        out.emplace_back();
        Variant& v = out.back();
        const TokenTree* b = in.pos();
        if (!attrs(in, e, v.attrs) || !visibility(in, e, v.vis)) return false;
        const TokenTree* name = in.peek();
        if (!plain_ident(name)) return fail_ident(in, e);
        v.ident = name;
        in.advance(1);
        if (group_at(in, 0, Delim::Brace)) {
            if (!field_list(in, e, v.fields, FieldsKind::Named)) return false;
        } else if (group_at(in, 0, Delim::Paren)) {
            if (!field_list(in, e, v.fields, FieldsKind::Unnamed)) return false;
        }
        if (punct_at(in, 0, '=')) {
            // A = 1 << 2
            in.advance(1);
            if (!skip(in, e, v.discriminant)) return false;
        }
        v.tokens = TokenRange{b, in.pos()};
        if (in.eof()) break;
        if (!punct_at(in, 0, ',')) return fail(in, e, "expected `,`");
        in.advance(1);
    }
    return true;
}

bool struct_body(Cursor& c, Error& e, Item& item) {
    Generics& g = item.generics;
    if (word_at(c, 0, "where")) {
        // a where-clause before the braces or before the ";" of a unit struct
        if (!where_clause(c, e, g.where_clause)) return false;
        Lookahead la(c);
        if (group_at(c, 0, Delim::Brace)) return field_list(c, e, item.fields, FieldsKind::Named);
        la.expect("curly braces");
        if (la.peek_punct(";", "`;`")) {
            c.advance(1);
            return true;
        }
        e = la.error();
        return false;
    }
    Lookahead la(c);
    la.expect("`where`");
    if (group_at(c, 0, Delim::Paren)) {
        // (fields) where ... ;
        if (!field_list(c, e, item.fields, FieldsKind::Unnamed) || !where_clause(c, e, g.where_clause)) return false;
        Lookahead after(c);
        if (!g.where_clause) after.expect("`where`");
        if (after.peek_punct(";", "`;`")) {
            c.advance(1);
            return true;
        }
        e = after.error();
        return false;
    }
    la.expect("parentheses");
    if (group_at(c, 0, Delim::Brace)) return field_list(c, e, item.fields, FieldsKind::Named);
    la.expect("curly braces");
    if (la.peek_punct(";", "`;`")) {
        c.advance(1);
        return true;
    }
    e = la.error();
    return false;
}

bool item_body(Cursor& c, Error& e, Item& item) {
    if (!attrs(c, e, item.attrs) || !visibility(c, e, item.vis)) return false;
    Lookahead la(c);
    if (la.peek_ident("struct", "`struct`"))
        item.kind = ItemKind::Struct;
    else if (la.peek_ident("enum", "`enum`"))
        item.kind = ItemKind::Enum;
    else if (la.peek_ident("union", "`union`"))
        item.kind = ItemKind::Union;
    else {
        e = la.error();
        return false;
    }
    item.keyword = c.next();
    const TokenTree* name = c.peek();
    if (!plain_ident(name)) return fail_ident(c, e);
    item.ident = name;
    c.advance(1);
    if (punct_at(c, 0, '<') && !params(c, e, item.generics)) return false;
    if (item.kind == ItemKind::Struct) {
        if (!struct_body(c, e, item)) return false;
    } else {
        if (!where_clause(c, e, item.generics.where_clause)) return false;
        if (!group_at(c, 0, Delim::Brace)) return fail(c, e, "expected curly braces");
        if (item.kind == ItemKind::Enum ? !variants(c, e, item.variants) : !field_list(c, e, item.fields, FieldsKind::Named))
            return false;
    }
    return at_end(c, e);
}

// ---- split generics

void push_alone(TokenStream& out, const TokenTree& t) {
    out.push_back(t);
    out.back().spacing = Spacing::Alone;
}

// Input tokens unchanged but for the last one's spacing: what it was joint to is not copied.
void splice(TokenStream& out, const TokenRange& r) {
    if (r.empty()) return;
    r.to_tokens(out);
    out.back().spacing = Spacing::Alone;
}

template <class Put>
void each_param_in_order(const Generics& g, Put put) {
    bool first = true;
    for (int lifetimes = 1; lifetimes >= 0; --lifetimes)
        for (const GenericParam& p : g.params)
            if ((p.kind == GenericParamKind::Lifetime) == (lifetimes == 1)) {
                put(p, first);
                first = false;
            }
}

void open_angle(const Generics& g, TokenStream& out) {
    if (g.lt) push_alone(out, *g.lt);
    else out.push_back(make_punct('<', Spacing::Alone));
}

void close_angle(const Generics& g, TokenStream& out) {
    if (g.gt) push_alone(out, *g.gt);
    else out.push_back(make_punct('>', Spacing::Alone));
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Public entry points

Result<Item> parse_item(const TokenStream& input) {
    const TokenTree* b = input.data();
    const TokenTree* end = b + input.size();
    SpanId end_span = call_site;
    // an item from a macro fragment ($i:item) arrives as one invisible group
    while (end - b == 1 && b->is_group(Delim::None)) {
        end_span = b->close;
        const TokenStream& s = b->stream;
        b = s.data();
        end = b + s.size();
    }
    Cursor c(b, end, end_span);
    Item item;
    Error e;
    if (!item_body(c, e, item)) return e;
    item.tokens = TokenRange{b, end};
    return item;
}

Result<Vec<Attribute>> parse_outer_attrs(Cursor& c) {
    Vec<Attribute> out;
    Error e;
    if (!attrs(c, e, out)) return e;
    return out;
}

Status parse_visibility(Cursor& c, TokenRange& out) {
    Error e;
    if (!visibility(c, e, out)) return e;
    return {};
}

Result<Generics> parse_generics(Cursor& c) {
    Generics g;
    Error e;
    if (punct_at(c, 0, '<') && !params(c, e, g)) return e;
    return g;
}

Result<Opt<WhereClause>> parse_where_clause(Cursor& c) {
    Opt<WhereClause> w;
    Error e;
    if (!where_clause(c, e, w)) return e;
    return w;
}

Result<Type> parse_type(Cursor& c, bool allow_plus) {
    Type t;
    Error e;
    if (!type(c, e, allow_plus, t)) return e;
    return t;
}

Result<Path> parse_type_path(Cursor& c) {
    Path p;
    Error e;
    const TokenTree* g = c.peek();
    if (g && g->is_group(Delim::None)) {
        // $p:path
        Cursor in = c.enter(*g);
        if (!type_path(in, e, p) || !at_end(in, e)) return e;
        c.advance(1);
        return p;
    }
    if (!type_path(c, e, p)) return e;
    return p;
}

Status parse_expr_path(Cursor& c) {
    Error e;
    if (!expr_path(c, e)) return e;
    return {};
}

Result<GenericArgs> parse_angle_args(Cursor& c) {
    GenericArgs a;
    Error e;
    if (!punct_at(c, 0, '<')) return c.error("expected `<`");
    if (!angle_args(c, e, a, c.pos())) return e;
    return a;
}

Status skip_expr(Cursor& c, TokenRange& out) {
    Error e;
    if (!skip(c, e, out)) return e;
    return {};
}

namespace {

// `<` one part of each parameter, in order, comma-separated `>`; nothing without parameters.
void param_list_tokens(const Generics& g, TokenRange GenericParam::*part, TokenStream& out) {
    if (g.params.empty()) return;
    open_angle(g, out);
    each_param_in_order(g, [&](const GenericParam& p, bool first) {
        if (!first) out.push_back(make_punct(',', Spacing::Alone));
        splice(out, p.*part);
    });
    close_angle(g, out);
}

} // namespace

void impl_generics_tokens(const Generics& g, TokenStream& out) { param_list_tokens(g, &GenericParam::decl, out); }

void type_generics_tokens(const Generics& g, TokenStream& out) { param_list_tokens(g, &GenericParam::name, out); }

void where_clause_tokens(const Generics& g, TokenStream& out) {
    if (!g.where_clause || g.where_clause->count == 0) return;
    const WhereClause& w = *g.where_clause;
    if (w.where_token) out.push_back(*w.where_token);
    else out.push_back(make_ident("where"));
    splice(out, w.predicates);
}

} // namespace culprix::syntax
