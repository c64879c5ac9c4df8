#include "token.hpp"

#include "base.hpp"

namespace culprix::syntax {

namespace {
TokenTree make_text(TokenKind kind, StrView text, SpanId span) {
    TokenTree t;
    t.kind = kind;
    t.text.assign(text);
    t.span = span;
    return t;
}
} // namespace

TokenTree make_ident(StrView text, SpanId span) { return make_text(TokenKind::Ident, text, span); }

TokenTree make_punct(char c, Spacing spacing, SpanId span) {
    TokenTree t;
    t.kind = TokenKind::Punct;
    t.ch = c;
    t.spacing = spacing;
    t.span = span;
    return t;
}

TokenTree make_literal(StrView text, SpanId span) { return make_text(TokenKind::Literal, text, span); }

TokenTree make_group(Delim delim, TokenStream stream, SpanId span) {
    TokenTree t;
    t.kind = TokenKind::Group;
    t.delim = delim;
    t.span = t.open = t.close = span;
    t.stream = std::move(stream);
    return t;
}

namespace {
// Releases a text on the heap (most texts are inline and own nothing). A call of its own, so that
// the destructor does not widen the frame of the loop below, which each level of nesting pays.
[[gnu::noinline]] void destroy_text(TokenTree* tree) { tree->text.~Str(); }
} // namespace

void TreeStorage::destroy(TokenTree* trees, std::uint32_t n) {
    // A leaf's stream holds no buffer, and then its destructor (a call of its own where nothing
    // is inlined, for every leaf) is skipped. The members one by one, and no locals beyond the
    // two parameters: this runs once per level of nested groups, and its frame is what each
    // level costs.
    for (; n != 0; --n, ++trees) {
        if (trees->stream.capacity() != 0) trees->stream.~TokenStream();
        if (trees->text.on_heap()) destroy_text(trees);
    }
}

namespace {

// Buffers of 1, 2, 4, ... 64 trees, kept per thread for reuse: a derive builds many token
// streams, most of a few trees, and a buffer kept is cheaper than one taken from the general
// allocator and returned to it. At most kKept of each size are kept.
// Under the address sanitizer every buffer is the allocator's own, so that reuse hides no fault.
#if defined(__SANITIZE_ADDRESS__)
#define CX_POOL_BUFFERS 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CX_POOL_BUFFERS 0
#endif
#endif
#ifndef CX_POOL_BUFFERS
#define CX_POOL_BUFFERS 1
#endif

constexpr std::uint32_t kPooledSizes = 7;    // 1 << 0 .. 1 << 6 trees
constexpr std::uint32_t kLargestPooled = 64; // 1 << (kPooledSizes - 1)
// The larger buffers, a few of each derive's streams, are kept fewer of.
constexpr std::uint32_t kKept[kPooledSizes]{64, 64, 64, 64, 64, 16, 16};

struct FreeBuffer {
    FreeBuffer* next;
};

// Plain data, so that a thread's pool needs no guard on each use; the drainer below frees what
// it holds when the thread ends, and closes it for the buffers that other thread-local objects
// (the quote templates) return after that.
struct BufferPool {
    FreeBuffer* heads[kPooledSizes];
    std::uint32_t counts[kPooledSizes];
    bool armed;  // the drainer is registered
    bool closed; // drained: buffers go straight back to the allocator
};
thread_local BufferPool buffer_pool{};

struct PoolDrainer {
    PoolDrainer() = default;
    PoolDrainer(const PoolDrainer&) = delete;
    PoolDrainer& operator=(const PoolDrainer&) = delete;
    ~PoolDrainer() {
        for (std::uint32_t k = 0; k < kPooledSizes; ++k) {
            while (FreeBuffer* b = buffer_pool.heads[k]) {
                buffer_pool.heads[k] = b->next;
                ::operator delete(b);
            }
            buffer_pool.counts[k] = 0;
        }
        buffer_pool.closed = true;
    }
};

// The size a buffer for `cap` trees (at most kLargestPooled) is kept under: 1 << size trees.
struct PooledSizes {
    std::uint8_t of[kLargestPooled + 1]{};
};
constexpr PooledSizes make_pooled_sizes() {
    PooledSizes t;
    for (std::uint32_t cap = 2, k = 1; cap <= kLargestPooled; ++cap) {
        if (cap > 1u << k) ++k;
        t.of[cap] = static_cast<std::uint8_t>(k);
    }
    return t;
}
constexpr PooledSizes kPooledSizeTable = make_pooled_sizes();
constexpr const std::uint8_t (&kPooledSize)[kLargestPooled + 1] = kPooledSizeTable.of;

} // namespace

TokenTree* TreeStorage::allocate(std::uint32_t& cap) {
    if (CX_POOL_BUFFERS && cap <= kLargestPooled) {
        const std::uint32_t k = kPooledSize[cap];
        cap = 1u << k;
        BufferPool& p = buffer_pool;
        if (FreeBuffer* b = p.heads[k]) {
            p.heads[k] = b->next;
            --p.counts[k];
            return reinterpret_cast<TokenTree*>(b);
        }
        if (!p.armed && !p.closed) {
            p.armed = true;
            static thread_local PoolDrainer drainer;
            (void)drainer;
        }
        return static_cast<TokenTree*>(::operator new(sizeof(TokenTree) * cap));
    }
    // The byte count overflows only where size_t is 32 bits wide.
    const std::size_t trees = cap;
    if (trees > static_cast<std::size_t>(-1) / sizeof(TokenTree)) detail::too_large();
    return static_cast<TokenTree*>(::operator new(sizeof(TokenTree) * trees));
}

void TreeStorage::release(TokenTree* buffer, std::uint32_t cap) noexcept {
    if (CX_POOL_BUFFERS && cap <= kLargestPooled) {
        const std::uint32_t k = kPooledSize[cap];
        BufferPool& p = buffer_pool;
        if (!p.closed && p.counts[k] < kKept[k]) {
            auto* b = reinterpret_cast<FreeBuffer*>(buffer);
            b->next = p.heads[k];
            p.heads[k] = b;
            ++p.counts[k];
            return;
        }
    }
    ::operator delete(buffer);
}

void extend(TokenStream& to, const TokenStream& from) { extend(to, from.begin(), from.end()); }

void extend(TokenStream& to, TokenStream&& from) {
    if (to.empty() && from.capacity() >= to.capacity()) {
        to = std::move(from);
        return;
    }
    to.append_moved(from);
}

void extend(TokenStream& to, const TokenTree* begin, const TokenTree* end) {
    if (begin >= to.begin() && begin < to.end()) {
        to.append(begin, end); // a range of this stream's own: copied before it grows
        return;
    }
    // Leaves whose text is inline own nothing: a run of them is copied as bytes, not tree by tree
    // (a tree's copy constructor is a call per member where nothing is inlined), since every
    // spliced identifier and path is copied here.
    const TokenTree* p = begin;
    while (p != end) {
        const TokenTree* run = p;
        while (run != end && !run->text.on_heap() && run->stream.capacity() == 0) ++run;
        if (run != p) {
            to.append_bytes(p, run);
            p = run;
            continue;
        }
        to.push_back(*p);
        ++p;
    }
}

namespace {

void print_range(const TokenTree* begin, const TokenTree* end, Str& out);

void print_one(const TokenTree& tt, Str& out) {
    switch (tt.kind) {
    case TokenKind::Ident:
    case TokenKind::Literal: out += tt.text; break;
    case TokenKind::Punct: out += tt.ch; break;
    case TokenKind::Group: {
        static constexpr const char* open[4]{"(", "{", "[", ""};
        static constexpr const char* close[4]{")", "}", "]", ""};
        const auto d = static_cast<std::size_t>(tt.delim);
        out += open[d];
        print_range(tt.stream.data(), tt.stream.data() + tt.stream.size(), out);
        out += close[d];
        break;
    }
    }
}

void print_range(const TokenTree* begin, const TokenTree* end, Str& out) {
    for (const TokenTree* p = begin; p != end; ++p) {
        print_one(*p, out);
        if (p + 1 != end && !(p->is_punct() && p->joint())) out += ' ';
    }
}

} // namespace

void print(const TokenTree& tt, Str& out) { print_one(tt, out); }
void print(const TokenTree* begin, const TokenTree* end, Str& out) { print_range(begin, end, out); }

Str to_string(const TokenStream& ts) { return to_string(ts.data(), ts.data() + ts.size()); }

Str to_string(const TokenTree* begin, const TokenTree* end) {
    Str s;
    print_range(begin, end, s);
    return s;
}

Error error_spanning(const TokenTree* begin, const TokenTree* end, Str message) {
    if (begin == end) return Error::at(call_site, std::move(message));
    return Error::over(begin->span, (end - 1)->span, std::move(message));
}

} // namespace culprix::syntax
