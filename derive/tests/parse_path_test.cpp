// Paths and generic arguments (parse_path.cpp).

#include "syntax/parse.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "support.hpp"

namespace culprix {
namespace {

using syntax::ArgsKind;
using syntax::Cursor;
using syntax::GenericArg;
using syntax::GenericArgKind;
using syntax::Item;
using syntax::TypeKind;
using test::dump_path;
using test::ParsedType;
using test::text_of;

// Ranges matter most here: for each part of a path, which neighbouring tokens belong to it and
// which do not.
TEST(ParsePath, PartsOfPathsAndArguments) {
    ParsedType q("<Vec<T> as a::Tr<u8>>::B");
    ASSERT_TRUE(q.ty) << q.error;
    ASSERT_TRUE(q.ty->qself);
    EXPECT_EQ(q.ty->qself->tokens.text(), text_of("Vec<T>"));
    // The path's range is contiguous from `a` to `B`, so it takes in the second `>`, the one that
    // closes the qualified part. Printed alone, it is not a balanced path.
    EXPECT_EQ(q.ty->path.tokens.text(), text_of("a::Tr<u8>>::B"));
    EXPECT_FALSE(q.ty->path.single_ident());

    ParsedType f("Vec::<u8>");
    ASSERT_TRUE(f.ty);
    // The `::` before the `<` counts as part of the arguments.
    EXPECT_EQ(f.ty->path.segments[0].args.tokens.text(), text_of("::<u8>"));

    ParsedType g("Box<dyn Fn(u8, u16) -> u32>");
    ASSERT_TRUE(g.ty);
    const GenericArg& arg = g.ty->path.segments[0].args.args[0];
    EXPECT_EQ(arg.kind, GenericArgKind::Type);
    // Neither the comma in the parentheses nor the `>` of `->` may end the argument of `Box`.
    EXPECT_EQ(arg.tokens.text(), text_of("dyn Fn(u8, u16) -> u32"));
    EXPECT_EQ(arg.ty->kind, TypeKind::TraitObject);

    ParsedType h("Fn(u8, u16) -> u32");
    ASSERT_TRUE(h.ty);
    const syntax::GenericArgs& pa = h.ty->path.segments[0].args;
    EXPECT_EQ(pa.kind, ArgsKind::Paren);
    // The range includes the return type, while `args` holds just the two inputs.
    EXPECT_EQ(pa.tokens.text(), text_of("(u8, u16) -> u32"));
    ASSERT_EQ(pa.args.size(), 2u);
    EXPECT_EQ(pa.args[1].tokens.text(), "u16");

    // Three forms that begin with a name: a type binding, a constant and a bound. `N = 3` becomes
    // a constant because its value is not a type.
    ParsedType b("X<Item<'a> = Vec<T>, N = 3, Item: Clone>");
    ASSERT_TRUE(b.ty);
    const auto& args = b.ty->path.segments[0].args.args;
    ASSERT_EQ(args.size(), 3u);
    EXPECT_EQ(args[0].ident->text, "Item");
    EXPECT_EQ(args[0].ty->tokens.text(), text_of("Vec<T>"));
    EXPECT_EQ(args[0].tokens.text(), text_of("Item<'a> = Vec<T>"));
    EXPECT_EQ(args[1].kind, GenericArgKind::AssocConst);
    EXPECT_EQ(args[1].ident->text, "N");
    EXPECT_EQ(args[2].kind, GenericArgKind::Constraint);
    EXPECT_EQ(args[2].tokens.text(), text_of("Item: Clone"));

    ParsedType one("T");
    ASSERT_TRUE(one.ty);
    ASSERT_TRUE(one.ty->path.single_ident());
    EXPECT_EQ(one.ty->path.single_ident()->text, "T");
    // A leading `::`, arguments, a second segment or even empty parentheses each rule out a single
    // identifier.
    for (const char* src : {"::T", "T<u8>", "a::T", "T()"}) {
        ParsedType p(src);
        ASSERT_TRUE(p.ty) << src;
        EXPECT_FALSE(p.ty->path.single_ident()) << src;
    }

    ParsedType peeled("$($(&'a u8))");
    ASSERT_TRUE(peeled.ty);
    EXPECT_EQ(peeled.ty->kind, TypeKind::Group);
    EXPECT_EQ(peeled.ty->peel().kind, TypeKind::Reference);
    // Stored without the apostrophe, unlike a generic parameter's `name_text`, which would be
    // `'a`.
    EXPECT_EQ(peeled.ty->peel().lifetime, "a");
    // Comparing addresses shows that `peel` returns the node inside the tree and not a copy. Two
    // groups mean two steps through `elems[0]`.
    EXPECT_EQ(&peeled.ty->elems[0].elems[0], &peeled.ty->peel());
}

TEST(ParsePath, AngleArgsAtTheCursor) {
    test::Source s("<u8, 'a, N = 3>()");
    Cursor c(s.tokens);
    auto r = syntax::parse_angle_args(c);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->args.size(), 3u);
    EXPECT_EQ(r->tokens.text(), text_of("<u8, 'a, N = 3>"));
    EXPECT_EQ(syntax::to_string(c.pos(), c.end()), "()");

    // The cursor must already stand on the `<`; the function does not search for it.
    test::Source bad("u8>");
    Cursor d(bad.tokens);
    EXPECT_EQ(syntax::parse_angle_args(d).error().message, "expected `<`");
}

// A type path at the cursor, also from an invisible group (a macro's `$p:path`).
TEST(ParsePath, TypePathAtTheCursor) {
    test::Source p("$(a::B<u8>) x");
    test::make_invisible_groups(p.tokens);
    Cursor pc(p.tokens);
    auto path = syntax::parse_type_path(pc);
    ASSERT_TRUE(path);
    EXPECT_EQ(dump_path(*path), "a::B<u8>");
    // The cursor moves past the whole group, although the path's tokens lie inside it.
    EXPECT_EQ(pc.peek()->text, "x");
}

} // namespace
} // namespace culprix
