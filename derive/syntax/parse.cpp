// The parser's cursor and lookahead, and the syntax tree's helpers. The grammar's parts, each in
// a file of its own, in the order an item reads: parse_attr.cpp (attributes, visibility),
// parse_generics.cpp (parameters, where-clauses), parse_type.cpp (types, bounds), parse_path.cpp
// (paths, generic arguments), parse_expr.cpp (the expression skipper), parse_item.cpp (fields,
// variants, items); split_generics.cpp prints generics back out. parse_internal.hpp holds what
// they share.
//
// Internally every parse function returns false after storing its error in the `Error&` it is
// handed, and builds its node in place through an out-parameter. Recursive frames then hold no
// Result or Status temporaries, and a level of type nesting stays small on the stack even
// without optimisation. Every cycle of the recursion passes through `type` or `bound`, which
// hold a DepthGuard; a group entered on the way inherits the current depth (see `inside`), so one
// level of nesting costs one step of the depth whatever spelling it uses.

#include "parse_internal.hpp"

namespace culprix::syntax {

using parser::anchor;

// ---------------------------------------------------------------------------------------------
// Cursor

bool Cursor::peek_punct(StrView p, std::size_t offset) const noexcept {
    if (p.empty()) return false;
    for (std::size_t i = 0; i < p.size(); ++i) {
        const TokenTree* t = peek(offset + i);
        if (!t || !t->is_punct(p[i])) return false;
        if (i + 1 < p.size() && !t->joint()) return false;
    }
    return true;
}

bool Cursor::eat_punct(StrView p) noexcept {
    if (!peek_punct(p)) return false;
    advance(p.size());
    return true;
}

bool Cursor::peek_ident(StrView word, std::size_t offset) const noexcept {
    const TokenTree* t = peek(offset);
    return t && t->is_ident(word);
}

bool Cursor::eat_ident(StrView word) noexcept {
    if (!peek_ident(word)) return false;
    advance(1);
    return true;
}

bool Cursor::peek_lifetime(std::size_t offset) const noexcept {
    const TokenTree* t = peek(offset);
    if (!t || !t->is_punct('\'') || !t->joint()) return false;
    const TokenTree* n = peek(offset + 1);
    return n && n->is_ident();
}

namespace {
// The identifier of the lifetime that invisible group `g` holds, through groups inside it, or null.
const TokenTree* grouped_lifetime(const TokenTree* g) noexcept {
    for (std::size_t depth = 0; depth < kMaxNesting && g->is_group(Delim::None); ++depth) {
        const TokenStream& s = g->stream;
        if (s.size() == 2 && s[0].is_punct('\'') && s[0].joint() && s[1].is_ident()) return &s[1];
        if (s.size() != 1) return nullptr;
        g = &s[0];
    }
    return nullptr;
}
} // namespace

std::size_t Cursor::lifetime_len(std::size_t offset) const noexcept {
    if (peek_lifetime(offset)) return 2;
    const TokenTree* t = peek(offset);
    return t && t->is_group(Delim::None) && grouped_lifetime(t) ? 1 : 0;
}

StrView Cursor::lifetime_name(std::size_t offset) const noexcept {
    if (peek_lifetime(offset)) return peek(offset + 1)->text;
    const TokenTree* t = peek(offset);
    const TokenTree* name = t && t->is_group(Delim::None) ? grouped_lifetime(t) : nullptr;
    return name ? StrView(name->text) : StrView();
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
    auto take = [&](Box<Type>& b) {
        if (!b) return;
        out.push_back(std::move(*b));
        b.reset();
    };
    take(t.qself);
    for (Type& x : t.elems) out.push_back(std::move(x));
    t.elems.clear();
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

namespace {

// Whether a type holds any type of its own.
bool nests_types(const Type& t) {
    if (t.qself || !t.elems.empty()) return true;
    for (const PathSegment& seg : t.path.segments) {
        for (const GenericArg& arg : seg.args.args)
            if (arg.ty) return true;
        if (seg.args.output) return true;
    }
    return false;
}

} // namespace

const TokenTree* type_deeper_than(const Type& t, std::uint32_t levels, bool tuples) {
    const std::uint32_t first = !tuples || t.kind == TypeKind::Tuple ? 1u : 0u;
    // Most field types nest none (`u32`, `std::io::Error`): answered without allocating the list
    // of types to visit.
    if (first <= levels && !nests_types(t)) return nullptr;
    // (type, its level: the levels up to and including it)
    Vec<std::pair<const Type*, std::uint32_t>> todo;
    todo.push_back({&t, first});
    while (!todo.empty()) {
        const auto [ty, level] = todo.back();
        todo.pop_back();
        if (level > levels) return ty->tokens.empty() ? nullptr : ty->tokens.begin;
        auto visit = [&, level = level](const Type* x) {
            if (x != nullptr) todo.push_back({x, !tuples || x->kind == TypeKind::Tuple ? level + 1 : level});
        };
        visit(ty->qself.get());
        for (const Type& x : ty->elems) visit(&x);
        for (const PathSegment& seg : ty->path.segments) {
            for (const GenericArg& arg : seg.args.args) visit(arg.ty.get());
            visit(seg.args.output.get());
        }
    }
    return nullptr;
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

} // namespace culprix::syntax
