// The structs, enums and unions of a source file's tokens, as the derive would be handed them:
// for the expand tool (the items that derive Error, in the file and its inline modules) and for
// the seed maker of the fuzz targets (every item, in blocks too).
#pragma once

#include <cstddef>

#include "base.hpp"
#include "parse.hpp" // kMaxNesting
#include "token.hpp"

namespace culprix::syntax {

struct FoundItem {
    Str name;                        // qualified by the enclosing modules: "outer::ReadError"
    const TokenTree* ident{};        // the item's name (its keyword when it has none)
    TokenStream tokens;              // the item without its derive attributes
    const TokenTree* derive_first{}; // the `Error` path inside derive(...), where the compiler
    const TokenTree* derive_last{};  // reports errors at the call site; null when not derived
};

struct FindItems {
    bool every_item = false; // those without derive(Error) too
    bool in_blocks = false;  // in every brace group (function bodies, impls), not only modules
};

namespace items_detail {

inline bool is_outer_attr(const TokenStream& ts, std::size_t i) {
    return i + 1 < ts.size() && ts[i].is_punct('#') && ts[i + 1].is_group(Delim::Bracket);
}

inline bool is_inner_attr(const TokenStream& ts, std::size_t i) {
    return i + 2 < ts.size() && ts[i].is_punct('#') && ts[i + 1].is_punct('!') &&
           ts[i + 2].is_group(Delim::Bracket);
}

inline bool is_ident_unraw(const TokenTree& t, StrView word) { return t.is_ident() && unraw(t.text) == word; }

// #[derive(A, b::C, ...)]: whether the bracket group is a derive attribute, and the tokens of a
// listed `Error` or `path::Error` into first/last when there is one.
inline bool is_derive(const TokenTree& bracket, const TokenTree*& first, const TokenTree*& last) {
    const TokenStream& in = bracket.stream;
    if (in.size() != 2 || !is_ident_unraw(in[0], "derive") || !in[1].is_group(Delim::Paren)) return false;
    const TokenStream& list = in[1].stream;
    std::size_t begin = 0;
    for (std::size_t i = 0; i <= list.size(); ++i) {
        if (i < list.size() && !list[i].is_punct(',')) continue;
        // One entry [begin, i): the path's last identifier is `Error`, alone or after `::`.
        if (i > begin && is_ident_unraw(list[i - 1], "Error") &&
            (i - begin == 1 || (i - begin >= 3 && list[i - 2].is_punct(':') && list[i - 3].is_punct(':')))) {
            first = &list[begin];
            last = &list[i - 1];
        }
        begin = i + 1;
    }
    return true;
}

// After the name of a struct, enum or union: the end of the item (one past its closing `;` or
// body), or 0 when the stream ends first. Angle brackets are followed so that a brace inside the
// generics (a const default `{ N }`) is not taken for the body.
inline std::size_t item_end(const TokenStream& ts, std::size_t i) {
    std::size_t angle = 0;
    for (; i < ts.size(); ++i) {
        const TokenTree& t = ts[i];
        if (t.is_punct('<')) {
            ++angle;
        } else if (t.is_punct('>')) {
            // `->` and `=>` are no closing bracket.
            bool arrow = i > 0 && (ts[i - 1].is_punct('-') || ts[i - 1].is_punct('=')) && ts[i - 1].joint();
            if (!arrow && angle > 0) --angle;
        } else if (angle == 0 && (t.is_punct(';') || t.is_group(Delim::Brace))) {
            return i + 1;
        }
    }
    return 0;
}

class Finder {
  public:
    explicit Finder(FindItems options) : options_(options) {}

    Vec<FoundItem> items;

    void walk(const TokenStream& ts, const Str& prefix, std::size_t depth) {
        std::size_t i = 0;
        while (i < ts.size()) {
            if (is_inner_attr(ts, i)) {
                i += 3;
                continue;
            }
            const std::size_t start = i;
            Vec<std::size_t> derives; // indices of derive attributes
            const TokenTree* first = nullptr;
            const TokenTree* last = nullptr;
            while (is_outer_attr(ts, i)) {
                if (is_derive(ts[i + 1], first, last)) derives.push_back(i);
                i += 2;
            }
            const std::size_t after_attrs = i;
            // pub, pub(crate), pub(in path), ...
            if (i < ts.size() && ts[i].is_ident("pub")) {
                ++i;
                if (i < ts.size() && ts[i].is_group(Delim::Paren)) ++i;
            }
            const bool named = i + 1 < ts.size() && ts[i + 1].is_ident();
            if (i < ts.size() && (named || first != nullptr)) {
                const TokenTree& kw = ts[i];
                if (kw.is_ident("struct") || kw.is_ident("enum") || (kw.is_ident("union") && named)) {
                    // An item cut short goes to the derive as it is, to be told what is missing.
                    std::size_t end = item_end(ts, named ? i + 2 : i + 1);
                    if (end != 0 || first != nullptr) {
                        if (end == 0) end = ts.size();
                        if (first != nullptr || (options_.every_item && named))
                            add(ts, start, end, derives, named ? &ts[i + 1] : &kw, first, last, prefix);
                        i = end;
                        continue;
                    }
                } else if (named && kw.is_ident("mod") && i + 2 < ts.size() &&
                           ts[i + 2].is_group(Delim::Brace)) {
                    if (depth < kMaxNesting)
                        walk(ts[i + 2].stream, prefix + ts[i + 1].text + "::", depth + 1);
                    i += 3;
                    continue;
                }
            }
            if (after_attrs > start) {
                i = after_attrs;
                continue;
            }
            if (options_.in_blocks && ts[start].is_group(Delim::Brace) && depth < kMaxNesting)
                walk(ts[start].stream, prefix, depth + 1);
            i = start + 1;
        }
    }

  private:
    FindItems options_;

    void add(const TokenStream& ts, std::size_t start, std::size_t end, const Vec<std::size_t>& derives,
             const TokenTree* ident, const TokenTree* first, const TokenTree* last, const Str& prefix) {
        FoundItem f;
        f.name = prefix + ident->text;
        f.ident = ident;
        f.derive_first = first;
        f.derive_last = last;
        std::size_t d = 0;
        for (std::size_t k = start; k < end; ++k) {
            if (d < derives.size() && derives[d] == k) {
                ++d;
                ++k; // the bracket group too
                continue;
            }
            f.tokens.push_back(ts[k]);
        }
        items.push_back(std::move(f));
    }
};

} // namespace items_detail

// The items of `file`, in the order they stand, nested ones after the items before them.
inline Vec<FoundItem> find_items(const TokenStream& file, FindItems options) {
    items_detail::Finder finder(options);
    finder.walk(file, "", 0);
    return std::move(finder.items);
}

} // namespace culprix::syntax
