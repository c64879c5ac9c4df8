// Token trees as the derive sees them: identifiers, punctuation, literals and delimited groups,
// each carrying an opaque span id. Span id 0 is the call site; the bridge (or the lexer, for tests
// and tools) owns the table behind the ids.
#pragma once

#include <cstddef>
#include <cstdint>
#include "base.hpp"
#include "error.hpp" // SpanId, and the errors that point at tokens
#include "words.hpp" // identifiers and keywords: is_valid_ident, unraw, is_name, ...

namespace culprix::syntax {

// A span id in generated code may also say how a name resolves: with the call site's hygiene, or
// the mixed site's (locals of the derive's own that no user token can name), while diagnostics
// still point at the span the rest of the id names. The bridge's Rust half builds
// `Span::call_site().located_at(span)` and `Span::mixed_site().located_at(span)`; input ids stay
// below both bits.
inline constexpr std::uint32_t kCallSiteResolution = 1u << 31;
inline constexpr std::uint32_t kMixedSiteResolution = 1u << 30;
inline constexpr std::uint32_t kSpanLocation = kMixedSiteResolution - 1; // the id's location part
// The span `at` points to, resolved at the call site; the call site itself stays as it is.
inline SpanId call_site_at(SpanId at) {
    return at == call_site ? call_site : SpanId{(at.id & kSpanLocation) | kCallSiteResolution};
}
// The span `at` points to (the call site by default), resolved at the mixed site.
inline SpanId mixed_site_at(SpanId at = call_site) {
    return SpanId{(at.id & kSpanLocation) | kMixedSiteResolution};
}
// Where a span points, without its resolution.
inline SpanId location_of(SpanId s) { return SpanId{s.id & kSpanLocation}; }

enum class TokenKind : std::uint8_t { Ident, Punct, Literal, Group };
enum class Delim : std::uint8_t { Paren, Brace, Bracket, None };
enum class Spacing : std::uint8_t { Alone, Joint };

struct TokenTree;

} // namespace culprix::syntax

namespace culprix {
// Its members are small values, a Str and a Vec: a stream of them grows by copying bytes (see
// Relocatable).
template <>
struct Relocatable<syntax::TokenTree> {
    static constexpr bool value = true;
};
} // namespace culprix

namespace culprix::syntax {
// Where token streams keep their trees: most trees are leaves, whose empty streams cost no call
// when destroyed, and streams are many and small, so their buffers are kept per thread for
// reuse (token.cpp).
struct TreeStorage {
    // Room for at least `cap` trees; `cap` is set to what the buffer holds.
    static TokenTree* allocate(std::uint32_t& cap);
    static void release(TokenTree* buffer, std::uint32_t cap) noexcept;
    // Destroys `n` trees, leaving raw storage: what a token stream's destructor and clear() call.
    static void destroy(TokenTree* trees, std::uint32_t n);
};

// A token stream is a vector of token trees; a group owns the stream between its delimiters.
using TokenStream = Vec<TokenTree, TreeStorage>;

struct TokenTree {
    TokenKind kind = TokenKind::Ident;
    Delim delim = Delim::None;        // groups
    Spacing spacing = Spacing::Alone; // punctuation
    char ch = 0;                      // punctuation
    SpanId span;                      // the token; for a group its whole extent
    SpanId open, close;               // groups: the delimiters (equal to span for built groups)
    Str text;                         // identifiers (with any r# prefix) and literals (source text)
    TokenStream stream;               // group contents

    // Declared to be inlined where nothing is optimised (see CX_INLINE).
    CX_INLINE TokenTree() = default;
    CX_INLINE TokenTree(TokenTree&&) noexcept = default;
    TokenTree(const TokenTree&) = default;
    CX_INLINE TokenTree& operator=(TokenTree&&) noexcept = default;
    TokenTree& operator=(const TokenTree&) = default;
    CX_INLINE ~TokenTree() = default;

    CX_INLINE bool is_ident() const noexcept { return kind == TokenKind::Ident; }
    bool is_ident(StrView s) const noexcept {
        return kind == TokenKind::Ident && text.size() == s.size() &&
               std::memcmp(text.data(), s.data(), s.size()) == 0;
    }
    CX_INLINE bool is_punct() const noexcept { return kind == TokenKind::Punct; }
    bool is_punct(char c) const noexcept { return kind == TokenKind::Punct && ch == c; }
    CX_INLINE bool is_literal() const noexcept { return kind == TokenKind::Literal; }
    CX_INLINE bool is_group() const noexcept { return kind == TokenKind::Group; }
    bool is_group(Delim d) const noexcept { return kind == TokenKind::Group && delim == d; }
    CX_INLINE bool joint() const noexcept { return spacing == Spacing::Joint; }
};

// What streams rely on: a tree moves by copying its bytes (Relocatable above), which each of its
// members allows, and its members pack without padding.
static_assert(Relocatable<Str>::value && Relocatable<TokenStream>::value &&
                  std::is_trivially_copyable<SpanId>::value,
              "every member of a token tree may be moved by copying its bytes");
static_assert(sizeof(TokenTree) == 4 + 3 * sizeof(SpanId) + sizeof(Str) + sizeof(TokenStream),
              "a token tree's members pack without padding");

// Constructors. A built group uses one span for its whole, open and close.
TokenTree make_ident(StrView text, SpanId span = call_site);
TokenTree make_punct(char c, Spacing spacing, SpanId span = call_site);
TokenTree make_literal(StrView text, SpanId span = call_site);
TokenTree make_group(Delim delim, TokenStream stream, SpanId span = call_site);

// Appends `from` to `to`; from an rvalue by moving its trees (or its whole buffer).
void extend(TokenStream& to, const TokenStream& from);
void extend(TokenStream& to, TokenStream&& from);
void extend(TokenStream& to, const TokenTree* begin, const TokenTree* end);

// Deterministic text of a token sequence, independent of spans: tokens are separated by one
// space except after joint punctuation; groups print their delimiters (an invisible group
// prints only its contents). Types and bounds are compared by this text.
void print(const TokenTree& tt, Str& out);
void print(const TokenTree* begin, const TokenTree* end, Str& out);
Str to_string(const TokenStream& ts);
Str to_string(const TokenTree* begin, const TokenTree* end);

// An error from the first token to the last of [begin, end); at the call site when the range is
// empty.
Error error_spanning(const TokenTree* begin, const TokenTree* end, Str message);

} // namespace culprix::syntax
