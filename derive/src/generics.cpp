// Which type parameters a field's type mentions, and the bounds inferred for one implementation.

#include "generics.hpp"

#include <algorithm>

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
    for (const syntax::GenericParam& p : generics.params) {
        if (p.kind == syntax::GenericParamKind::Type && !contains(p.name_text))
            names_.push_back(p.name_text);
    }
}

bool ParamsInScope::contains(std::string_view name) const {
    return std::find(names_.begin(), names_.end(), name) != names_.end();
}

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
    if (ty.qself.empty()) {
        if (const TokenTree* ident = ty.path.single_ident(); ident && scope.contains(ident->text))
            found = true;
    }
    // `Vec<T>`, `Box<Option<T>>`: the type arguments of every segment, recursively. Bindings
    // (`Item = T`), constants and parenthesised arguments (`Fn(T) -> U`) are not looked at. The
    // parser bounds the nesting of types, and so the depth of this walk.
    for (const syntax::PathSegment& seg : ty.path.segments) {
        if (seg.args.kind != syntax::ArgsKind::Angle) continue;
        for (const syntax::GenericArg& arg : seg.args.args) {
            if (arg.kind == GenericArgKind::Type && !arg.ty.empty())
                crawl(scope, arg.ty.front(), found);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// InferredBounds

void InferredBounds::insert(const TokenStream& key, const TokenStream& bound) {
    std::string key_text = syntax::to_string(key);
    auto it = entries_.find(key_text);
    if (it == entries_.end()) {
        key_order_.push_back(key);
        key_texts_.push_back(key_text);
        it = entries_.emplace(std::move(key_text), Entry{}).first;
    }
    Entry& entry = it->second;
    std::string bound_text = syntax::to_string(bound);
    if (std::find(entry.bound_texts.begin(), entry.bound_texts.end(), bound_text) !=
        entry.bound_texts.end())
        return;
    entry.bound_texts.push_back(std::move(bound_text));
    if (!entry.bound_list.empty())
        entry.bound_list.push_back(syntax::make_punct('+', Spacing::Alone));
    syntax::extend(entry.bound_list, bound);
}

TokenStream InferredBounds::augment_where_clause(const syntax::Generics& generics) const {
    TokenStream out;
    const auto& own = generics.where_clause;
    // No predicate at all prints nothing, not even `where`.
    if (key_order_.empty()) {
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
    for (std::size_t i = 0; i < key_order_.size(); ++i) {
        auto it = entries_.find(key_texts_[i]);
        if (it == entries_.end()) continue; // every key has its entry
        // key : bound + bound ...
        if (!ends_with_separator) out.push_back(syntax::make_punct(',', Spacing::Alone));
        syntax::extend(out, key_order_[i]);
        out.push_back(syntax::make_punct(':', Spacing::Alone));
        syntax::extend(out, it->second.bound_list);
        ends_with_separator = false;
    }
    return out;
}

} // namespace culprix
