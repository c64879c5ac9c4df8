// The words and characters of the language, in one place: keywords with the editions that
// reserve them, punctuation, identifier characters and UTF-8. Every reader of tokens and every
// writer of them (the lexer, the parser, the literal helpers, the quote templates, the bridge on
// both sides, the fuzz targets) takes them from here; the Rust half of the bridge (src/bridge.rs)
// has copies of the tables marked "bridge.rs", which its unit test holds to what the C++ half
// makes of them (culprix_bridge_facts in src/bridge.cpp).
//
// A derive does not know the edition of the crate it runs in. The parser sees an item rustc
// has already accepted, so a word that is a keyword only in later editions (`async`, `dyn`,
// `try`, `gen`, ...) may stand wherever a name may: the crate is of an edition that allows it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base.hpp"

namespace culprix::syntax {

// ---------------------------------------------------------------------------------------------
// Identifier characters

// ASCII characters that start an identifier, and those that only continue one; every non-ASCII
// character that is not whitespace is an identifier character too: the token library does not
// carry the Unicode identifier tables (bridge.rs: IDENT_START, IDENT_DIGITS). These two strings
// are the one statement of the class: every test below is made from them.
inline constexpr char kIdentStart[] = "_abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
inline constexpr char kIdentDigits[] = "0123456789";

namespace words_detail {
// Per byte: whether it starts or continues an identifier (in text known to be an identifier's or
// a literal's every non-ASCII byte does: the text is UTF-8 checked apart), and its place among
// the ASCII identifier characters (63 for every other byte), which the keyword filter below uses.
enum : std::uint8_t { kStarts = 1, kContinues = 2 };
constexpr std::size_t kIdentAscii = sizeof kIdentStart - 1 + sizeof kIdentDigits - 1;
static_assert(kIdentAscii == 63, "one bit per ASCII identifier character, and one for the rest");
struct IdentBytes {
    std::uint8_t is[256]{};
    std::uint8_t slot[256]{};
};
constexpr IdentBytes make_ident_bytes() {
    IdentBytes t;
    for (std::size_t b = 0; b < 256; ++b) {
        t.slot[b] = kIdentAscii;
        if (b >= 0x80) t.is[b] = kStarts | kContinues;
    }
    std::uint8_t next = 0;
    for (const char* p = kIdentStart; *p != '\0'; ++p) {
        t.is[static_cast<unsigned char>(*p)] = kStarts | kContinues;
        t.slot[static_cast<unsigned char>(*p)] = next++;
    }
    for (const char* p = kIdentDigits; *p != '\0'; ++p) {
        t.is[static_cast<unsigned char>(*p)] = kContinues;
        t.slot[static_cast<unsigned char>(*p)] = next++;
    }
    return t;
}
inline constexpr IdentBytes kIdentBytes = make_ident_bytes();
} // namespace words_detail

// Identifier characters by byte, in text known to be an identifier's or a literal's.
constexpr bool is_ident_start_byte(char c) {
    return (words_detail::kIdentBytes.is[static_cast<unsigned char>(c)] & words_detail::kStarts) != 0;
}
constexpr bool is_ident_continue_byte(char c) {
    return words_detail::kIdentBytes.is[static_cast<unsigned char>(c)] != 0;
}

// ---------------------------------------------------------------------------------------------
// Keywords

// The first edition that reserves a word. Weak keywords are keywords only in certain places and
// are never reserved (they name fields and items in every edition).
enum class Since : std::uint8_t { E2015, E2018, E2024, Weak };

// What else a keyword may be.
enum class WordRole : std::uint8_t {
    Keyword,  // only a keyword
    PathRoot, // self, Self, super, crate: a path segment (and never a raw identifier)
    Value,    // true, false: a whole operand
};

struct Word {
    StrView text;
    Since since;
    WordRole role;
};

inline constexpr Word kWords[] = {
    // strict keywords, every edition
    {"as", Since::E2015, WordRole::Keyword},
    {"break", Since::E2015, WordRole::Keyword},
    {"const", Since::E2015, WordRole::Keyword},
    {"continue", Since::E2015, WordRole::Keyword},
    {"crate", Since::E2015, WordRole::PathRoot},
    {"else", Since::E2015, WordRole::Keyword},
    {"enum", Since::E2015, WordRole::Keyword},
    {"extern", Since::E2015, WordRole::Keyword},
    {"false", Since::E2015, WordRole::Value},
    {"fn", Since::E2015, WordRole::Keyword},
    {"for", Since::E2015, WordRole::Keyword},
    {"if", Since::E2015, WordRole::Keyword},
    {"impl", Since::E2015, WordRole::Keyword},
    {"in", Since::E2015, WordRole::Keyword},
    {"let", Since::E2015, WordRole::Keyword},
    {"loop", Since::E2015, WordRole::Keyword},
    {"match", Since::E2015, WordRole::Keyword},
    {"mod", Since::E2015, WordRole::Keyword},
    {"move", Since::E2015, WordRole::Keyword},
    {"mut", Since::E2015, WordRole::Keyword},
    {"pub", Since::E2015, WordRole::Keyword},
    {"ref", Since::E2015, WordRole::Keyword},
    {"return", Since::E2015, WordRole::Keyword},
    {"self", Since::E2015, WordRole::PathRoot},
    {"Self", Since::E2015, WordRole::PathRoot},
    {"static", Since::E2015, WordRole::Keyword},
    {"struct", Since::E2015, WordRole::Keyword},
    {"super", Since::E2015, WordRole::PathRoot},
    {"trait", Since::E2015, WordRole::Keyword},
    {"true", Since::E2015, WordRole::Value},
    {"type", Since::E2015, WordRole::Keyword},
    {"unsafe", Since::E2015, WordRole::Keyword},
    {"use", Since::E2015, WordRole::Keyword},
    {"where", Since::E2015, WordRole::Keyword},
    {"while", Since::E2015, WordRole::Keyword},
    // reserved for later use, every edition
    {"abstract", Since::E2015, WordRole::Keyword},
    {"become", Since::E2015, WordRole::Keyword},
    {"box", Since::E2015, WordRole::Keyword},
    {"do", Since::E2015, WordRole::Keyword},
    {"final", Since::E2015, WordRole::Keyword},
    {"macro", Since::E2015, WordRole::Keyword},
    {"override", Since::E2015, WordRole::Keyword},
    {"priv", Since::E2015, WordRole::Keyword},
    {"typeof", Since::E2015, WordRole::Keyword},
    {"unsized", Since::E2015, WordRole::Keyword},
    {"virtual", Since::E2015, WordRole::Keyword},
    {"yield", Since::E2015, WordRole::Keyword},
    // keywords from the 2018 edition on (`dyn` is a weak keyword of 2015, `try` reserved)
    {"async", Since::E2018, WordRole::Keyword},
    {"await", Since::E2018, WordRole::Keyword},
    {"dyn", Since::E2018, WordRole::Keyword},
    {"try", Since::E2018, WordRole::Keyword},
    // reserved from the 2024 edition on
    {"gen", Since::E2024, WordRole::Keyword},
    // weak keywords: names everywhere
    {"macro_rules", Since::Weak, WordRole::Keyword},
    {"raw", Since::Weak, WordRole::Keyword},
    {"safe", Since::Weak, WordRole::Keyword},
    {"union", Since::Weak, WordRole::Keyword},
};

namespace words_detail {

// Per length, a bit per first and per last character: most words that are not keywords are told
// apart before any comparison. Each ASCII identifier character has a bit of its own (its place
// in the identifier byte table; anything else shares the last one), so that `u32` or `f7` is not
// taken for a keyword ending in `r` or `s`, as it would be if digits shared the letters' bits.
constexpr std::size_t kLongest = 11;
struct Filter {
    std::uint64_t firsts[kLongest + 1]{};
    std::uint64_t lasts[kLongest + 1]{};
};
constexpr std::uint64_t bit(char c) {
    return std::uint64_t{1} << kIdentBytes.slot[static_cast<unsigned char>(c)];
}
constexpr Filter make_filter() {
    Filter f;
    for (const Word& w : kWords) {
        f.firsts[w.text.size()] |= bit(w.text.front());
        f.lasts[w.text.size()] |= bit(w.text.back());
    }
    return f;
}
inline constexpr Filter kFilter = make_filter();

// The words by length: those of length n are kWords[order[k]] for k in [begin[n], begin[n + 1]).
constexpr std::size_t kWordCount = sizeof kWords / sizeof kWords[0];
struct ByLength {
    std::uint8_t begin[kLongest + 2]{};
    std::uint8_t order[kWordCount]{};
};
constexpr ByLength make_by_length() {
    // One counting pass and one placing pass: the evaluation is paid in every translation unit.
    ByLength b;
    std::uint8_t next[kLongest + 2]{};
    for (const Word& w : kWords) ++next[w.text.size() + 1];
    for (std::size_t n = 1; n <= kLongest + 1; ++n)
        next[n] = static_cast<std::uint8_t>(next[n] + next[n - 1]);
    for (std::size_t n = 0; n <= kLongest + 1; ++n) b.begin[n] = next[n];
    for (std::size_t w = 0; w < kWordCount; ++w)
        b.order[next[kWords[w].text.size()]++] = static_cast<std::uint8_t>(w);
    return b;
}
inline constexpr ByLength kByLength = make_by_length();

} // namespace words_detail

// The table's entry for `word` (not raw), or null.
inline const Word* find_word(StrView word) {
    using namespace words_detail;
    if (word.empty() || word.size() > kLongest || (kFilter.firsts[word.size()] & bit(word.front())) == 0 ||
        (kFilter.lasts[word.size()] & bit(word.back())) == 0)
        return nullptr;
    // Only the words of this length are compared, not the whole table.
    const std::size_t n = word.size();
    for (std::size_t k = kByLength.begin[n]; k < kByLength.begin[n + 1]; ++k) {
        const Word& w = kWords[kByLength.order[k]];
        if (w.text.front() == word.front() && std::memcmp(w.text.data(), word.data(), n) == 0) return &w;
    }
    return nullptr;
}

// A keyword in some edition (weak keywords are not).
inline bool is_keyword(StrView word) {
    const Word* w = find_word(word);
    return w != nullptr && w->since != Since::Weak;
}
// A keyword in every edition: a word that never names anything.
inline bool is_keyword_in_every_edition(StrView word) {
    const Word* w = find_word(word);
    return w != nullptr && w->since == Since::E2015;
}

// The words a raw identifier cannot be (bridge.rs: NOT_RAW).
inline constexpr StrView kNotRaw[] = {"_", "self", "super", "crate", "Self"};

// ---------------------------------------------------------------------------------------------
// Characters

// The punctuation characters of tokens: what `Punct::new` accepts (bridge.rs: PUNCT_CHARS).
inline constexpr char kPunctChars[] = "=<>!~+-*/%^&|@.,;:#$?'";

constexpr bool is_digit(char32_t c) { return c >= '0' && c <= '9'; }

namespace words_detail {
struct PunctTable {
    bool is[256]{};
};
constexpr PunctTable make_punct_table() {
    PunctTable t;
    for (const char* p = kPunctChars; *p != '\0'; ++p) t.is[static_cast<unsigned char>(*p)] = true;
    return t;
}
inline constexpr PunctTable kPunctTable = make_punct_table();
} // namespace words_detail

// The punctuation the language spells with more than one character: joint tokens that read as
// one operator or separator. Longest first, so that the first spelling a search in order finds
// is the longest that matches. `binary`: an operator between two operands (compound assignments
// included).
struct JointPunct {
    StrView text;
    bool binary;
};
inline constexpr JointPunct kJointPuncts[] = {
    {"<<=", true}, {">>=", true}, {"...", false}, {"..=", false}, //
    {"&&", true},  {"||", true},  {"<<", true},   {">>", true},   {"==", true},  {"<=", true},  {"!=", true},
    {">=", true},  {"+=", true},  {"-=", true},   {"*=", true},   {"/=", true},  {"%=", true},  {"^=", true},
    {"&=", true},  {"|=", true},  {"::", false},  {"->", false},  {"=>", false}, {"<-", false}, {"..", false},
};

// A punctuation token's character (`'` included: it joins a lifetime's name).
constexpr bool is_punct_char(char c) { return words_detail::kPunctTable.is[static_cast<unsigned char>(c)]; }
// A character the lexer reads as punctuation of its own (`'` starts a lifetime or a character).
constexpr bool is_operator_char(char c) { return c != '\'' && is_punct_char(c); }
// `//` or `/*`: two characters that start a comment, not two punctuation tokens.
constexpr bool starts_comment(char first, char second) {
    return first == '/' && (second == '/' || second == '*');
}

// Whitespace as the language defines it (Pattern_White_Space).
constexpr bool is_whitespace(char32_t c) {
    return c == ' ' || (c >= '\t' && c <= '\r') || c == 0x85 || c == 0x200E || c == 0x200F || c == 0x2028 ||
           c == 0x2029;
}

// Identifier characters by code point: the byte table for ASCII, and every other character that
// is not whitespace.
constexpr bool is_ident_start(char32_t c) {
    return c < 0x80 ? is_ident_start_byte(static_cast<char>(c)) : !is_whitespace(c);
}
constexpr bool is_ident_continue(char32_t c) {
    return c < 0x80 ? is_ident_continue_byte(static_cast<char>(c)) : !is_whitespace(c);
}

// ---------------------------------------------------------------------------------------------
// UTF-8

struct CodePoint {
    char32_t c = 0;
    std::size_t len = 0; // 0: the end of the text, or no well-formed character there
};

// Decodes the character at s[i]: no overlong forms, surrogates or code points past U+10FFFF.
inline CodePoint utf8_decode(StrView s, std::size_t i) {
    if (i >= s.size()) return {};
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) return {b, 1};
    const std::size_t len = b >= 0xF8 ? 0 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 0;
    if (len == 0 || s.size() - i < len) return {};
    char32_t c = b & (0x7F >> len);
    for (std::size_t k = 1; k < len; ++k) {
        const auto cb = static_cast<unsigned char>(s[i + k]);
        if ((cb & 0xC0) != 0x80) return {};
        c = (c << 6) | (cb & 0x3F);
    }
    static constexpr char32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < kMin[len] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return {};
    return {c, len};
}

