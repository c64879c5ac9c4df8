// Type parameters in scope, and the trait bounds inferred for one generated implementation.
#pragma once

#include "../syntax/base.hpp"

#include "../syntax/parse.hpp"
#include "../syntax/text_index.hpp"

namespace culprix {

using syntax::TokenStream;

// The item's type parameters (not lifetimes, not consts), compared by text: indexed, so that
// asking for every field of an item of many parameters stays linear.
class ParamsInScope {
  public:
    explicit ParamsInScope(const syntax::Generics& generics);
    // Whether `ty` mentions one of the parameters (see crawl).
    bool intersects(const syntax::Type& ty) const;
    bool contains(StrView name) const;

  private:
    syntax::TextIndex names_;
};

// Sets `found` when `ty` is, or has in a path segment's angle-bracketed type arguments, a single
// identifier naming a parameter in scope.
void crawl(const ParamsInScope& scope, const syntax::Type& ty, bool& found);

// (key, bound) requirements, keyed and deduplicated by printed text, in order of first insertion.
class InferredBounds {
  public:
    InferredBounds() = default;
    void insert(const TokenStream& key, const TokenStream& bound);
    bool empty() const { return entries_.empty(); }
    // The item's where-clause followed by one predicate per key; prints nothing when empty.
    TokenStream augment_where_clause(const syntax::Generics& generics) const;

  private:
    struct Entry {
        TokenStream key;
        syntax::TextIndex bound_texts;
        TokenStream bound_list;
    };
    // Numbered by key text, in order of first insertion; entries_[i] belongs to key number i.
    syntax::TextIndex key_texts_;
    Vec<Entry> entries_;
};

} // namespace culprix
