// The quote builder: what a template spells, splices copied and moved, and templates that reuse
// one buffer (each thread keeps templates parsed by address, so the text must still decide).

#include <gtest/gtest.h>

#include <string>

#include "syntax/quote.hpp"
#include "syntax/std_strings.hpp"

namespace culprix {
namespace {

using syntax::Quote;
using syntax::SpanId;
using syntax::TokenStream;

TokenStream spell(std::string_view tmpl, SpanId span = syntax::call_site) {
    TokenStream out;
    Quote(out, span)(tmpl);
    return out;
}

TEST(Quote, TemplateSyntax) {
    struct Case {
        const char* tmpl;
        const char* printed;
    };
    const Case cases[] = {
        {"impl ::core::fmt::Display for X {}", "impl :: core :: fmt :: Display for X {}"},
        {"fn f<'a>(x: &'a u8) -> u8 { 0 }", "fn f < 'a > (x : & 'a u8) -> u8 {0}"},
        {"a => [b, c] (d)", "a => [b , c] (d)"},
        {"x\ty\nz", "x y z"},
    };
    for (const Case& c : cases) EXPECT_EQ(syntax::to_string(spell(c.tmpl)), c.printed) << c.tmpl;
}

// A malformed template is the core's mistake: a broken check (an abort here; the bridge's
// internal-error compile error in the build users get), never tokens silently left out.
TEST(QuoteDeathTest, MalformedTemplatesAreCheckedFailures) {
    const TokenStream arg{syntax::make_ident("a")};
    struct Case {
        const char* tmpl;
        const char* why;
    };
    const Case cases[] = {
        {"x ( y", "a group left open"},    {"x ) y", "closes no open group"},
        {"( x ]", "closes no open group"}, {"x \" y", "a character templates do not spell"},
        {"x $a", "before a non-digit"},    {"x $", "before a non-digit"},
        {"x $$0", "before a non-digit"},   {"x ' y", "a lifetime without a name"},
        {"$0 $1", "without an argument"},  {"$1 $0", "out of the order they first appear"},
    };
    for (const Case& c : cases) {
        EXPECT_DEATH(
            {
                TokenStream out;
                Quote{out}(c.tmpl, {&arg});
            },
            c.why)
            << c.tmpl;
    }
}

TEST(Quote, SpelledTokensCarryTheBuildersSpanAndSplicesKeepTheirs) {
    const TokenStream arg{syntax::make_ident("inner", SpanId{7})};
    TokenStream out;
    Quote(out, SpanId{3})("a ($0)", {&arg});
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].span, SpanId{3});
    EXPECT_EQ(out[1].span, SpanId{3});
    EXPECT_EQ(out[1].open, SpanId{3});
    ASSERT_EQ(out[1].stream.size(), 1u);
    EXPECT_EQ(out[1].stream[0].span, SpanId{7});
}

TEST(Quote, MovedArgumentIsCopiedUntilItsLastUse) {
    TokenStream arg = spell("x :: y");
    TokenStream other = spell("z");
    TokenStream out;
    Quote{out}("$0 + { $0 } - $1 $0", {std::move(arg), &other});
    EXPECT_EQ(syntax::to_string(out), "x :: y + {x :: y} - z x :: y");
    EXPECT_EQ(syntax::to_string(other), "z"); // passed by pointer: untouched
}

TEST(Quote, OneBufferHoldingDifferentTemplates) {
    // The same address and length, different text: each call reads the text it is given.
    std::string buf = "a b";
    EXPECT_EQ(syntax::to_string(spell(buf)), "a b");
    buf[2] = 'c';
    EXPECT_EQ(syntax::to_string(spell(buf)), "a c");
    buf = "(x)";
    EXPECT_EQ(syntax::to_string(spell(buf)), "(x)");
    // Many templates in turn, more than the parsed forms a thread keeps, then the first again.
    for (int i = 0; i < 300; ++i) {
        std::string t = "w" + std::to_string(i);
        EXPECT_EQ(syntax::to_string(spell(t)), t);
    }
    EXPECT_EQ(syntax::to_string(spell(buf)), "(x)");
}

} // namespace
} // namespace culprix
