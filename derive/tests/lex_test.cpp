/*
 * Feeds source text to the lexer and compares the token trees, their spans or the reported error
 * with expected text. The table tests go through check_table, which lexes a row's source with
 * test::Source and prints the tree with describe, so that one string shows token kinds, jointness
 * and nesting. Tests of positions print spans with test::with_spans or resolve them through the
 * source map filled during lexing. The error and nesting tests call syntax::lex directly, because
 * they need the failed result, and resolve its range through the map passed to that call.
 */
#include "syntax/lex.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "support.hpp"
#include "syntax/literal.hpp"

namespace culprix {
namespace {

using syntax::Delim;
using syntax::LitKind;
using syntax::SourceMap;
using syntax::TokenStream;
using syntax::TokenTree;

// Token trees with their kinds visible: identifiers as written, punctuation as its character
// followed by `~` when joint, literals in «», groups with their delimiters.
void describe(const TokenStream& ts, std::string& out) {
    for (const TokenTree& t : ts) {
        // One space separates tokens, but none goes at the very start or straight after an opening
        // bracket. The recursion appends to the same string, so looking at its last character is
        // enough to know that a group has just been opened.
        if (!out.empty() && out.back() != '(' && out.back() != '[' && out.back() != '{') out += ' ';
        switch (t.kind) {
        case syntax::TokenKind::Ident: out += t.text; break;
        case syntax::TokenKind::Literal: out += "«" + t.text + "»"; break;
        case syntax::TokenKind::Punct:
            out += t.ch;
            if (t.joint()) out += '~';
            break;
        case syntax::TokenKind::Group:
            out += t.delim == Delim::Paren ? '(' : t.delim == Delim::Bracket ? '[' : '{';
            // The contents go between the two brackets. For `f(x, [1], {})` this gives `f (x ,
            // [«1»] , {})`: the first token in a group follows its bracket directly, and an empty
            // group prints as a bare pair.
            describe(t.stream, out);
            out += t.delim == Delim::Paren ? ')' : t.delim == Delim::Bracket ? ']' : '}';
            break;
        }
    }
}

// Formats an error's range as line:column-line:column. The end is exclusive: the four characters
// of an unterminated `"abc` that starts at column 3 give 1:3-1:7.
std::string range(const SourceMap& map, const syntax::Error& e) {
    auto a = map.start(e.start);
    auto b = map.end(e.end);
    return std::to_string(a.line) + ":" + std::to_string(a.column) + "-" + std::to_string(b.line) + ":" +
           std::to_string(b.column);
}

std::string describe(std::string_view src) {
    test::Source s(src);
    // Must start empty, since the other overload takes text already present as a reason to put a
    // space before the first token.
    std::string out;
    describe(s.tokens, out);
    return out;
}

struct LexCase {
    std::string_view src;
    std::string_view tokens;
};

void check_table(const std::vector<LexCase>& cases) {
    // EXPECT rather than ASSERT lets the later rows run after a mismatch. The source is streamed
    // because the printed tokens alone may not show which row failed.
    for (const auto& c : cases) EXPECT_EQ(describe(c.src), c.tokens) << "source: " << c.src;
}

TEST(Lex, IdentifiersPunctuationAndGroups) {
    // Raw identifiers keep their `r#` in the token text. A lifetime is two tokens, a joint quote
    // followed by an identifier, so `'a` prints as `'~ a`. The last row shows that U+2028 and
    // U+200E count as white space: they separate or end tokens and leave nothing behind.
    check_table({
        {.src = "a _ _x r#type r#a1 über", .tokens = "a _ _x r#type r#a1 über"},
        {.src = "'a 'static '_ 'r#fn", .tokens = "'~ a '~ static '~ _ '~ r#fn"},
        {.src = "f(x, [1], {})", .tokens = "f (x , [«1»] , {})"},
        {.src = "$x # @ ? ~", .tokens = "$ x # @ ? ~"},
        {.src = "", .tokens = ""},
        {.src = "x\u2028y\u200e", .tokens = "x y"},
    });
}

TEST(Lex, PunctuationIsJointOnlyBeforeMorePunctuation) {
    // Jointness needs the next punctuation character to follow immediately: `..=` gives two joint
    // dots and a plain `=`, while a comment between two `+` leaves the first one not joint. A
    // slash that opens no comment is ordinary punctuation, as in `-/=`. The `#` in front of a doc
    // comment stays not joint, although the comment itself turns into tokens that begin with `#`.
    check_table({
        {.src = "a::b", .tokens = "a :~ : b"},
        {.src = "+= -> =>", .tokens = "+~ = -~ > =~ >"},
        {.src = "..=", .tokens = ".~ .~ ="},
        {.src = "&&'a", .tokens = "&~ & '~ a"}, // a lifetime is not punctuation
        {.src = "#[x] !()", .tokens = "# [x] ! ()"},
        {.src = "a!", .tokens = "a !"},
        {.src = "-'x'", .tokens = "- «'x'»"},
        {.src = "+/* c */+", .tokens = "+ +"},
        {.src = "+// c\n+", .tokens = "+ +"},
        {.src = "-/=", .tokens = "-~ /~ ="},
        {.src = "#///d\n", .tokens = "# # [doc = «\"d\"»]"},
        {.src = "x.0", .tokens = "x . «0»"},
    });
}

TEST(Lex, LiteralsKeepTheirSourceText) {
    struct Case {
        std::string_view src;
        LitKind kind;
    };
    // Each source has to come back as one token with its prefix, hashes, escapes, underscores and
    // suffix untouched. In `0xffe` the `e` is a hex digit and no exponent, so the kind is Int,
    // whereas `1f64` is a Float through its suffix alone and `1.` through its final dot.
    const Case cases[] = {
        {"\"a\\\"b\\n\"", LitKind::Str},
        {"\"line \\\n   cont\"", LitKind::Str},
        {"\"multi\nline\"", LitKind::Str},
        {"\"x\"suffix", LitKind::Str},
        {"r\"a\\b\"", LitKind::Str},
        {"r#\"a\"b\"#", LitKind::Str},
        {"r##\"x\"#y\"##", LitKind::Str},
        {"b\"ab\\xff\"", LitKind::ByteStr},
        {"br#\"x\"#", LitKind::ByteStr},
        {"c\"hi \\u{e9}\"", LitKind::CStr},
        {"cr\"x\"", LitKind::CStr},
        {"'x'", LitKind::Char},
        {"'\\n'", LitKind::Char},
        {"'\\''", LitKind::Char},
        {"'\\u{1F600}'", LitKind::Char},
        {"'ü'", LitKind::Char},
        {"'\"'", LitKind::Char},
        {"b'x'", LitKind::Byte},
        {"b'\\xff'", LitKind::Byte},
        {"42", LitKind::Int},
        {"0x2A_u8", LitKind::Int},
        {"0xffe", LitKind::Int},
        {"0o17", LitKind::Int},
        {"0b1010_i128", LitKind::Int},
        {"1_000usize", LitKind::Int},
        {"1.5", LitKind::Float},
        {"1e5", LitKind::Float},
        {"1E+7", LitKind::Float},
        {"1.5e-3", LitKind::Float},
        {"2.0f32", LitKind::Float},
        {"1f64", LitKind::Float},
        {"1.", LitKind::Float},
    };
    for (const auto& c : cases) {
        test::Source s(c.src);
        // Stops here on a wrong count, because the checks below read tokens[0], which does not
        // exist when nothing was lexed.
        ASSERT_EQ(s.tokens.size(), 1u) << c.src;
        EXPECT_TRUE(s.tokens[0].is_literal()) << c.src;
        EXPECT_EQ(s.tokens[0].text, c.src);
        EXPECT_EQ(syntax::lit_kind(s.tokens[0].text), c.kind) << c.src;
    }
}

TEST(Lex, NumbersNextToDots) {
    // A dot joins the number before it only if neither a second dot nor an identifier follows. So
    // `1..2` is a range, `1.foo()` a method call and `1.e5` a field access, but `1. ` is a float.
    // In `x.0.1` the lexer takes `0.1` as one float, so code that wants two tuple indices has to
    // split that token itself.
    check_table({
        {.src = "1..2", .tokens = "«1» .~ . «2»"},
        {.src = "0..=9", .tokens = "«0» .~ .~ = «9»"},
        {.src = "1.foo()", .tokens = "«1» . foo ()"},
        {.src = "1.e5", .tokens = "«1» . e5"},
        {.src = "x.0.1", .tokens = "x . «0.1»"},
        {.src = "x.0.foo", .tokens = "x . «0» . foo"},
        {.src = "1.0.1", .tokens = "«1.0» . «1»"},
        {.src = "x.0.1f32", .tokens = "x . «0.1f32»"},
        {.src = "1. ", .tokens = "«1.»"},
        {.src = "(1.)", .tokens = "(«1.»)"},
    });
}

TEST(Lex, Spans) {
    // The two-byte `é` in the second line tells character columns from byte columns: the literal
    // starts at 2:3 and the following `x` stands at 2:7, which would be 2:8 if bytes were counted.
    test::Source s("fn f(a: u8) {}\n  \"é\" x 'a");
    EXPECT_EQ(test::with_spans(s.tokens, s),
              "fn@1:1 f@1:4 (a@1:6 :@1:7 u8@1:9)@1:5 {}@1:13 \"é\"@2:3 x@2:7 '@2:9 a@2:10");
    auto end = [&](const TokenTree& t) {
        auto p = s.map.end(t.span);
        return std::to_string(p.line) + ":" + std::to_string(p.column);
    };
    ASSERT_EQ(s.tokens.size(), 8u);
    EXPECT_EQ(end(s.tokens[0]), "1:3");
    EXPECT_EQ(end(s.tokens[4]), "2:6"); // just past the closing quote, counted in characters
    EXPECT_EQ(end(s.tokens[6]), "2:10");
    EXPECT_EQ(end(s.tokens[7]), "2:11");

    // A group has three spans: one for each delimiter and one for the whole. The closing
    // parenthesis is at column 11 and one character wide, so both its own span and that of the
    // group end at the exclusive column 12.
    const TokenTree& group = s.tokens[2];
    EXPECT_EQ(s.pos(group.open), "1:5");
    EXPECT_EQ(s.pos(group.close), "1:11");
    EXPECT_EQ(s.map.end(group.close).column, 12u);
    EXPECT_EQ(s.map.end(group.span).column, 12u);
    EXPECT_NE(group.span, group.open);
}

TEST(Lex, MultiLineTokensAndCrLf) {
    // A CRLF counts as a single line break, and inside the string literal it becomes a plain
    // newline in the token text. Positions still follow the source: the string starts at 2:5, its
    // closing quote is at 3:2, and so it ends at the exclusive column 3.
    test::Source s("(a\r\n b) \"x\r\ny\" z");
    EXPECT_EQ(test::with_spans(s.tokens, s), "(a@1:2 b@2:2)@1:1 \"x\ny\"@2:5 z@3:4");
    EXPECT_EQ(s.map.end(s.tokens[0].span).line, 2u);
    EXPECT_EQ(s.map.end(s.tokens[0].span).column, 4u);
    EXPECT_EQ(s.map.end(s.tokens[1].span).column, 3u);
}

TEST(Lex, DocCommentsBecomeAttributes) {
    check_table({
        {.src = "/// text", .tokens = "# [doc = «\" text\"»]"},
        {.src = "//! inner", .tokens = "# ! [doc = «\" inner\"»]"},
        {.src = "/** block */", .tokens = "# [doc = «\" block \"»]"},
        {.src = "/*! in\n two */", .tokens = "# ! [doc = «\" in\\n two \"»]"},
        {.src = "///", .tokens = "# [doc = «\"\"»]"},
        {.src = "/// a \"q\" \\ \t", .tokens = "# [doc = «\" a \\\"q\\\" \\\\ \\t\"»]"},
        {.src = "///x\r\ny", .tokens = "# [doc = «\"x\"»] y"},
        {.src = "//// not\n/***/ /**/ /*** no */ x", .tokens = "x"},
        {.src = "/* outer /* nested */ still */ x", .tokens = "x"},
        {.src = "// plain\nx // trailing", .tokens = "x"},
    });
    test::Source s("x\n  /// d\n");
    // The tokens made from a doc comment have no source text of their own, so each carries the
    // span of the entire comment. It starts at 2:3 and is five characters long, hence the
    // exclusive end column 8 checked below.
    EXPECT_EQ(test::with_spans(s.tokens, s), "x@1:1 #@2:3 [doc@2:3 =@2:3 \" d\"@2:3]@2:3");
    const TokenTree& attr = s.tokens[2];
    EXPECT_EQ(attr.open, s.tokens[1].span);
    EXPECT_EQ(attr.close, s.tokens[1].span);
    EXPECT_EQ(s.map.end(attr.span).column, 8u);
}

TEST(Lex, ShebangAndByteOrderMark) {
    // The shebang line yields no tokens but still counts as a line, which keeps later positions
    // right. A byte order mark takes up no column, and a shebang is still recognised behind it.
    test::Source shebang("#!/usr/bin/env run\nfn");
    EXPECT_EQ(test::with_spans(shebang.tokens, shebang), "fn@2:1");
    test::Source bom("\xEF\xBB\xBFx");
    EXPECT_EQ(test::with_spans(bom.tokens, bom), "x@1:1");
    test::Source both("\xEF\xBB\xBF#! run\nx");
    EXPECT_EQ(test::with_spans(both.tokens, both), "x@2:1");
    check_table({
        {.src = "#![allow(x)]", .tokens = "#~ ! [allow (x)]"},
        {.src = "#! // c\n /* c */ [x]", .tokens = "#~ ! [x]"},
        {.src = "x #!y", .tokens = "x #~ ! y"}, // only the first line can be a shebang
    });
}

TEST(Lex, ErrorsAtTheOffendingPosition) {
    struct Case {
        std::string_view src;
        std::string_view message;
        std::string_view range;
    };
    // The range depends on the kind of error. A bad escape covers the whole literal, so `"\q"`
    // gives 1:1-1:5, an unknown prefix covers just the prefix, and a stray character just itself.
    // With brackets, a mismatch points at the closing one, but an unclosed group at the innermost
    // opening one: `{ (` reports column 3. An invalid UTF-8 byte is shown as one column wide.
    const Case cases[] = {
        {"x \"abc", "unterminated double quote string", "1:3-1:7"},
        {"b\"abc", "unterminated double quote byte string", "1:1-1:6"},
        {"r#\"x\"", "unterminated raw string", "1:1-1:6"},
        {"'\\n", "unterminated character literal", "1:1-1:4"},
        {"' x\ny'", "unterminated character literal", "1:1-1:4"},
        {"b'", "unterminated byte constant", "1:1-1:3"},
        {"a /* x /* y */", "unterminated block comment", "1:3-1:15"},
        {"a \\ b", "unknown start of token: \\", "1:3-1:4"},
        {"\x01", "unknown start of token: \\u{01}", "1:1-1:2"},
        {"(]", "mismatched closing delimiter: `]`", "1:2-1:3"},
        {"x\n  )", "unexpected closing delimiter: `)`", "2:3-2:4"},
        {"{ ( }", "mismatched closing delimiter: `}`", "1:5-1:6"},
        {"{ (", "this file contains an unclosed delimiter", "1:3-1:4"},
        {"\"\\q\"", "unknown character escape", "1:1-1:5"},
        {"\"\\u{110000}\"", "invalid unicode character escape", "1:1-1:13"},
        {"'\\x80'", "out of range hex escape", "1:1-1:7"},
        {"''", "empty character literal", "1:1-1:3"},
        {"'ab'", "character literal may only contain one codepoint", "1:1-1:5"},
        {"'''", "character constant must be escaped", "1:1-1:4"},
        {"b\"é\"", "non-ASCII character in byte literal", "1:1-1:5"},
        {"b'\\u{41}'", "unicode escape in byte string", "1:1-1:10"},
        {"c\"a\\0\"", "null characters in C string literals are not supported", "1:1-1:7"},
        {"f\"x\"", "prefix `f` is unknown", "1:1-1:2"},
        {"x#y", "prefix `x` is unknown", "1:1-1:2"},
        {"r#self", "`self` cannot be a raw identifier", "1:1-1:7"},
        {"r#1", "found invalid character; only `#` is allowed in raw string delimitation", "1:1-1:3"},
        {"0x", "no valid digits found for number", "1:1-1:3"},
        {"0b102", "invalid digit for a base 2 literal", "1:1-1:6"},
        {"1e+", "expected at least one digit in exponent", "1:1-1:4"},
        {"0x1.5", "hexadecimal float literal is not supported", "1:1-1:6"},
        {"'1a", "lifetimes cannot start with a number", "1:1-1:4"},
        {"a\n  \xff", "source is not valid UTF-8", "2:3-2:4"},
        {"\xed\xa0\x80", "source is not valid UTF-8", "1:1-1:2"}, // an encoded surrogate
        {"/// a\rb", "bare CR not allowed in doc-comment", "1:1-1:8"},
    };
    for (const auto& c : cases) {
        SourceMap map;
        // The map has to be usable even when lexing fails, since the spans in the error are
        // resolved through it afterwards.
        auto r = syntax::lex(c.src, map);
        ASSERT_FALSE(r.ok()) << c.src;
        EXPECT_EQ(r.error().message, c.message) << c.src;
        EXPECT_EQ(range(map, r.error()), c.range) << c.src;
    }
}

TEST(Lex, NestingLimit) {
    SourceMap map;
    auto deep = syntax::lex(std::string(100000, '('), map);
    ASSERT_FALSE(deep.ok());
    EXPECT_EQ(deep.error().message, syntax::kNestingMessage);
    // The error points at the first bracket that goes too deep. With all brackets on one line,
    // that is the column just after the kMaxNesting permitted ones.
    EXPECT_EQ(map.start(deep.error().start).column, syntax::kMaxNesting + 1);
    // As deep as the limit allows: built and freed without exhausting the stack.
    auto limit =
        syntax::lex(std::string(syntax::kMaxNesting, '(') + std::string(syntax::kMaxNesting, ')'), map);
    EXPECT_TRUE(limit.ok());

    struct Case {
        std::string_view src;
        std::size_t max_depth;
        std::uint32_t column; // of the error; 0 when the source lexes
    };
    // Depth counts the groups open at one moment and not their total, so `([{x}])[[[]]]` passes
    // with a limit of 3. In `((/// d` the two parentheses use up a limit of 2, and the bracket
    // group of the doc comment at column 3 is one too many.
    const Case cases[] = {
        {"((()))", 3, 0},        {"(((())))", 3, 4},
        {"([{x}])[[[]]]", 3, 0}, {"((/// d\n))", 2, 3}, // a doc comment is a bracket group too
        {"(/// d\n)", 2, 0},
    };
    for (const auto& c : cases) {
        SourceMap m;
        auto r = syntax::lex(c.src, m, c.max_depth);
        ASSERT_EQ(r.ok(), c.column == 0) << c.src;
        if (!r.ok()) {
            EXPECT_EQ(r.error().message, syntax::kNestingMessage);
            EXPECT_EQ(m.start(r.error().start).column, c.column) << c.src;
        }
    }
}

} // namespace
} // namespace culprix
