/*
 * Works on the text of single literals, without lexing a source: it checks how they are
 * classified, split into value or digits and suffix, and written. The parse functions give an
 * empty optional for text they do not accept, while quoted_lit_error gives a message, or null when
 * it has nothing to report. What the writing functions produce is parsed again and compared with
 * the value that went in, so a change to escaping on one side has to be matched on the other.
 */
#include "support.hpp"
#include "syntax/literal.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

namespace culprix {
namespace {

using namespace std::string_view_literals;
using syntax::LitKind;

TEST(Literal, Kind) {
    struct Case {
        std::string_view text;
        LitKind kind;
    };
    // The kind follows from the shape of the text, without a full check. `0x1f32` is an Int
    // because `f32` reads as hex digits there, and `1foo` is one despite its odd suffix. A minus
    // sign is accepted in front of a number but is no literal alone. Letters that could be a
    // prefix, such as `r` or `bx`, are Other unless a quote follows.
    const Case cases[] = {
        {"\"s\"", LitKind::Str},      {"r#\"s\"#", LitKind::Str},    {"\"s\"x", LitKind::Str},
        {"b\"x\"", LitKind::ByteStr}, {"br\"x\"", LitKind::ByteStr}, {"c\"x\"", LitKind::CStr},
        {"cr#\"x\"#", LitKind::CStr}, {"'x'", LitKind::Char},        {"b'x'", LitKind::Byte},
        {"1", LitKind::Int},          {"1u8", LitKind::Int},         {"0x1f32", LitKind::Int},
        {"0b1e", LitKind::Int},       {"-1", LitKind::Int},          {"1f32", LitKind::Float},
        {"1.0", LitKind::Float},      {"1e3", LitKind::Float},       {"-1.5", LitKind::Float},
        {"1foo", LitKind::Int},       {"true", LitKind::Other},      {"", LitKind::Other},
        {"r", LitKind::Other},        {"bx", LitKind::Other},        {"-", LitKind::Other},
    };
    for (const auto& c : cases) EXPECT_EQ(syntax::lit_kind(c.text), c.kind) << c.text;
}

TEST(Literal, StringValues) {
    struct Case {
        std::string_view text;
        std::string_view value;
        std::string_view suffix = "";
    };
    // The `sv` suffix is needed where the value holds a NUL, since a view made from a plain C
    // string would stop there. A backslash before a newline drops the newline and all white space
    // after it, so the sixth row gives `ab`. Raw strings keep `\n` as two characters.
    const Case cases[] = {
        {"\"plain\"", "plain"},
        {"\"\"", ""},
        {"\"a\\n\\r\\t\\\\\\0\\'\\\"\"", "a\n\r\t\\\0'\""sv},
        {"\"\\x41\\x7F\\x00\"", "A\x7F\0"sv},
        {"\"\\u{1F600}\\u{00_e9}\\u{41}\"", "😀éA"},
        {"\"a\\\n   \t\n b\"", "ab"},
        {"\"é ' \\u{10FFFF}\"", "é ' \U0010FFFF"},
        {"\"x\"suf", "x", "suf"},
        {"\"x\"_", "x", "_"},
        {"r\"a\\n\"", "a\\n"},
        {"r#\"say \"hi\"\"#", "say \"hi\""},
        {"r##\"a\"#b\"##", "a\"#b"},
        {"r\"\"_y", "", "_y"},
    };
    for (const auto& c : cases) {
        auto lit = syntax::parse_str_lit(c.text);
        ASSERT_TRUE(lit.has_value()) << c.text;
        EXPECT_EQ(lit->value, c.value) << c.text;
        EXPECT_EQ(lit->suffix, c.suffix) << c.text;
    }
}

TEST(Literal, MalformedOrOtherStringsAreRejected) {
    const std::string_view cases[] = {
        "\"\\x80\"",
        "\"\\x4\"",
        "\"\\q\"",
        "\"\\u{}\"",
        "\"\\u{_1}\"",
        "\"\\u{D800}\"",
        "\"\\u{1234567}\"",
        "\"\\u{110000}\"",
        "\"\\u12\"",
        "\"\\u{12\"",
        "\"abc",
        "\"a\"b\"",
        "\"x\"1",
        "\"\\\"",
        "\"a\rb\"",
        "r#\"x\"",
        "r#\"x\"##",
        "r\"a\rb\"",
        "b\"x\"",
        "c\"x\"",
        "br\"x\"",
        "'x'",
        "42",
        "",
        "x",
    };
    for (auto text : cases) EXPECT_FALSE(syntax::parse_str_lit(text).has_value()) << text;
}

TEST(Literal, QuotedLiteralErrors) {
    struct Case {
        std::string_view text;
        const char* error; // nullptr: well formed
    };
    // The permitted escapes depend on the kind: `\xff` is fine in byte and C strings, and a
    // backslash before a newline works in strings but not in a character literal. The raw C string
    // needs `sv` so that its NUL is part of the text.
    const Case cases[] = {
        {"b'\\xff'", nullptr},
        {"'\\''", nullptr},
        {"'\"'", nullptr},
        {"\"'\"", nullptr},
        {"b\"\\\n x\"", nullptr},
        {"c\"\\xff\\u{e9}\"", nullptr},
        {"42", nullptr}, // not a quoted literal
        {"'\\\n'", "unknown character escape"},
        {"'\t'", "character constant must be escaped"},
        {"b'é'", "non-ASCII character in byte literal"},
        {"b'ab'", "byte literal may only contain one byte"},
        {"br\"é\"", "non-ASCII character in raw byte string literal"},
        {"cr\"a\0\""sv, "null characters in C string literals are not supported"},
        {"c\"\\u{0}\"", "null characters in C string literals are not supported"},
        {"\"x\"1", "invalid suffix on literal"},
    };
    for (const auto& c : cases) {
        const char* e = syntax::quoted_lit_error(c.text);
        // Null is tested apart from the message comparison. The streamed `e` is evaluated only if
        // the check fails, and then it is not null.
        if (c.error == nullptr)
            EXPECT_EQ(e, nullptr) << c.text << ": " << e;
        else
            EXPECT_STREQ(e, c.error) << c.text;
    }
}

TEST(Literal, IntegerParts) {
    struct Case {
        std::string_view text;
        std::string_view digits;
        unsigned base;
        std::string_view suffix = "";
    };
    // The digits come back without base prefix and underscores, but with leading zeros. In
    // `0xffi64` the suffix begins at `i`, the first character that is no hex digit, while `0xfe`
    // is digits to its end. A float suffix on whole digits, as in `1f64`, still parses here.
    const Case cases[] = {
        {"42", "42", 10},
        {"0", "0", 10},
        {"007", "007", 10},
        {"1_000_u32", "1000", 10, "u32"},
        {"1f64", "1", 10, "f64"},
        {"0x2A_u8", "2A", 16, "u8"},
        {"0xffi64", "ff", 16, "i64"},
        {"0xfe", "fe", 16},
        {"0o17", "17", 8},
        {"0b1010usize", "1010", 2, "usize"},
        {"0b_1", "1", 2},
    };
    for (const auto& c : cases) {
        auto lit = syntax::parse_int_lit(c.text);
        ASSERT_TRUE(lit.has_value()) << c.text;
        EXPECT_EQ(lit->digits, c.digits) << c.text;
        EXPECT_EQ(lit->base, c.base) << c.text;
        EXPECT_EQ(lit->suffix, c.suffix) << c.text;
    }
    const std::string_view rejected[] = {
        "1.5", "1.", "1e5", "1E5", "0x", "0x_", "0xffg", "0b102", "0o8", "abc", "", "-1", "\"1\"", "1u8$",
    };
    for (auto text : rejected) EXPECT_FALSE(syntax::parse_int_lit(text).has_value()) << text;
}

TEST(Literal, IntegerValues) {
    struct Case {
        std::string_view text;
        Opt<std::uint32_t> value;
    };
    // A number too large for 32 bits still parses as a literal; the conversion then reports
    // nullopt instead of wrapping. 4294967295 is the largest value that fits, in decimal as in
    // hex.
    const Case cases[] = {
        {"0", 0u},
        {"007", 7u},
        {"4_294_967_295", 4294967295u},
        {"4294967296", nullopt},
        {"99999999999999999999999", nullopt},
        {"0xffff_ffff", 4294967295u},
        {"0x1_0000_0000", nullopt},
        {"0o17", 15u},
        {"0b101u8", 5u},
    };
    for (const auto& c : cases) {
        auto lit = syntax::parse_int_lit(c.text);
        ASSERT_TRUE(lit.has_value()) << c.text;
        EXPECT_EQ(syntax::int_value_u32(*lit), c.value) << c.text;
    }
    // The parser rejects such digits, so this literal is built by hand to show that the conversion
    // checks them against the base too.
    EXPECT_FALSE(syntax::int_value_u32(syntax::IntLit{"12", 2, ""}).has_value()); // digit outside the base
    for (std::uint32_t v : {0u, 7u, 4294967295u}) {
        auto t = syntax::make_unsuffixed_int(v, syntax::SpanId{3});
        EXPECT_TRUE(t.is_literal());
        EXPECT_EQ(t.span, syntax::SpanId{3});
        auto lit = syntax::parse_int_lit(t.text);
        ASSERT_TRUE(lit.has_value()) << t.text;
        EXPECT_EQ(lit->base, 10u);
        EXPECT_TRUE(lit->suffix.empty());
        EXPECT_EQ(syntax::int_value_u32(*lit), v);
    }
}

TEST(Literal, StringLiteralText) {
    struct Case {
        std::string_view value;
        std::string_view text;
    };
    const Case cases[] = {
        {"plain", "\"plain\""},
        {"", "\"\""},
        {"q\"b\\", "\"q\\\"b\\\\\""},
        {"\n\r\t\0"sv, "\"\\n\\r\\t\\0\""},
        {"\x01\x1f\x7f", "\"\\u{1}\\u{1f}\\u{7f}\""},
        {"\xc2\x85", "\"\\u{85}\""}, // a C1 control character
        {"é😀' {}", "\"é😀' {}\""},
        {"a\xff", "\"a\xEF\xBF\xBD\""}, // a stray byte becomes U+FFFD
    };
    for (const auto& c : cases) EXPECT_EQ(syntax::str_lit_text(c.value), c.text) << c.value;

    auto t = syntax::make_str_lit("a\"b", syntax::SpanId{5});
    EXPECT_TRUE(t.is_literal());
    EXPECT_EQ(t.text, "\"a\\\"b\"");
    EXPECT_EQ(t.span, syntax::SpanId{5});
}

TEST(Literal, StringLiteralTextRoundTrips) {
    std::string every_ascii;
    for (int c = 0; c < 128; ++c) every_ascii += static_cast<char>(c);
    // The values must be valid UTF-8, because a stray byte would come back as U+FFFD and differ.
    // The last one holds U+0080 and U+009F, the two ends of the C1 control range, and U+00A0 just
    // after it.
    const std::string values[] = {
        every_ascii,
        "",
        "\\n is not a newline",
        "\"quoted\"",
        "é😀\u00a0\u2028\U0010FFFF",
        "line\n\tnext\r\n",
        "\xc2\x80\xc2\x9f\xc2\xa0",
    };
    for (const auto& v : values) {
        std::string text = syntax::str_lit_text(v);
        auto lit = syntax::parse_str_lit(text);
        ASSERT_TRUE(lit.has_value()) << text;
        EXPECT_EQ(lit->value, v) << text;
        EXPECT_TRUE(lit->suffix.empty());
        EXPECT_EQ(syntax::quoted_lit_error(text), nullptr) << text;
    }
}

} // namespace
} // namespace culprix
