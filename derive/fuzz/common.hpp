// What the fuzz targets and the robustness tests share: the Rust half of the bridge redone in
// C++ (encoding token trees into an input buffer, decoding and checking an output buffer as
// bridge.rs does), the checks run on every derive, and the seed maker that turns the test
// fixtures into corpora.
//
// Every check returns an empty string when it holds, else what went wrong; a fuzz target stops
// on the first non-empty answer, a test reports it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "src/bridge.hpp"
#include "src/bridge_format.hpp"
#include "src/expand/expand.hpp"
#include "syntax/items.hpp"
#include "syntax/lex.hpp"
#include "syntax/literal.hpp"
#include "syntax/parse.hpp"
#include "syntax/std_strings.hpp"
#include "syntax/words.hpp"

namespace culprix::fuzz {

using syntax::Delim;
using syntax::Spacing;
using syntax::SpanId;
using syntax::TokenKind;
using syntax::TokenStream;
using syntax::TokenTree;

// ---------------------------------------------------------------------------------------------
// Input buffers, as bridge.rs writes them: every token gets fresh span ids in depth-first order,
// a group three (whole, open, close). Iterative, so that a deep tree costs heap, not stack.

struct InputBuffer {
    std::string bytes;
    std::uint32_t span_count = 1; // id 0 is the call site
};

// With `own_spans` (the size of the table the tokens' ids index, a lexer's source map), the
// tokens keep their ids instead, so that answers can be traced back to source positions.
inline InputBuffer encode_input(const TokenStream& ts, std::uint32_t own_spans = 0) {
    InputBuffer in;
    std::string& b = in.bytes;
    if (own_spans != 0) in.span_count = own_spans;
    const TokenTree* cur = nullptr;
    int part = 0; // which of a group's three ids comes next
    auto span = [&] {
        if (own_spans == 0) return bridge::append_u32(b, in.span_count++);
        SpanId s = !cur->is_group() || part == 0 ? cur->span : part == 1 ? cur->open : cur->close;
        part = cur->is_group() ? (part + 1) % 3 : 0;
        bridge::append_u32(b, s.id);
    };
    struct Frame {
        const TokenStream* stream;
        std::size_t next;
    };
    std::vector<Frame> stack{{&ts, 0}};
    bridge::append_u32(b, static_cast<std::uint32_t>(ts.size()));
    while (!stack.empty()) {
        Frame& f = stack.back();
        if (f.next == f.stream->size()) {
            stack.pop_back();
            continue;
        }
        const TokenTree& t = (*f.stream)[f.next++];
        cur = &t;
        switch (t.kind) {
        case TokenKind::Ident:
        case TokenKind::Literal:
            bridge::append_tag(b, t.kind == TokenKind::Ident ? bridge::Tag::Ident : bridge::Tag::Literal);
            span();
            bridge::append_u32(b, static_cast<std::uint32_t>(t.text.size()));
            b += t.text;
            break;
        case TokenKind::Punct:
            bridge::append_tag(b, bridge::Tag::Punct);
            span();
            b.push_back(t.ch);
            b.push_back(t.joint() ? 1 : 0);
            break;
        case TokenKind::Group:
            bridge::append_tag(b, bridge::Tag::Group);
            b.push_back(static_cast<char>(t.delim));
            span();
            span();
            span();
            bridge::append_u32(b, static_cast<std::uint32_t>(t.stream.size()));
            stack.push_back({&t.stream, 0});
            break;
        }
    }
    return in;
}

// ---------------------------------------------------------------------------------------------
// Output buffers, read as bridge.rs reads them and held to what it needs: span ids from the
// input's table, identifiers that `Ident::new` accepts, punctuation that `Punct::new` accepts,
// literals that lex as one literal, UTF-8 text, nothing after the last tree.

inline bool valid_utf8(std::string_view s) { return syntax::utf8_valid(s); }

// The texts the input carried: an output identifier or literal equal to one of them is what the
// compiler handed us, and so acceptable to it. Made ones are checked on their own.
struct InputTexts {
    std::set<std::string> idents;
    std::set<std::string> literals;
};

inline void collect_texts(const TokenStream& ts, InputTexts& out) {
    std::vector<const TokenStream*> todo{&ts};
    while (!todo.empty()) {
        const TokenStream* s = todo.back();
        todo.pop_back();
        for (const TokenTree& t : *s) {
            if (t.is_ident()) out.idents.insert(t.text);
            if (t.is_literal()) out.literals.insert(t.text);
            if (t.is_group()) todo.push_back(&t.stream);
        }
    }
}

// An identifier the derive made: ASCII, as bridge.rs accepts it for `Ident::new(_raw)`.
inline bool made_ident_ok(std::string_view text) {
    return syntax::is_ascii(text) && syntax::is_valid_ident(text);
}

// A literal the derive made: exactly one literal token when lexed, as `Literal::from_str` wants
// (a leading minus allowed).
inline bool made_literal_ok(const std::string& text) {
    if (!valid_utf8(text)) return false;
    syntax::SourceMap map;
    auto r = syntax::lex(text, map);
    if (!r) return false;
    const TokenStream& ts = *r;
    if (ts.size() == 1) return ts[0].is_literal() && ts[0].text == text;
    return ts.size() == 2 && ts[0].is_punct('-') && ts[1].is_literal() && "-" + ts[1].text == text;
}

// Gives every token of `ts` the call site's span, as `TokenStream::from_str` does.
inline void at_call_site(TokenStream& ts) {
    std::vector<TokenStream*> todo{&ts};
    while (!todo.empty()) {
        TokenStream* s = todo.back();
        todo.pop_back();
        for (TokenTree& t : *s) {
            t.span = t.open = t.close = SpanId{};
            if (t.is_group()) todo.push_back(&t.stream);
        }
    }
}

// The runs of an output's text, as bridge.rs reads them: each parenthesised group's contents.
inline std::string output_runs(const std::string& text, std::vector<TokenStream>& runs) {
    if (text.empty()) return {};
    if (!valid_utf8(text)) return "output: run text that is not UTF-8";
    syntax::SourceMap map;
    auto lexed = syntax::lex(text, map);
    if (!lexed) return "output: run text that does not lex: " + lexed.error().message;
    for (TokenTree& t : *lexed) {
        if (!t.is_group(Delim::Paren)) return "output: run text that is not a list of groups";
        at_call_site(t.stream);
        runs.push_back(std::move(t.stream));
    }
    return {};
}

// Decodes an output buffer into `out`; an empty answer when it is well formed.
inline std::string decode_output(const std::uint8_t* data, std::size_t len, std::uint32_t span_count,
                                 const InputTexts& texts, TokenStream& out) {
    std::size_t pos = 0;
    auto u8 = [&](std::uint8_t& v) {
        if (pos >= len) return false;
        v = data[pos++];
        return true;
    };
    auto u32 = [&](std::uint32_t& v) {
        if (pos > len || len - pos < bridge::kU32) return false;
        v = bridge::load_u32(data + pos);
        pos += bridge::kU32;
        return true;
    };
    auto span = [&](SpanId& s) {
        std::uint32_t id = 0;
        // id 0, the call site, heads the Rust side's table whatever the count says; a name's
        // resolution (one bit of two) rides on the location's id
        if (!u32(id)) return false;
        const std::uint32_t at = id & syntax::kSpanLocation, resolution = id & ~syntax::kSpanLocation;
        if (at >= span_count && at != bridge::kCallSiteSpan) return false;
        if (resolution != 0 && resolution != syntax::kCallSiteResolution &&
            resolution != syntax::kMixedSiteResolution)
            return false;
        s = SpanId{id};
        return true;
    };
    auto text = [&](auto& s) {
        std::uint32_t n = 0;
        if (!u32(n) || len - pos < n) return false;
        s.assign(reinterpret_cast<const char*>(data + pos), n);
        pos += n;
        return true;
    };
    struct Open {
        TokenStream tokens;
        std::uint32_t left;
        Delim delim;
        SpanId span;
    };
    std::string run_text;
    if (!text(run_text)) return "output: no run text";
    std::vector<TokenStream> runs;
    std::vector<bool> used;
    if (std::string why = output_runs(run_text, runs); !why.empty()) return why;
    used.assign(runs.size(), false);
    std::uint32_t count = 0;
    if (!u32(count)) return "output: no count";
    std::vector<Open> stack;
    stack.push_back(Open{{}, count, Delim::None, {}});
    for (;;) {
        Open& top = stack.back();
        if (top.left == 0) {
            Open done = std::move(stack.back());
            stack.pop_back();
            if (stack.empty()) {
                if (pos != len) return "output: bytes after the last tree";
                for (bool u : used)
                    if (!u) return "output: a run never used";
                out = std::move(done.tokens);
                return {};
            }
            stack.back().tokens.push_back(syntax::make_group(done.delim, std::move(done.tokens), done.span));
            continue;
        }
        --top.left;
        std::uint8_t tag = 0;
        if (!u8(tag)) return "output: truncated";
        TokenTree t;
        switch (static_cast<bridge::Tag>(tag)) {
        case bridge::Tag::Ident:
            t.kind = TokenKind::Ident;
            if (!span(t.span) || !text(t.text)) return "output: bad identifier record";
            if (!texts.idents.count(t.text) && !made_ident_ok(t.text))
                return "output: identifier `" + t.text + "` that the compiler would reject";
            break;
        case bridge::Tag::Punct: {
            t.kind = TokenKind::Punct;
            std::uint8_t ch = 0, joint = 0;
            if (!span(t.span) || !u8(ch) || !u8(joint)) return "output: bad punctuation record";
            if (!syntax::is_punct_char(static_cast<char>(ch))) return "output: punctuation that is not one";
            t.ch = static_cast<char>(ch);
            t.spacing = joint == 1 ? Spacing::Joint : Spacing::Alone;
            break;
        }
        case bridge::Tag::Literal:
            t.kind = TokenKind::Literal;
            if (!span(t.span) || !text(t.text)) return "output: bad literal record";
            if (!texts.literals.count(t.text) && !made_literal_ok(t.text))
                return "output: literal `" + t.text + "` that does not lex as one";
            break;
        case bridge::Tag::Group: {
            std::uint8_t d = 0;
            SpanId s;
            std::uint32_t n = 0;
            if (!u8(d) || d >= bridge::kDelimCount || !span(s) || !u32(n)) return "output: bad group record";
            if (n > len - pos) return "output: group count past the buffer";
            stack.push_back(Open{{}, n, static_cast<Delim>(d), s});
            continue;
        }
        case bridge::Tag::Run: {
            std::uint32_t index = 0;
            if (!u32(index) || index >= runs.size()) return "output: bad run record";
            if (used[index]) return "output: a run used twice";
            used[index] = true;
            syntax::extend(stack.back().tokens, runs[index]);
            continue;
        }
        default: return "output: unknown tag";
        }
        stack.back().tokens.push_back(std::move(t));
    }
}

// ---------------------------------------------------------------------------------------------
// The shape of an answer: implementations alone, or exactly one compile error first, followed
// by the two fallback implementations when the input is an item and by nothing otherwise.

inline bool is_word(const TokenTree* t, std::string_view w) { return t && t->is_ident() && t->text == w; }

// `::core::compile_error! { "message" }` at ts[i].
inline bool compile_error_at(const TokenStream& ts, std::size_t i) {
    if (i + 8 > ts.size()) return false;
    const TokenTree* t = &ts[i];
    return t[0].is_punct(':') && t[1].is_punct(':') && is_word(&t[2], "core") && t[3].is_punct(':') &&
           t[4].is_punct(':') && is_word(&t[5], "compile_error") && t[6].is_punct('!') &&
           t[7].is_group(Delim::Brace) && t[7].stream.size() == 1 && t[7].stream[0].is_literal() &&
           syntax::lit_kind(t[7].stream[0].text) == syntax::LitKind::Str;
}

struct Impl {
    std::size_t begin, end; // [begin, end) in the output: attributes to the body
};

// Splits ts[from..] into `#[..]* impl ... { body }` items; empty answer when it does.
inline std::string split_impls(const TokenStream& ts, std::size_t from, std::vector<Impl>& out) {
    std::size_t i = from;
    while (i < ts.size()) {
        std::size_t b = i;
        while (i + 1 < ts.size() && ts[i].is_punct('#') && ts[i + 1].is_group(Delim::Bracket)) i += 2;
        if (!is_word(i < ts.size() ? &ts[i] : nullptr, "impl")) return "output: an item that is not an impl";
        // The body is the brace group that ends the output or comes before the next item.
        std::size_t k = i + 1;
        while (k < ts.size() &&
               !(ts[k].is_group(Delim::Brace) && (k + 1 == ts.size() || ts[k + 1].is_punct('#'))))
            ++k;
        if (k == ts.size()) return "output: an impl without a body";
        out.push_back({b, k + 1});
        i = k + 1;
    }
    return {};
}

inline bool mentions(const TokenStream& ts, std::size_t b, std::size_t e, std::string_view word) {
    for (std::size_t i = b; i < e; ++i)
        if (is_word(&ts[i], word)) return true;
    return false;
}

// `item_parses`: whether the input is one struct, enum or union to the parser (false also when
// the input buffer itself is rejected).
inline std::string check_shape(const TokenStream& ts, bool item_parses) {
    bool error = compile_error_at(ts, 0);
    std::vector<Impl> impls;
    std::string why = split_impls(ts, error ? 8 : 0, impls);
    if (!why.empty()) return why;
    if (!error) {
        if (!item_parses) return "output: implementations for an input that is no item";
        // Error first, then Display when there is a format, then one From per #[from] field.
        if (impls.empty()) return "output: nothing";
        if (!mentions(ts, impls[0].begin, impls[0].end - 1, "Error"))
            return "output: the first impl is not Error";
        for (std::size_t k = 1; k < impls.size(); ++k) {
            bool display = mentions(ts, impls[k].begin, impls[k].end - 1, "Display");
            bool from = mentions(ts, impls[k].begin, impls[k].end - 1, "From");
            if (!(k == 1 && display) && !from) return "output: an impl that is neither Display nor From";
        }
        return {};
    }
    if (!item_parses) {
        if (!impls.empty()) return "output: implementations after the error for an input that is no item";
        return {};
    }
    if (impls.size() != 2)
        return "output: a compile error with " + std::to_string(impls.size()) + " implementations";
    const TokenTree& error_body = ts[impls[0].end - 1];
    if (!mentions(ts, impls[0].begin, impls[0].end, "Error") || !error_body.stream.empty())
        return "output: the fallback's Error impl is not empty";
    const TokenTree& display_body = ts[impls[1].end - 1];
    std::string body = syntax::to_string(display_body.stream);
    if (body.find("unreachable") == std::string::npos)
        return "output: the fallback's Display impl is not the stub";
    return {};
}

// ---------------------------------------------------------------------------------------------
// One derive through the C entry point, checked: the answer decodes, has its shape, and is the
// same byte for byte when asked again.

inline std::string call(const std::string& in, std::uint32_t span_count, std::uint32_t flags,
                        std::string& out) {
    std::uint8_t* p = nullptr;
    std::size_t n = 0;
    culprix_derive(reinterpret_cast<const std::uint8_t*>(in.data()), in.size(), span_count, flags, &p, &n);
    if (p == nullptr) return "the entry point answered nothing";
    out.assign(reinterpret_cast<const char*>(p), n);
    culprix_free(p);
    return {};
}

// Whether two streams hold the same trees with the same spans, punctuation's spacing compared
// where it matters (before punctuation, and for the `'` of a lifetime); a group's span is its
// whole one, as an output group carries one.
inline std::string same_tokens(const TokenStream& want, const TokenStream& got) {
    std::vector<std::pair<const TokenStream*, const TokenStream*>> todo{{&want, &got}};
    while (!todo.empty()) {
        auto [a, b] = todo.back();
        todo.pop_back();
        if (a->size() != b->size()) return "output: rebuilt tokens differ from the derived ones (count)";
        for (std::size_t i = 0; i < a->size(); ++i) {
            const TokenTree& x = (*a)[i];
            const TokenTree& y = (*b)[i];
            bool spacing_matters =
                x.is_punct() && (x.ch == '\'' || (i + 1 < a->size() && (*a)[i + 1].is_punct()));
            if (x.kind != y.kind || x.span != y.span || x.text != y.text || x.ch != y.ch ||
                (x.is_group() && x.delim != y.delim) || (spacing_matters && x.spacing != y.spacing))
                return "output: rebuilt tokens differ from the derived ones at `" + syntax::to_string(*a) +
                       "`";
            if (x.is_group()) todo.push_back({&x.stream, &y.stream});
        }
    }
    return {};
}

// The raw output check_derive last got on this thread (the threaded runs compare them).
inline thread_local std::string last_output;

// `answer`, when given, receives the decoded output.
inline std::string check_derive(const std::string& in, std::uint32_t span_count, std::uint32_t flags,
                                TokenStream* answer = nullptr) {
    // What the input is to the core: the decoded trees, and whether they are an item.
    Result<TokenStream> decoded =
        culprix::decode(reinterpret_cast<const std::uint8_t*>(in.data()), in.size(), span_count);
    InputTexts texts;
    bool item = false;
    if (decoded) {
        collect_texts(*decoded, texts);
        item = syntax::parse_item(*decoded).ok();
    }
    std::string first, second;
    std::string why = call(in, span_count, flags, first);
    if (why.empty()) why = call(in, span_count, flags, second);
    if (!why.empty()) return why;
    if (first != second) return "the same input gave two different outputs";
    last_output = first;
    TokenStream out;
    why = decode_output(reinterpret_cast<const std::uint8_t*>(first.data()), first.size(), span_count, texts,
                        out);
    if (!why.empty()) return why;
    // What the Rust side rebuilds is what the core derived, token for token and span for span.
    if (decoded) {
        Options options;
        options.provide = (flags & kFlagProvide) != 0;
        options.core_error = (flags & kFlagCoreError) != 0;
        why = same_tokens(culprix::derive_error(*decoded, options), out);
        if (!why.empty()) return why;
    }
    why = check_shape(out, item);
    if (answer != nullptr) *answer = std::move(out);
    return why;
}

// The flags for an input: two bits of a hash of its bytes, so that every setting is fuzzed and
// an input always gets the same one.
inline std::uint32_t flags_for(const std::uint8_t* data, std::size_t size) {
    std::uint32_t h = 2166136261u;
    for (std::size_t i = 0; i < size; ++i) h = (h ^ data[i]) * 16777619u;
    return (h >> 7) & (kFlagProvide | kFlagCoreError);
}

// ---------------------------------------------------------------------------------------------
// Seeds from the test fixtures: every struct, enum and union found in them (without its derive
// attributes), as source text.

// Item texts of one fixture: a golden file's inputs (between "=== title" and "---"), or the items
// of a Rust source file.
inline std::vector<std::string> fixture_items(const std::filesystem::path& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    std::string text = ss.str();
    std::vector<std::string> sources;
    if (path.extension() == ".txt") {
        std::istringstream lines(text);
        std::string line, cur;
        bool in_input = false;
        while (std::getline(lines, line)) {
            if (line.rfind("===", 0) == 0) {
                in_input = true;
                cur.clear();
            } else if (line == "---" && in_input) {
                sources.push_back(cur);
                in_input = false;
            } else if (in_input) {
                cur += line + "\n";
            }
        }
    } else if (path.extension() == ".rs") {
        sources.push_back(text);
    }
    std::vector<std::string> items;
    for (const std::string& s : sources) {
        syntax::SourceMap map;
        auto r = syntax::lex(s, map);
        if (!r) continue;
        syntax::FindItems every;
        every.every_item = true;
        every.in_blocks = true;
        for (const syntax::FoundItem& item : syntax::find_items(*r, every))
            items.push_back(syntax::to_string(item.tokens));
    }
    return items;
}

// When CULPRIX_FUZZ_SEEDS names a directory, writes the seeds of every fixture given on the
// command line (files or directories, searched for .rs and .txt) there, in the target's input
// format made by `to_input`, and the `extra` inputs, and exits. Called from
// LLVMFuzzerInitialize.
inline void maybe_make_seeds(int argc, char** argv,
                             const std::function<std::string(const std::string&)>& to_input,
                             std::vector<std::string> extra = {}) {
    const char* dir = std::getenv("CULPRIX_FUZZ_SEEDS");
    if (dir == nullptr || *dir == '\0') return;
    namespace fs = std::filesystem;
    fs::create_directories(dir);
    std::vector<fs::path> files;
    for (int i = 1; i < argc; ++i) {
        if (argv[i][0] == '-') continue;
        fs::path p(argv[i]);
        if (fs::is_directory(p)) {
            for (const auto& e : fs::recursive_directory_iterator(p))
                if (e.is_regular_file()) files.push_back(e.path());
        } else if (fs::is_regular_file(p)) {
            files.push_back(p);
        }
    }
    std::sort(files.begin(), files.end());
    std::vector<std::string> items;
    for (const fs::path& p : files)
        for (std::string& s : fixture_items(p)) items.push_back(std::move(s));
    std::vector<std::string> inputs;
    for (const std::string& item : items) inputs.push_back(to_input(item));
    for (std::string& input : extra) inputs.push_back(std::move(input));
    std::set<std::string> seen;
    std::size_t n = 0;
    for (const std::string& input : inputs) {
        if (input.empty() || !seen.insert(input).second) continue;
        std::ofstream(fs::path(dir) / ("seed-" + std::to_string(n++)), std::ios::binary) << input;
    }
    std::fprintf(stderr, "wrote %zu seeds to %s\n", n, dir);
    std::exit(0);
}

} // namespace culprix::fuzz