// Offset of the first byte that is not part of a well-formed character, or npos.
inline std::size_t utf8_invalid_at(StrView s) {
    const char* const bytes = s.data(); // not s[i]: no call per byte where nothing is inlined
    const std::size_t n = s.size();
    std::size_t i = 0;
    while (i < n) {
        if (static_cast<unsigned char>(bytes[i]) < 0x80) {
            ++i;
            continue;
        }
        const std::size_t len = utf8_decode(s, i).len;
        if (len == 0) return i;
        i += len;
    }
    return StrView::npos;
}
inline bool utf8_valid(StrView s) { return utf8_invalid_at(s) == StrView::npos; }

constexpr bool is_ascii(char c) { return static_cast<unsigned char>(c) < 0x80; }
inline bool is_ascii(StrView s) {
    for (char c : s)
        if (!is_ascii(c)) return false;
    return true;
}
// A byte that continues a character (never the first of one).
constexpr bool utf8_continuation(char b) { return (static_cast<unsigned char>(b) & 0xC0) == 0x80; }
// The number of characters of well-formed text.
inline std::size_t utf8_length(StrView s) {
    std::size_t n = 0;
    for (char c : s)
        if (!utf8_continuation(c)) ++n;
    return n;
}

// Appends the character `c` (a scalar value) in UTF-8.
inline void utf8_append(Str& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// ---------------------------------------------------------------------------------------------
// Identifiers, by position

// Is `text` an identifier's text as the token library accepts it, a raw one (r#name) included?
// Byte-wise: non-ASCII text must be UTF-8 checked apart.
// May `body` follow r# (self, Self, super, crate and `_` may not)?
inline bool may_be_raw(StrView body) {
    for (StrView w : kNotRaw)
        if (body == w) return false;
    return true;
}

inline bool is_valid_ident(StrView text) {
    const char* p = text.data();
    const char* const end = p + text.size();
    const bool raw = text.size() >= 2 && p[0] == 'r' && p[1] == '#';
    if (raw) p += 2;
    if (p == end || !is_ident_start_byte(*p)) return false;
    // The table read in place: the loop makes no call per byte where nothing is inlined.
    for (; p != end; ++p)
        if (words_detail::kIdentBytes.is[static_cast<unsigned char>(*p)] == 0) return false;
    return !raw || may_be_raw(text.substr(2));
}

inline bool is_raw_ident(StrView text) { return text.size() > 2 && text[0] == 'r' && text[1] == '#'; }
// The identifier's text without an r# prefix.
inline StrView unraw(StrView text) { return is_raw_ident(text) ? text.substr(2) : text; }

// An identifier token's text that may name something: a field, a variable, a parameter, an item,
// a variant, a generic parameter. Raw identifiers, and every word but `_` and the keywords of
// every edition (`async`, `await`, `dyn`, `try` and `gen` name fields in older editions).
inline bool is_name(StrView text) {
    return is_raw_ident(text) ||
           (!(text.size() == 1 && text.front() == '_') && !is_keyword_in_every_edition(text));
}
inline bool may_name_field(StrView text) { return is_name(text); }
// A path segment: a name, or self, Self, super, crate.
inline bool may_be_path_segment(StrView text) {
    // One lookup for both (the parser asks this of every segment of every path).
    if (is_raw_ident(text)) return true;
    if (text.size() == 1 && text.front() == '_') return false;
    const Word* w = find_word(text);
    return w == nullptr || w->since != Since::E2015 || w->role == WordRole::PathRoot;
}
// A keyword that an operand follows in an expression (`if`, `return`, `move`, ...), as opposed
// to the words that are operands themselves (names, self, true) and `_`.
inline bool is_prefix_keyword(StrView text) {
    if (is_raw_ident(text)) return false;
    const Word* w = find_word(text);
    return w != nullptr && w->since == Since::E2015 && w->role == WordRole::Keyword;
}

} // namespace culprix::syntax
