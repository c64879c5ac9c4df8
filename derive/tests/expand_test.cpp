// Expansion of structs and enums, checked against golden files: each case is an input item
// beside its output, one implementation per line, followed by the input spans that the output
// carries (tokens at the call site are not listed).
//
//   CULPRIX_UPDATE_GOLDEN=1 ./expand_test    rewrites the expected outputs from what is generated
//
// Golden files live in tests/golden/. A case reads:
//
//   === name
//   <the item, any number of lines>
//   ---
//   <one line per implementation>
//     @ <input spans: tokens printed as runs, each with the position of its first token>
//
// In the item, `$( ... )` stands for an invisible group (a macro_rules `$t:ty` fragment).

#include "src/expand/expand.hpp"
#include "src/prop.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support.hpp"

#ifndef CULPRIX_TEST_DATA
#define CULPRIX_TEST_DATA "tests"
#endif

namespace culprix {
namespace {

using syntax::Delim;
using syntax::SpanId;
using syntax::TokenStream;
using syntax::TokenTree;

// ---------------------------------------------------------------------------------------------
// Printing: tokens flattened into pieces (a group gives its open and close delimiters), printed
// with Rust-like spacing. A space is always printed after an alone punctuation character that
// another follows, and never after a joint one, so the text shows the spacing of punctuation.

struct Piece {
    enum Kind { Ident, Literal, Punct, Open, Close } kind;
    std::string text;
    bool joint = false;
    SpanId span;
};

void flatten(const TokenStream& ts, std::vector<Piece>& out) {
    static const char* open[] = {"(", "{", "[", "⟪"};
    static const char* close[] = {")", "}", "]", "⟫"};
    for (const TokenTree& t : ts) {
        switch (t.kind) {
        case syntax::TokenKind::Ident: out.push_back({Piece::Ident, t.text, false, t.span}); break;
        case syntax::TokenKind::Literal: out.push_back({Piece::Literal, t.text, false, t.span}); break;
        case syntax::TokenKind::Punct:
            out.push_back({Piece::Punct, std::string(1, t.ch), t.joint(), t.span});
            break;
        case syntax::TokenKind::Group: {
            auto d = static_cast<std::size_t>(t.delim);
            out.push_back({Piece::Open, open[d], false, t.open});
            flatten(t.stream, out);
            out.push_back({Piece::Close, close[d], false, t.close});
            break;
        }
        }
    }
}

bool is_punct(const Piece& p, char c) { return p.kind == Piece::Punct && p.text[0] == c; }

// Keywords after which a path's leading `::` keeps its space (`impl ::core`, `=> ::core`).
bool path_may_follow_without_space(const Piece& p) {
    if (p.kind != Piece::Ident) return p.kind == Piece::Close;
    return !syntax::is_keyword(p.text) || p.text == "self" || p.text == "Self" || p.text == "super" ||
           p.text == "crate";
}

bool space_between(const std::vector<Piece>& v, std::size_t i) {
    const Piece& a = v[i - 1];
    const Piece& b = v[i];
    // `{ a, b }` and `{}`, but `(a, b)` and `[a]`.
    if (a.kind == Piece::Open) return a.text == "{" && b.kind != Piece::Close;
    if (b.kind == Piece::Close) return b.text == "}";
    if (a.kind == Piece::Punct && a.joint) return false;
    // A lifetime's apostrophe after `<` or `&` lexes apart anyway: `<'a>`, `&'a T`.
    if (is_punct(b, '\'') && (is_punct(a, '<') || is_punct(a, '&'))) return false;
    if (a.kind == Piece::Punct && b.kind == Piece::Punct) return true;
    if (b.kind == Piece::Punct) {
        // Here `a` is no punctuation.
        char c = b.text[0];
        if (c == ',' || c == ';' || c == '.' || c == '?') return false;
        if (c == '!' || c == '<' || c == '>') return a.kind == Piece::Literal;
        if (c == ':') return b.joint && !path_may_follow_without_space(a);
        return true;
    }
    if (a.kind == Piece::Punct) {
        // Here `b` is no punctuation.
        char c = a.text[0];
        bool ends_path_sep = c == ':' && i >= 2 && is_punct(v[i - 2], ':') && v[i - 2].joint;
        if (ends_path_sep || c == '.' || c == '&' || c == '#' || c == '<' || c == '*') return false;
        if (c == '!' || c == '>') return !(b.kind == Piece::Open && b.text != "{");
        return true;
    }
    if (b.kind == Piece::Open && b.text != "{") {
        // `f(x)`, `Some(x)`, `Self(_0)`, but `fn (A)` and `in (x)` as keywords stand.
        return !(a.kind == Piece::Ident && path_may_follow_without_space(a)) && a.kind != Piece::Close;
    }
    return true;
}

std::string render(const std::vector<Piece>& v, std::size_t begin, std::size_t end) {
    std::string out;
    for (std::size_t i = begin; i < end; ++i) {
        if (i > begin && space_between(v, i)) out += ' ';
        out += v[i].text;
    }
    return out;
}

// The runs of pieces that carry input spans: a run continues while the pieces share one span
// or each starts where the previous ended in the source. Names that resolve at the call site or
// the mixed site (located at an input span, or at the call site) show "~call" or "~mixed".
std::string spans_of(const std::vector<Piece>& v, const test::Source& src) {
    std::string out;
    std::size_t i = 0;
    while (i < v.size()) {
        if (v[i].span == syntax::call_site) {
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        while (j < v.size() && v[j].span != syntax::call_site) {
            // A name's resolution starts a run of its own.
            const SpanId prev = v[j - 1].span, next = v[j].span;
            if (syntax::location_of(prev) != prev || syntax::location_of(next) != next) {
                if (prev != next) break;
                ++j;
                continue;
            }
            auto prev_end = src.map.end(prev);
            auto next_start = src.map.start(next);
            bool contiguous = prev_end.line == next_start.line && prev_end.column == next_start.column;
            if (next != prev && !contiguous) break;
            ++j;
        }
        if (!out.empty()) out += " | ";
        out += render(v, i, j) + "@" + src.pos(v[i].span);
        i = j;
    }
    return out;
}

bool starts_impl(const TokenStream& ts, std::size_t i) {
    return ts[i].is_punct('#') && i + 1 < ts.size() && ts[i + 1].is_group(Delim::Bracket) &&
           syntax::to_string(ts[i + 1].stream) == "automatically_derived";
}

// One line per implementation (split before each `#[automatically_derived]`), each
// followed by its input spans.
std::string print_output(const TokenStream& ts, const test::Source& src) {
    std::string out;
    std::size_t begin = 0;
    for (std::size_t i = 0; i <= ts.size(); ++i) {
        if (i != ts.size() && (i == 0 || !starts_impl(ts, i))) continue;
        if (i == begin) continue;
        std::vector<Piece> pieces;
        flatten(TokenStream(ts.begin() + static_cast<std::ptrdiff_t>(begin),
                            ts.begin() + static_cast<std::ptrdiff_t>(i)),
                pieces);
        out += render(pieces, 0, pieces.size()) + "\n";
        std::string spans = spans_of(pieces, src);
        if (!spans.empty()) out += "  @ " + spans + "\n";
        begin = i;
    }
    return out;
}

// The whole derive for one item's text.
std::string expand(const std::string& item_text) {
    test::Source src(item_text);
    test::make_invisible_groups(src.tokens);
    auto item = syntax::parse_item(src.tokens);
    if (!item) return "parse error: " + item.error().message + "\n";
    return print_output(derive(*item), src);
}

// ---------------------------------------------------------------------------------------------
// Golden files

struct Case {
    std::string name;
    std::string input;    // the item, lines joined with "\n"
    std::string expected; // output lines, each ending with "\n"
};

struct GoldenFile {
    std::string header; // everything before the first case, kept as written
    std::vector<Case> cases;
};

GoldenFile read_golden(const std::string& path) {
    std::ifstream in(path);
    EXPECT_TRUE(in.good()) << "cannot read " << path;
    GoldenFile file;
    std::string line;
    Case* current = nullptr;
    bool in_output = false;
    while (std::getline(in, line)) {
        if (line.rfind("=== ", 0) == 0) {
            file.cases.push_back(Case{line.substr(4), "", ""});
            current = &file.cases.back();
            in_output = false;
        } else if (current == nullptr) {
            file.header += line + "\n";
        } else if (!in_output && line == "---") {
            in_output = true;
        } else if (!in_output) {
            if (!current->input.empty()) current->input += "\n";
            current->input += line;
        } else if (!line.empty()) {
            current->expected += line + "\n";
        }
    }
    return file;
}

void write_golden(const std::string& path, const GoldenFile& file) {
    std::ofstream out(path);
    out << file.header;
    for (std::size_t i = 0; i < file.cases.size(); ++i) {
        const Case& c = file.cases[i];
        out << "=== " << c.name << "\n" << c.input << "\n---\n" << c.expected;
        if (i + 1 != file.cases.size()) out << "\n";
    }
}

void check_golden(const char* name) {
    const std::string path = std::string(CULPRIX_TEST_DATA) + "/golden/" + name;
    GoldenFile file = read_golden(path);
    ASSERT_FALSE(file.cases.empty()) << path;
    const char* update = std::getenv("CULPRIX_UPDATE_GOLDEN");
    const bool updating = update != nullptr && std::string(update) == "1";
    for (Case& c : file.cases) {
        SCOPED_TRACE(c.name);
        std::string actual = expand(c.input);
        if (updating) {
            c.expected = actual;
        } else {
            EXPECT_EQ(actual, c.expected) << "in " << path << "\ninput:\n" << c.input;
        }
    }
    if (updating) write_golden(path, file);
}

TEST(ExpandGolden, Structs) { check_golden("struct.txt"); }
TEST(ExpandGolden, Enums) { check_golden("enum.txt"); }
TEST(ExpandGolden, InferredBounds) { check_golden("bounds.txt"); }

// Deeply nested types as the compiler accepts them: walked without running out of stack. (A
// generic type goes into a where-clause, which rustc follows to about 2,944 levels: the derive
// takes no deeper ones.)
TEST(ExpandDepth, DeeplyNestedOptionSource) {
    constexpr int kDepth = syntax::kMaxBoundTypeNesting - 1;
    std::string ty = "T";
    for (int i = 0; i < kDepth; ++i) ty = "Option<" + ty + ">";
    test::Source src("#[error(\"x\")] struct S<T> { #[source] f: " + ty + " }");
    auto item = syntax::parse_item(src.tokens);
    ASSERT_TRUE(item.ok()) << item.error().message;
    std::string out = syntax::to_string(derive(*item));
    // The predicate is on the type with one Option layer removed.
    std::string key = "T";
    for (int i = 0; i < kDepth - 1; ++i) key = "Option<" + key + ">";
    test::Source predicate("where " + key + ": ::core::error::Error + 'static,");
    EXPECT_NE(out.find(syntax::to_string(predicate.tokens)), std::string::npos);
    EXPECT_EQ(out.find("compile_error"), std::string::npos);
}

// ---------------------------------------------------------------------------------------------
// The two worked examples, token for token (spacing of punctuation included) against text.

std::vector<std::string> implementations(const std::string& item_text, const Options& options) {
    test::Source src(item_text);
    auto item = syntax::parse_item(src.tokens);
    EXPECT_TRUE(item.ok());
    std::vector<std::string> out;
    if (!item) return out;
    TokenStream ts = derive(*item, options);
    std::size_t begin = 0;
    for (std::size_t i = 1; i <= ts.size(); ++i) {
        if (i != ts.size() && !starts_impl(ts, i)) continue;
        out.push_back(syntax::to_string(ts.data() + begin, ts.data() + i));
        begin = i;
    }
    return out;
}

std::string lexed(std::string_view text) {
    test::Source src(text);
    return syntax::to_string(src.tokens);
}

// The examples name the error trait `std::error::Error`, as the derive does on compilers without
// `core::error::Error`; with it, the golden files show `::core::error::Error` in the same places.
Options std_error() {
    Options options;
    options.core_error = false;
    return options;
}

TEST(ExpandExamples, StructWithFromField) {
    auto impls = implementations("#[error(\"cannot read\")]\n"
                                 "struct ReadError { #[from] source: io::Error }",
                                 std_error());
    ASSERT_EQ(impls.size(), 3u);
    EXPECT_EQ(impls[0], lexed("#[automatically_derived] impl ::std::error::Error "
                              "for ReadError { fn source(&self) -> ::core::option::Option<&(dyn "
                              "::std::error::Error + 'static)> { use ::culprix::__private::AsDynError as _; "
                              "::core::option::Option::Some(self.source.as_dyn_error()) } }"));
    EXPECT_EQ(impls[1],
              lexed("#[automatically_derived] impl "
                    "::core::fmt::Display for ReadError { #[allow(clippy::used_underscore_binding)] "
                    "fn fmt(&self, __formatter: &mut ::core::fmt::Formatter) -> ::core::fmt::Result "
                    "{ let Self { source } = self; "
                    "__formatter.write_str(\"cannot read\") } }"));
    EXPECT_EQ(impls[2], lexed("#[automatically_derived] impl "
                              "::core::convert::From<io::Error> for ReadError { fn "
                              "from(source: io::Error) -> Self { ReadError { source: source, } } }"));
}

TEST(ExpandExamples, EnumWithUnitAndTransparentVariants) {
    auto impls = implementations("enum E {\n"
                                 "    #[error(\"a\")] A,\n"
                                 "    #[error(transparent)] B(std::io::Error),\n"
                                 "}",
                                 std_error());
    ASSERT_EQ(impls.size(), 2u);
    // The transparent variant forwards `provide` to what it wraps.
    EXPECT_EQ(impls[0],
              lexed("#[automatically_derived] impl ::std::error::Error "
                    "for E { fn source(&self) -> ::core::option::Option<&(dyn ::std::error::Error + "
                    "'static)> { use ::culprix::__private::AsDynError as _; match "
                    "self { E::A {..} => ::core::option::Option::None, E::B {0: transparent} => "
                    "::std::error::Error::source(transparent.as_dyn_error()), } } "
                    "::culprix::__private::provide! { self request { match self { E::A {..} => {} "
                    "E::B {0: transparent} => { use ::culprix::__private::CulprixProvide as _; "
                    "transparent.culprix_provide(request); } } } } }"));
    EXPECT_EQ(impls[1], lexed("#[automatically_derived] impl "
                              "::core::fmt::Display for E { fn fmt(&self, __formatter: &mut "
                              "::core::fmt::Formatter) -> ::core::fmt::Result { "
                              "#[allow(clippy::used_underscore_binding)] match self { E::A {} => "
                              "__formatter.write_str(\"a\"), E::B(_0) => ::core::fmt::Display::fmt(_0, "
                              "__formatter), } } }"));
}

// ---------------------------------------------------------------------------------------------
// Expansion relies on what validation makes true and checks it: a model that validation would
// refuse stops at the check instead of generating code that reads past its fields.

TEST(ExpandChecksDeathTest, ModelThatValidationRefusesStopsAtTheCheck) {
    struct Case {
        const char* src;
        const char* check; // part of the check's message
    };
    const Case cases[] = {
        {"#[error(transparent)] struct S;", "transparent struct has exactly one field"},
        {"#[error(transparent)] struct S(u8, u8);", "transparent struct has exactly one field"},
        {"#[error(transparent)] enum E { A }", "transparent variant has exactly one field"},
        {"enum E { #[error(\"a\")] A, B }", "a variant of a displaying enum has a display record"},
    };
    for (const Case& c : cases) {
        test::Parsed p(c.src);
        ASSERT_TRUE(p.ok) << c.src;
        auto read = Input::from_parsed(p.item);
        ASSERT_TRUE(read.ok()) << c.src;
        Input input = read.take();
        resolve_roles(input); // no validation
        resolve_display(input);
        EXPECT_DEATH(
            {
                if (input.kind == Input::Kind::Struct) {
                    impl_struct(std::move(*input.strukt));
                } else {
                    impl_enum(std::move(*input.enm));
                }
            },
            c.check)
            << c.src;
    }
}

} // namespace
} // namespace culprix
