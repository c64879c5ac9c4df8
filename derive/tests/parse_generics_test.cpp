// Generic parameters and where-clauses (parse_generics.cpp).

#include "syntax/parse.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "support.hpp"

namespace culprix {
namespace {

using syntax::Cursor;
using syntax::Delim;
using syntax::GenericParamKind;
using test::dump;
using test::ParsedItem;
using test::text_of;

TEST(ParseGenerics, GenericParams) {
    // One list holds the three parameter kinds, with the parts that may be absent (attributes,
    // bounds, defaults) present on some and missing on others.
    ParsedItem p("struct S<#[x] 'a: 'b, T: Clone + 'a = Vec<u8>, const N: usize = { 3 }, U>(T);");
    ASSERT_TRUE(p.item) << p.error();
    const auto& ps = p.item->generics.params;
    ASSERT_EQ(ps.size(), 4u);
    EXPECT_TRUE(p.item->generics.has_type_params());
    EXPECT_EQ(p.item->generics.lt->ch, '<');
    EXPECT_EQ(p.item->generics.gt->ch, '>');
    struct Want {
        GenericParamKind kind;
        const char* name;
        const char* decl;
        const char* def;
        std::size_t attrs;
    };
    // The declaration keeps attributes and bounds but stops before the `=`: `T: Clone + 'a =
    // Vec<u8>` splits into `T: Clone + 'a` and the default `Vec<u8>`. A missing default is an
    // empty range, which prints as "".
    const Want want[] = {
        {GenericParamKind::Lifetime, "'a", "#[x] 'a: 'b", "", 1},
        {GenericParamKind::Type, "T", "T: Clone + 'a", "Vec<u8>", 0},
        {GenericParamKind::Const, "N", "const N: usize", "{ 3 }", 0},
        {GenericParamKind::Type, "U", "U", "", 0},
    };
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(ps[i].kind, want[i].kind) << i;
        EXPECT_EQ(ps[i].name_text, want[i].name) << i;
        // The name is also kept as a token range, because a lifetime is two tokens, the apostrophe
        // and the word.
        EXPECT_EQ(ps[i].name.text(), text_of(want[i].name)) << i;
        EXPECT_EQ(ps[i].decl.text(), text_of(want[i].decl)) << i;
        EXPECT_EQ(ps[i].default_value.text(), text_of(want[i].def)) << i;
        EXPECT_EQ(ps[i].attrs.size(), want[i].attrs) << i;
    }

    // Lifetime and const parameters do not count as type parameters.
    ParsedItem q("struct S<'a, const N: u8>(&'a [u8; N]);");
    ASSERT_TRUE(q.item) << q.error();
    EXPECT_FALSE(q.item->generics.has_type_params());
}

// A macro's `$lt:lifetime` arrives as an invisible group: it stands wherever a lifetime may, and
// is read as the lifetime it holds (through groups wrapped around it by further macros).
TEST(ParseGenerics, LifetimesInInvisibleGroups) {
    // The groups stand as parameter, bound, reference lifetime, generic argument and `for<>`
    // binder, in both the generics and the where-clause.
    ParsedItem p(
        "struct S<$('a), 'b: $('a) + $($('a)), T: $('a)>(&$('a) T, Cow<$('a), T>, for<$('h)> fn(&$('h) u8)) "
        "where $('a): 'b, for<$('h)> &$('h) T: X<$('h)>, T: $('a) + Sized;");
    ASSERT_TRUE(p.item) << p.error();
    const auto& ps = p.item->generics.params;
    ASSERT_EQ(ps.size(), 3u);
    EXPECT_EQ(ps[0].kind, GenericParamKind::Lifetime);
    EXPECT_EQ(ps[0].name_text, "'a");
    EXPECT_EQ(ps[1].name_text, "'b");
    const auto& fields = p.item->fields.list;
    ASSERT_EQ(fields.size(), 3u);
    EXPECT_EQ(dump(fields[0].ty), "&'a T");
    EXPECT_EQ(dump(fields[1].ty), "Cow<'a,T>");
    // Only lifetimes are unwrapped here: a group holding the identifier `T` is refused as a
    // parameter, and the error points at the group's opening parenthesis in column 11, not at `T`
    // in column 12.
    EXPECT_EQ(ParsedItem("struct S<$(T)>(T);").error(),
              "expected lifetime, identifier, or `const` @1:11-1:12");
}

// The parts the reader calls on their own: the where-clause and the generics at the cursor, the
// cursor left after them.
TEST(ParseGenerics, WhereClauseAndParamsAtTheCursor) {
    test::Source s("where T: A + B, 'a: 'b, { }");
    Cursor c(s.tokens);
    auto w = syntax::parse_where_clause(c);
    // The result has two layers: the outer one says whether parsing failed, the inner one whether
    // a where-clause was present.
    ASSERT_TRUE(w && w->has_value());
    // Predicates are counted, not bounds or commas: `T: A + B` is one, and the trailing comma adds
    // none but stays in the text.
    EXPECT_EQ((*w)->count, 2u);
    EXPECT_TRUE((*w)->trailing_comma);
    EXPECT_EQ((*w)->predicates.text(), text_of("T: A + B, 'a: 'b,"));
    EXPECT_EQ((*w)->where_token->text, "where");
    EXPECT_TRUE(c.peek()->is_group(Delim::Brace));

    // Without `where` the call succeeds with an empty optional.
    test::Source none("{ }");
    Cursor n(none.tokens);
    auto nw = syntax::parse_where_clause(n);
    ASSERT_TRUE(nw);
    EXPECT_FALSE(nw->has_value());

    // The `>` after `u8` must close the parameter list and not be drawn into the default.
    test::Source g("<'a, T: Clone = u8> x");
    Cursor gc(g.tokens);
    auto gen = syntax::parse_generics(gc);
    ASSERT_TRUE(gen);
    EXPECT_EQ(gen->params.size(), 2u);
    EXPECT_FALSE(gen->where_clause);
    EXPECT_EQ(gc.peek()->text, "x");
}

} // namespace
} // namespace culprix
