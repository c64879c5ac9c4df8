// Expressions (parse_expr.cpp): the skipper that finds an expression's end, and expression paths.

#include "syntax/parse.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "support.hpp"

namespace culprix {
namespace {

using syntax::Cursor;
using test::text_of;

// The skipper yields a token range, not a tree. Its difficulty is `<`, which may be a comparison
// or may open generic arguments whose commas belong to the expression.
TEST(SkipExpr, StopsAtTheTopLevelComma) {
    struct Case {
        const char* src;
        const char* expr;
    };
    // In `a < b, c > d` the `<` compares, so the expression ends at `b`. After `::`, after `as`,
    // or where an operand starts, `<` opens arguments or a qualified path, and the commas up to
    // its `>` are skipped: `X as Foo<u8, u16> + 1` runs on to the `1`. Groups count as one token,
    // so commas within them never end anything.
    const Case cases[] = {
        {"1, x", "1"},
        {"1 << 2, x", "1 << 2"},
        {"a < b, c > d", "a < b"},
        {"size_of::<(u8, u16)>(), x", "size_of::<(u8, u16)>()"},
        {"foo::<u8, u16>(), x", "foo::<u8, u16>()"},
        {"a::b::<T, U>::c, x", "a::b::<T, U>::c"},
        {"X as isize, x", "X as isize"},
        {"X as Foo<u8, u16> + 1, x", "X as Foo<u8, u16> + 1"},
        {"<u8 as Tr<A, B>>::N, x", "<u8 as Tr<A, B>>::N"},
        {"1 + <T>::f::<A, B>(), x", "1 + <T>::f::<A, B>()"},
        {"-<Vec<A, B>>::N, x", "-<Vec<A, B>>::N"},
        {"f(a, b) [c, d] {e, f}, x", "f(a, b) [c, d] {e, f}"},
        {"a?, x", "a?"},
        {"x..=y", "x..=y"},
        {"if a < b { 1 } else { 2 }, x", "if a < b { 1 } else { 2 }"},
        {"$(a, b), x", "a, b"},
    };
    for (const Case& k : cases) {
        test::Source s(k.src);
        test::make_invisible_groups(s.tokens);
        Cursor c(s.tokens);
        syntax::TokenRange r;
        auto st = syntax::skip_expr(c, r);
        ASSERT_TRUE(st) << k.src << ": " << st.error().message;
        EXPECT_EQ(r.text(), text_of(k.expr)) << k.src;
        // The comma is left for the caller; with no comma, as in `x..=y`, the cursor ends at the
        // end of input.
        EXPECT_EQ(c.pos(), r.end);
    }

    // An empty expression is an error, worded by whether a token is there to blame: the comma in
    // `, x`, or the end of input.
    for (const char* src : {"", ", x"}) {
        test::Source s(src);
        Cursor c(s.tokens);
        syntax::TokenRange r;
        auto st = syntax::skip_expr(c, r);
        ASSERT_FALSE(st) << src;
        EXPECT_EQ(st.error().message,
                  *src ? "expected an expression" : "unexpected end of input, expected an expression");
    }
}

TEST(ParseExprPath, PathsAndTheirErrors) {
    struct Case {
        const char* src;
        // One column serves both outcomes; the result of the parse decides how it is read.
        const char* rest; // what follows the path, or the error
    };
    // A plain path stops before a dangling `::`, so `a::b::` succeeds and leaves it. After `<T as
    // Tr>` a segment is required, so the same ending is an error there. An invisible group is
    // taken whole, even when it holds `x + y`. `@call` stands for a position when the input ran
    // out outside any group.
    const Case cases[] = {
        {"a", ""},
        {"a.b", ". b"},
        {"::a::b(x)", "(x)"},
        {"Vec::<u8, u16>::new()", "()"},
        {"<T as Tr<A, B>>::f::<C, D>, x", ", x"},
        {"<T>::f + 1", "+ 1"},
        {"self::x", ""},
        {"Self::X", ""},
        {"a::<T>", ""},
        {"$(x + y) + 1", "+ 1"},
        {"a::b::", "::"},
        {", x", "expected identifier @1:1-1:2"},
        {"", "unexpected end of input, expected identifier @call"},
        {"1", "expected identifier @1:1-1:2"},
        {"if", "expected identifier, found keyword `if` @1:1-1:3"},
        {"a::<u8", "unexpected end of input, expected `,` or `>` @call"},
        {"<T as Tr>", "unexpected end of input, expected `::` @call"},
        {"<T as Tr>::", "unexpected end of input, expected identifier @call"},
        {"<>::a", "expected type @1:2-1:3"},
    };
    for (const Case& k : cases) {
        test::Source s(k.src);
        test::make_invisible_groups(s.tokens);
        Cursor c(s.tokens);
        auto st = syntax::parse_expr_path(c);
        std::string got =
            st ? syntax::to_string(c.pos(), c.end()) : st.error().message + " @" + s.range(st.error());
        // Leftover tokens are compared as printed token text, but an error message is compared as
        // written. A row with the wrong outcome still fails, since the two texts differ.
        EXPECT_EQ(got, st ? text_of(k.rest) : k.rest) << k.src;
    }
}

} // namespace
} // namespace culprix
