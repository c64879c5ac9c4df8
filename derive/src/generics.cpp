// Which type parameters a field's type mentions, and the bounds inferred for one implementation.

#include "generics.hpp"

namespace culprix {

using syntax::GenericArgKind;
using syntax::Spacing;
using syntax::TokenTree;
using syntax::Type;
using syntax::TypeKind;

// ---------------------------------------------------------------------------------------------
// ParamsInScope

ParamsInScope::ParamsInScope(const syntax::Generics& generics) {
    // Lifetimes and const parameters never make a field generic for bound inference.
    bool added = false;
    for (const syntax::GenericParam& p : generics.params) {
        if (p.kind == syntax::GenericParamKind::Type) names_.insert(p.name_text, added);
    }
}

bool ParamsInScope::contains(StrView name) const { return names_.find(name) != syntax::TextIndex::npos; }

bool ParamsInScope::intersects(const Type& ty) const {
    bool found = false;
    crawl(*this, ty, found);
    return found;
}

void crawl(const ParamsInScope& scope, const Type& type, bool& found) {
    // A macro_rules `$t:ty` fragment arrives as an invisible group around the type; it is
    // looked at as the type it holds, at every level of the walk.
    const Type& ty = type.peel();
    // Only type paths are examined: `&T`, `[T; 4]`, `(T, u8)`, `fn(T)` and `dyn Trait<T>` do not
    // mention T for this purpose.
    if (ty.kind != TypeKind::Path) return;
    // `T` itself; `T::Assoc`, `<T as Trait>::Assoc` and `::T` are not.
    if (!ty.qself) {
        if (const TokenTree* ident = ty.path.single_ident(); ident && scope.contains(ident->text))
            found = true;
    }
    // `Vec<T>`, `Box<Option<T>>`: the type arguments of every segment, recursively. Bindings
    // (`Item = T`), constants and parenthesised arguments (`Fn(T) -> U`) are not looked at. The
    // parser bounds the nesting of types, and so the depth of this walk.
    for (const syntax::PathSegment& seg : ty.path.segments) {
        if (seg.args.kind != syntax::ArgsKind::Angle) continue;
        for (const syntax::GenericArg& arg : seg.args.args) {
            if (arg.kind == GenericArgKind::Type && arg.ty) crawl(scope, *arg.ty, found);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// InferredBounds

void InferredBounds::insert(const TokenStream& key, const TokenStream& bound) {
    bool added = false;
    const std::uint32_t i = key_texts_.insert(syntax::to_string(key), added);
    if (added) entries_.push_back(Entry{key, {}, {}});
    Entry& entry = entries_[i];
    entry.bound_texts.insert(syntax::to_string(bound), added);
    if (!added) return;
    if (!entry.bound_list.empty()) entry.bound_list.push_back(syntax::make_punct('+', Spacing::Alone));
    syntax::extend(entry.bound_list, bound);
}

TokenStream InferredBounds::augment_where_clause(const syntax::Generics& generics) const {
    TokenStream out;
    const auto& own = generics.where_clause;
    // No predicate at all prints nothing, not even `where`.
    if (entries_.empty()) {
        syntax::where_clause_tokens(generics, out);
        return out;
    }
    bool ends_with_separator = true; // nothing yet, or the list ends with ","
    if (own) {
        out.push_back(*own->where_token);
        own->predicates.to_tokens(out);
        ends_with_separator = own->count == 0 || own->trailing_comma;
    } else {
        out.push_back(syntax::make_ident("where"));
    }
    for (const Entry& entry : entries_) {
        // key : bound + bound ...
        if (!ends_with_separator) out.push_back(syntax::make_punct(',', Spacing::Alone));
        syntax::extend(out, entry.key);
        out.push_back(syntax::make_punct(':', Spacing::Alone));
        syntax::extend(out, entry.bound_list);
        ends_with_separator = false;
    }
    return out;
}

} // namespace culprix
