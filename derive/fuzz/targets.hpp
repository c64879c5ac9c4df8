// The three fuzz targets' work on one input, shared with the robustness tests that replay what
// the fuzzers found. Each answers an empty string when every check holds.
//
//   source  bytes as source text: lexer, bridge encoding, the whole derive.
//   bridge  bytes as the bridge's input: span count (u16, little-endian), flags (u8), then the
//           buffer as it reaches culprix_derive, however malformed.
//   tokens  bytes as a program that builds token trees the compiler could hand us but no source
//           text gives: invisible groups anywhere, any delimiter, joint or alone punctuation,
//           every literal form (see `build_tokens`).
#pragma once

#include <array>

#include "common.hpp"
#include "syntax/literal.hpp"

namespace culprix::fuzz {

// Source text nests deeper than the limit here, so that the bridge's own limit is exercised.
inline constexpr std::size_t kLexDepth = 2 * syntax::kMaxNesting;

inline std::string one_source(const std::uint8_t* data, std::size_t size) {
    syntax::SourceMap map;
    auto tokens = syntax::lex(std::string_view(reinterpret_cast<const char*>(data), size), map, kLexDepth);
    if (!tokens) return {};
    InputBuffer in = encode_input(*tokens);
    return check_derive(in.bytes, in.span_count, flags_for(data, size));
}

inline std::string source_seed(const std::string& item) { return item; }

inline std::string one_bridge(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return {};
    std::uint32_t span_count = data[0] | static_cast<std::uint32_t>(data[1]) << 8;
    std::uint32_t flags = data[2];
    std::string buffer(reinterpret_cast<const char*>(data + 3), size - 3);
    return check_derive(buffer, span_count, flags);
}

inline std::string bridge_seed(const std::string& item) {
    syntax::SourceMap map;
    auto tokens = syntax::lex(item, map, kLexDepth);
    if (!tokens) return {};
    InputBuffer in = encode_input(*tokens);
    if (in.span_count > 0xffff) return {};
    std::string out;
    out.push_back(static_cast<char>(in.span_count & 0xff));
    out.push_back(static_cast<char>(in.span_count >> 8));
    out.push_back(static_cast<char>(bridge::kFlagProvide));
    return out + in.bytes;
}

// ---------------------------------------------------------------------------------------------
// The token program. One opcode byte at a time:
//   00-3F      identifier kWords[op]                8E w      lifetime 'kWords[w]
//   40-6B      punctuation kPunctChars[(op-40)/2], odd op joint
//   6C-7F      literal kLiterals[op-6C]              8F-FF     identifier kWords[(op-8F) % 64]
//   80-83      open a group: ( { [ invisible        84-87     close the innermost group
//   88         wrap the last tree in an invisible group
//   89 n d     wrap the last tree in nested groups of delimiter d&3: n/8+1 of them for n < 250,
//              kMaxNesting-5+(n-250) (just below to just past the limit) for n >= 250
//   8A n ...   identifier of the next n bytes (a word when it is none)
//   8B n ...   literal of the next n bytes (0 when they do not lex as one)
//   8C         repeat the last tree                 8D d      wrap the open group's trees in d&3
// Groups still open at the end are closed. Growth is capped so that one input stays fast.

inline constexpr std::array<const char*, 64> kWords{
    "struct",
    "enum",
    "union",
    "pub",
    "crate",
    "where",
    "for",
    "dyn",
    "impl",
    "fn",
    "unsafe",
    "extern",
    "const",
    "mut",
    "self",
    "Self",
    "super",
    "in",
    "as",
    "async",
    "error",
    "source",
    "from",
    "backtrace",
    "transparent",
    "doc",
    "allow",
    "Option",
    "Box",
    "Backtrace",
    "std",
    "io",
    "Error",
    "fmt",
    "String",
    "Vec",
    "T",
    "U",
    "E",
    "a",
    "b",
    "x",
    "_",
    "r#type",
    "r#fn",
    "move",
    "static",
    "ref",
    "true",
    "false",
    "if",
    "match",
    "return",
    "loop",
    "break",
    "let",
    "use",
    "core",
    "compile_error",
    "Send",
    "$crate",
    "größe",
    "u8",
    "S",
};
inline constexpr std::array<const char*, 20> kLiterals{
    "\"x\"",
    "\"{0}\"",
    "\"{source}\"",
    "\"{0:?} {1:x} {a:#?}\"",
    "\"{{}} {\"",
    "\"}\"",
    "r#\"raw {0}\"#",
    "b\"x\"",
    "br\"x\"",
    "c\"x\"",
    "'a'",
    "b'a'",
    "\"{größe} {0}\"",
    "0",
    "1",
    "42u8",
    "0x1F",
    "1.5",
    "2.0f32",
    "\"\\u{1F600} {r#type} {x:>+#010.3e}\"",
};

// Trees made in all (a copy counts every tree in it), so that one input stays fast.
inline constexpr std::size_t kMaxTrees = 8000;

inline std::size_t tree_count(const TokenTree& t) {
    std::size_t n = 0;
    std::vector<const TokenTree*> todo{&t};
    while (!todo.empty()) {
        const TokenTree* x = todo.back();
        todo.pop_back();
        ++n;
        for (const TokenTree& c : x->stream) todo.push_back(&c);
    }
    return n;
}

inline TokenStream build_tokens(const std::uint8_t* data, std::size_t size) {
    std::vector<TokenStream> stack(1);
    std::vector<Delim> delims;
    std::size_t trees = 0;
    std::size_t i = 0;
    auto byte = [&]() -> std::uint8_t { return i < size ? data[i++] : 0; };
    auto push = [&](TokenTree t) {
        if (trees++ < kMaxTrees) stack.back().push_back(std::move(t));
    };
    auto room = [&](std::size_t n) {
        if (trees + n > kMaxTrees) return false;
        trees += n;
        return true;
    };
    auto close = [&] {
        TokenStream inner = std::move(stack.back());
        stack.pop_back();
        Delim d = delims.back();
        delims.pop_back();
        stack.back().push_back(syntax::make_group(d, std::move(inner)));
    };
    auto wrap_last = [&](Delim d, std::size_t n) {
        TokenStream& s = stack.back();
        if (s.empty()) return;
        TokenTree t = std::move(s.back());
        s.pop_back();
        for (std::size_t k = 0; k < n; ++k) {
            TokenStream g;
            g.push_back(std::move(t));
            t = syntax::make_group(d, std::move(g));
        }
        s.push_back(std::move(t));
    };
    while (i < size) {
        std::uint8_t op = byte();
        if (op < 0x40) {
            push(syntax::make_ident(kWords[op]));
        } else if (op < 0x6C) {
            push(syntax::make_punct(syntax::kPunctChars[(op - 0x40) / 2],
                                    op & 1 ? Spacing::Joint : Spacing::Alone));
        } else if (op < 0x80) {
            push(syntax::make_literal(kLiterals[op - 0x6C]));
        } else if (op < 0x84) {
            if (stack.size() > kLexDepth || !room(1)) continue;
            stack.emplace_back();
            delims.push_back(static_cast<Delim>(op & 3));
        } else if (op < 0x88) {
            if (stack.size() > 1) close();
        } else if (op == 0x88) {
            if (room(1)) wrap_last(Delim::None, 1);
        } else if (op == 0x89) {
            std::size_t b = byte();
            std::size_t n = b < 250 ? b / 8 + 1 : syntax::kMaxNesting - 5 + (b - 250);
            Delim d = static_cast<Delim>(byte() & 3);
            if (room(n)) wrap_last(d, n);
        } else if (op == 0x8A || op == 0x8B) {
            std::size_t n = byte();
            std::string text(reinterpret_cast<const char*>(data + i), std::min(n, size - i));
            i += text.size();
            if (op == 0x8A)
                push(syntax::make_ident(syntax::is_valid_ident(text) && valid_utf8(text) ? text : "x"));
            else
                push(syntax::make_literal(made_literal_ok(text) ? text : "0"));
        } else if (op == 0x8C) {
            if (!stack.back().empty() && room(tree_count(stack.back().back()))) {
                TokenTree copy = stack.back().back();
                stack.back().push_back(std::move(copy));
            }
        } else if (op == 0x8D) {
            Delim d = static_cast<Delim>(byte() & 3);
            if (!room(1)) continue;
            TokenStream all = std::move(stack.back());
            stack.back().clear();
            stack.back().push_back(syntax::make_group(d, std::move(all)));
        } else if (op == 0x8E) {
            push(syntax::make_punct('\'', Spacing::Joint));
            push(syntax::make_ident(kWords[byte() % kWords.size()]));
        } else {
            push(syntax::make_ident(kWords[(op - 0x8F) % kWords.size()]));
        }
    }
    while (stack.size() > 1) close();
    return std::move(stack.front());
}

inline std::string one_tokens(const std::uint8_t* data, std::size_t size) {
    InputBuffer in = encode_input(build_tokens(data, size));
    return check_derive(in.bytes, in.span_count, flags_for(data, size));
}

// The program that rebuilds `item`'s tokens.
inline std::string tokens_seed(const std::string& item) {
    syntax::SourceMap map;
    auto tokens = syntax::lex(item, map, kLexDepth);
    if (!tokens) return {};
    std::string out;
    struct Frame {
        const TokenStream* s;
        std::size_t next;
    };
    std::vector<Frame> stack{{&*tokens, 0}};
    while (!stack.empty()) {
        Frame& f = stack.back();
        if (f.next == f.s->size()) {
            stack.pop_back();
            if (!stack.empty()) out.push_back(static_cast<char>(0x84));
            continue;
        }
        const TokenTree& t = (*f.s)[f.next++];
        if (t.is_ident()) {
            std::size_t w = 0;
            while (w < kWords.size() && t.text != kWords[w]) ++w;
            if (w < kWords.size()) {
                out.push_back(static_cast<char>(w));
            } else {
                if (t.text.size() > 255) return {};
                out.push_back(static_cast<char>(0x8A));
                out.push_back(static_cast<char>(t.text.size()));
                out += t.text;
            }
        } else if (t.is_punct()) {
            const char* p = std::strchr(syntax::kPunctChars, t.ch);
            if (p == nullptr) return {};
            out.push_back(static_cast<char>(0x40 + 2 * (p - syntax::kPunctChars) + (t.joint() ? 1 : 0)));
        } else if (t.is_literal()) {
            std::size_t l = 0;
            while (l < kLiterals.size() && t.text != kLiterals[l]) ++l;
            if (l < kLiterals.size()) {
                out.push_back(static_cast<char>(0x6C + l));
            } else {
                if (t.text.size() > 255) return {};
                out.push_back(static_cast<char>(0x8B));
                out.push_back(static_cast<char>(t.text.size()));
                out += t.text;
            }
        } else {
            out.push_back(static_cast<char>(0x80 | static_cast<int>(t.delim)));
            stack.push_back({&t.stream, 0});
        }
    }
    return out;
}

// Programs that nest past and just below the limit in a few places, where a short input reaches
// what no fixture has: `DEEP` in each item becomes `u8` wrapped in that many groups.
inline std::vector<std::string> tokens_deep_seeds() {
    std::vector<std::string> out;
    const char* items[] = {
        "#[error(\"{0:?}\")] struct S(#[from] DEEP);",
        "#[error(\"x {}\", DEEP)] struct S;",
        "#[error(\"x\")] struct S<T> where T: Into<DEEP> { t: T }",
        "#[error(\"x\")] union S { t: DEEP }",
    };
    const std::string marker = std::string("\x8A\x04") + "DEEP";
    constexpr std::uint8_t u8_word = 62;
    static_assert(std::string_view(kWords[u8_word]) == "u8");
    for (const char* item : items) {
        std::string program = tokens_seed(item);
        std::size_t at = program.find(marker);
        if (at == std::string::npos) continue;
        for (std::uint8_t n : {std::uint8_t{250}, std::uint8_t{255}}) {
            for (std::uint8_t d : {std::uint8_t{0}, std::uint8_t{3}}) {
                std::string deep{static_cast<char>(u8_word), '\x89', static_cast<char>(n),
                                 static_cast<char>(d)};
                out.push_back(program.substr(0, at) + deep + program.substr(at + marker.size()));
            }
        }
    }
    return out;
}

} // namespace culprix::fuzz
