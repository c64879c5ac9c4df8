// Types and bounds: each form of type in a function of its own.

#include "parse_internal.hpp"

namespace culprix::syntax::parser {

namespace {

// Each form of type has a function of its own, so that a level of nesting puts only the frame of
// the dispatcher and of one form on the stack (an unoptimised build gives every local of a
// function its own slot).

// &'a mut T, *const T, *mut T
[[gnu::noinline]] bool pointer_type(Cursor& c, Error& e, Type& out) {
    if (c.peek()->is_punct('&')) {
        c.advance(1);
        out.kind = TypeKind::Reference;
        if (std::size_t n = c.lifetime_len()) {
            out.lifetime = c.lifetime_name();
            c.advance(n);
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
    if (t->is_punct('<') || c.peek_lifetime()) return true;
    if (!t->is_ident()) return false;
    // impl, for, fn, unsafe, extern, dyn: told apart by first byte and length before any
    // comparison, since every type of every field passes here (a comparison with each word is a
    // few calls where nothing is inlined).
    const char* const w = t->text.data();
    const std::size_t len = t->text.size();
    bool dyn = false;
    switch (len == 0 ? '\0' : w[0]) {
    case 'i': return len == 4 && std::memcmp(w, "impl", 4) == 0;
    case 'f': return (len == 3 && std::memcmp(w, "for", 3) == 0) || (len == 2 && w[1] == 'n');
    case 'u': return len == 6 && std::memcmp(w, "unsafe", 6) == 0;
    case 'e': return len == 6 && std::memcmp(w, "extern", 6) == 0;
    case 'd': dyn = len == 3 && std::memcmp(w, "dyn", 3) == 0; break;
    default: break;
    }
    if (!dyn || path_sep_at(c, 1) || punct_at(c, 1, '<')) return false;
    Cursor n = c;
    n.advance(1);
    return bound_start(n);
}

} // namespace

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

namespace {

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
            Box<Type> scratch;
            if (!type(in, e, true, scratch.emplace())) return false;
        }
        if (in.eof()) break;
        if (!punct_at(in, 0, ',')) return fail(in, e, "expected `,`");
        in.advance(1);
    }
    if (arrow_at(c, 0)) {
        c.advance(2);
        Box<Type> scratch;
        if (!type(c, e, false, scratch.emplace())) return false;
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

} // namespace

bool bound(Cursor& c, Error& e) {
    DepthGuard guard(c);
    if (guard.too_deep()) return fail_deep(guard, e);
    const TokenTree* t = c.peek();
    if (std::size_t n = c.lifetime_len()) {
        c.advance(n);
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

namespace {

// <T as Trait>::Assoc, <T>::Assoc
[[gnu::noinline]] bool qualified_type(Cursor& c, Error& e, Type& out) {
    out.kind = TypeKind::Path;
    c.advance(1);
    if (!type(c, e, true, out.qself.emplace())) return false;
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

} // namespace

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

} // namespace culprix::syntax::parser

namespace culprix::syntax {

Result<Type> parse_type(Cursor& c, bool allow_plus) {
    Type t;
    Error e;
    if (!parser::type(c, e, allow_plus, t)) return e;
    return t;
}

} // namespace culprix::syntax
