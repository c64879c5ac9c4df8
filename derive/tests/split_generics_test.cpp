// The generics an implementation repeats (split_generics.cpp): input tokens with their spans.

#include "syntax/parse.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "support.hpp"

namespace culprix {
namespace {

using syntax::TokenStream;
using test::ParsedItem;

// The split generics are input tokens with their spans: the item's own angle brackets, each
// parameter's declaration, the names, the where-clause as written.
TEST(SplitGenerics, KeepInputSpans) {
    ParsedItem p("struct S<T: Clone = u8, 'a> where T: 'a { a: &'a T }");
    ASSERT_TRUE(p.item) << p.error();
    TokenStream ig, tg, wc;
    syntax::impl_generics_tokens(p.item->generics, ig);
    syntax::type_generics_tokens(p.item->generics, tg);
    syntax::where_clause_tokens(p.item->generics, wc);
    EXPECT_EQ(test::with_spans(ig, p.src), "<@1:9 '@1:25 a@1:26 ,@call T@1:10 :@1:11 Clone@1:13 >@1:27");
    EXPECT_EQ(test::with_spans(tg, p.src), "<@1:9 '@1:25 a@1:26 ,@call T@1:10 >@1:27");
    EXPECT_EQ(test::with_spans(wc, p.src), "where@1:29 T@1:35 :@1:36 '@1:38 a@1:39");

    // No parameters: nothing at all, also for "<>"; no predicates: no where-clause.
    for (const char* src : {"struct S where { a: u8 }", "struct S<> { a: u8 }", "struct S;"}) {
        ParsedItem q(src);
        ASSERT_TRUE(q.item) << q.error();
        TokenStream a, b, c;
        syntax::impl_generics_tokens(q.item->generics, a);
        syntax::type_generics_tokens(q.item->generics, b);
        syntax::where_clause_tokens(q.item->generics, c);
        EXPECT_TRUE(a.empty() && b.empty() && c.empty()) << src;
    }
}

} // namespace
} // namespace culprix
