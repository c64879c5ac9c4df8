// Numbers distinct texts in the order they are first seen: a small open-addressing hash table
// over a vector of the texts, for the places that deduplicate types and bounds by their printed
// form. Lookups and insertions take constant time on average, so an item of thousands of fields
// stays linear; a handful of texts is searched in turn, without the table.
#pragma once

#include <cstddef>
#include <cstdint>
#include "base.hpp"

namespace culprix::syntax {

// The hash of the open-addressing indexes (this one and the display's field names): FNV-1a over
// what is added, its high bits folded into the low ones that a table's mask keeps.
class TextHash {
  public:
    void add(std::uint64_t value) { h_ = (h_ ^ value) * kPrime; }
    void add(StrView text) {
        std::uint64_t h = h_;
        for (char c : text) h = (h ^ static_cast<unsigned char>(c)) * kPrime;
        h_ = h;
    }
    std::size_t value() const { return static_cast<std::size_t>(h_ ^ (h_ >> 29)); }

  private:
    static constexpr std::uint64_t kPrime = 1099511628211ull;
    std::uint64_t h_ = 14695981039346656037ull;
};

class TextIndex {
  public:
    static constexpr std::uint32_t npos = 0xffffffffu;

    std::size_t size() const { return texts_.size(); }
    const Str& text(std::uint32_t i) const { return texts_[i]; }

    // The number of `text`, or npos when it has none.
    std::uint32_t find(StrView text) const {
        if (slots_.empty()) return scan(text);
        const std::uint32_t* const slots = slots_.data();
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t s = hash(text) & mask;; s = (s + 1) & mask) {
            const std::uint32_t i = slots[s];
            if (i == npos) return npos;
            if (same(texts_.data()[i], text)) return i;
        }
    }

    // The number of `text`, numbering it next when it is new; `added` tells which.
    std::uint32_t insert(StrView text, bool& added) {
        if (slots_.empty()) {
            const std::uint32_t found = scan(text);
            if (found != npos) {
                added = false;
                return found;
            }
            if (texts_.size() < kScanned) return add(text, added);
        }
        if ((texts_.size() + 1) * 4 > slots_.size() * 3) grow();
        std::uint32_t* const slots = slots_.data();
        const std::size_t mask = slots_.size() - 1;
        std::size_t s = hash(text) & mask;
        for (;; s = (s + 1) & mask) {
            const std::uint32_t i = slots[s];
            if (i == npos) break;
            if (same(texts_.data()[i], text)) {
                added = false;
                return i;
            }
        }
        slots[s] = static_cast<std::uint32_t>(texts_.size());
        return add(text, added);
    }

  private:
    // Up to this many texts are found by comparing them in turn, and the hash table is built
    // only past them: most indexes hold a few names, for which allocating and filling a table
    // would cost more than the comparisons.
    static constexpr std::size_t kScanned = 8;

    // Compared here, and the slots and texts reached through raw pointers: where nothing is
    // inlined, each vector access and each comparison operator is a call of its own.
    CX_INLINE static bool same(const Str& a, StrView b) {
        return a.size() == b.size() && (b.empty() || std::memcmp(a.data(), b.data(), b.size()) == 0);
    }

    // The number of `text` among the texts, compared in turn.
    std::uint32_t scan(StrView text) const {
        const Str* const texts = texts_.data();
        const std::size_t n = texts_.size();
        for (std::size_t i = 0; i < n; ++i)
            if (same(texts[i], text)) return static_cast<std::uint32_t>(i);
        return npos;
    }

    std::uint32_t add(StrView text, bool& added) {
        const auto i = static_cast<std::uint32_t>(texts_.size());
        texts_.emplace_back(text);
        added = true;
        return i;
    }

    static std::size_t hash(StrView text) {
        TextHash h;
        h.add(text);
        return h.value();
    }

    void grow() {
        const std::size_t size = slots_.empty() ? 16 : slots_.size() * 2;
        slots_.assign(size, npos);
        std::uint32_t* const slots = slots_.data();
        const Str* const texts = texts_.data();
        const std::size_t mask = size - 1;
        for (std::uint32_t i = 0; i < texts_.size(); ++i) {
            std::size_t s = hash(texts[i]) & mask;
            while (slots[s] != npos) s = (s + 1) & mask;
            slots[s] = i;
        }
    }

    Vec<Str> texts_;
    Vec<std::uint32_t> slots_;
};

} // namespace culprix::syntax
