// The printing of split generics: the parameters as an impl declares them, as a type names
// them, and the where-clause, each from the input's own tokens.

#include "parse.hpp"

namespace culprix::syntax {

namespace {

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
    if (g.lt)
        push_alone(out, *g.lt);
    else
        out.push_back(make_punct('<', Spacing::Alone));
}

void close_angle(const Generics& g, TokenStream& out) {
    if (g.gt)
        push_alone(out, *g.gt);
    else
        out.push_back(make_punct('>', Spacing::Alone));
}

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

void impl_generics_tokens(const Generics& g, TokenStream& out) {
    param_list_tokens(g, &GenericParam::decl, out);
}

void type_generics_tokens(const Generics& g, TokenStream& out) {
    param_list_tokens(g, &GenericParam::name, out);
}

void where_clause_tokens(const Generics& g, TokenStream& out) {
    if (!g.where_clause || g.where_clause->count == 0) return;
    const WhereClause& w = *g.where_clause;
    if (w.where_token)
        out.push_back(*w.where_token);
    else
        out.push_back(make_ident("where"));
    splice(out, w.predicates);
}
} // namespace culprix::syntax
