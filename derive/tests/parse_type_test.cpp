// Types (parse_type.cpp): every type form, where a "+" ends one, and the messages.

#include "syntax/parse.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "support.hpp"

namespace culprix {
namespace {

using syntax::Cursor;
using syntax::Item;
using test::dump;
using test::ParsedType;
using test::squash;

// Each source is checked twice: against a short dump of the parsed tree, and against its own token
// text. The second check matters because the dump leaves much out, so a parser that lost part of a
// type could still give the right dump.
TEST(ParseType, EveryTypeForm) {
    struct Case {
        // Rust source of one type; "$(...)" stands for an invisible group, which plain source text
        // cannot write.
        const char* src;
        // The dump keeps the shape and drops detail. Mutability and array lengths vanish, so "&'a
        // mut T" gives "&'a T" and "[T; N]" gives "[T;]". A const argument is marked "#", a
        // qualified path's self type stands in braces, and fn, dyn and impl types shrink to one
        // word. Bounds joined by "+" dump as "dyn" even without the keyword.
        const char* dump;
    };
    const Case cases[] = {
        // paths and their arguments
        {"u8", "u8"},
        {"::std::vec::Vec<u8>", "::std::vec::Vec<u8>"},
        {"Self", "Self"},
        {"self::A", "self::A"},
        {"super::A", "super::A"},
        {"crate::A", "crate::A"},
        {"T::Assoc", "T::Assoc"},
        {"Vec::<u8>", "Vec<u8>"},
        {"a::B<C>::D<'e>", "a::B<C>::D<'e>"},
        {"X<'a, 'static, T, 3, -1, { N + 1 }, true, 'x', N>",
         "X<'a,'static,T,#3,#-1,#{ N + 1 },#true,#'x',N>"},
        {"Iterator<Item = u8>", "Iterator<Item=u8>"},
        {"X<Item<'a> = &'a T, N = 3, M = { 2 }, K = -1, Item: Clone + 'a, Item<'b>: Tr>",
         "X<Item=&'a T,N=#,M=#,K=#,Item:,Item:>"},
        {"Foo<T=Foo<u8>>", "Foo<T=Foo<u8>>"},
        {"Fn(A, B) -> C", "Fn(A,B)->C"},
        {"Fn()", "Fn()"},
        {"FnMut(&u8,) -> Result<(), E>", "FnMut(&u8)->Result<(),E>"},
        {"Option<Option<Option<T>>>", "Option<Option<Option<T>>>"},
        {"Vec<<T as Tr>::A>", "Vec<{T}Tr::A>"},
        // qualified paths
        {"<T as Trait>::Assoc", "{T}Trait::Assoc"},
        {"<T>::Assoc", "{T}Assoc"},
        {"<Vec<T> as ::a::Tr<u8>>::B::C<D>", "{Vec<T>}::a::Tr<u8>::B::C<D>"},
        {"<<A as B>::C as D>::E", "{{A}B::C}D::E"},
        {"<F as Fn(u8)>::Output", "{F}Fn(u8)::Output"},
        {"<[u8]>::Len", "{[u8]}Len"},
        // references, pointers, slices, arrays
        {"&'a mut T", "&'a T"},
        {"&&T", "&&T"},
        {"&'static str", "&'static str"},
        {"&mut dyn Error", "&dyn"},
        {"*const T", "*T"},
        {"*mut [u8]", "*[u8]"},
        {"[T]", "[T]"},
        {"[T; N]", "[T;]"},
        {"[[u8; 2]; 3]", "[[u8;];]"},
        {"[u8; 4 * size_of::<(u16, u32)>()]", "[u8;]"},
        {"[u8; <T as Tr<A, B>>::N]", "[u8;]"},
        {"[u8; { N }]", "[u8;]"},
        // tuples and parentheses
        {"()", "()"},
        {"(T,)", "(T,)"},
        {"(A, B)", "(A,B,)"},
        {"(A, B,)", "(A,B,)"},
        {"(T)", "paren(T)"},
        {"((T))", "paren(paren(T))"},
        {"(dyn A + B)", "paren(dyn)"},
        // the rest
        {"!", "!"},
        {"_", "_"},
        {"fn()", "fn"},
        {"fn(u8, _: &str) -> !", "fn"},
        {"for<'a> unsafe extern \"C\" fn(a: &'a u8, ...) -> u8", "fn"},
        {"unsafe fn(#[attr] x: u8)", "fn"},
        {"extern fn(args: ...)", "fn"},
        {"fn(a::B) -> fn() -> u8", "fn"},
        {"dyn Error + Send + 'static", "dyn"},
        {"dyn for<'a> Fn(&'a u8) -> u8 + Send", "dyn"},
        {"dyn ?Sized + (Tr)", "dyn"},
        {"Box<dyn Error + Send + Sync>", "Box<dyn>"},
        {"Box<Error + Send>", "Box<dyn>"},
        {"Box<for<'a> Fn(&'a u8) + Send>", "Box<dyn>"},
        {"Box<'static + Error>", "Box<dyn>"}, // 2015 edition
        {"fn(&'_ u8) -> Cow<'_, str>", "fn"},
        {"impl Tr<method(..): Send, f(): Send>", "impl"},
        {"Error + 'static", "dyn"},
        {"'a + Send", "dyn"},
        {"(Tr) + Send", "dyn"},
        {"impl Iterator<Item = u8> + 'a", "impl"},
        {"impl use<'a, T> + Sized", "impl"},
        {"impl ~const Tr", "impl"},
        {"m!(a, b)", "m!"},
        {"a::m![x]", "a::m!"},
        {"m! {}", "m!"},
        {"dyn::Foo", "dyn::Foo"}, // a 2015 path through a module named dyn
        // invisible groups wherever a type stands
        {"$(Vec<u8>)", "group(Vec<u8>)"},
        {"Vec<$(u8)>", "Vec<group(u8)>"},
        {"X<$(N), $(1 + 2)>", "X<group(N),#1 + 2>"},
        {"&$($(T))", "&group(group(T))"},
        {"Box<dyn $(Error) + $(Send)>", "Box<dyn>"},
    };
    for (const Case& k : cases) {
        ParsedType p(k.src);
        // Fatal, because the next two checks dereference p.ty; the cases after a failing one do
        // not run.
        ASSERT_TRUE(p.ty) << k.src << ": " << p.error;
        // Both sides go through squash, so the table need not match the dump's spacing.
        EXPECT_EQ(squash(dump(*p.ty)), squash(k.dump)) << k.src;
        // All "fn" cases dump alike; only this tells whether "fn(u8, _: &str) -> !" kept its
        // parameters and return type.
        EXPECT_EQ(p.ty->tokens.text(), syntax::to_string(p.src.tokens)) << k.src;
    }
}

// Calls parse_type on a bare cursor, since ParsedType reports leftover tokens as an error and here
// a leftover is the expected result.
TEST(ParseType, WithoutPlus) {
    // After `as` or `&`, a "+" ends the type.
    for (const char* src : {"u8 + 1", "dyn A + B", "Tr + 'a", "impl A + B"}) {
        test::Source s(src);
        Cursor c(s.tokens);
        auto r = syntax::parse_type(c, false);
        ASSERT_TRUE(r) << src;
        // For "dyn A + B" the cursor must stop with "+ B" still ahead. Had the parser taken
        // everything, the text would be empty and substr(0, 1) would give "", a plain mismatch
        // rather than an exception.
        EXPECT_EQ(syntax::to_string(c.pos(), c.end()).substr(0, 1), "+") << src;
    }
}

TEST(ParseType, Errors) {
    struct Case {
        const char* src;
        // The message, then where it points: "@call" when the input ran out, otherwise line:column
        // from 1 with the end exclusive, so u16 in "(u8 u16)" is 1:5-1:8. "parsed" marks input
        // that must be accepted.
        const char* error;
    };
    const Case cases[] = {
        {"", "unexpected end of input, expected type @call"},
        {",", "expected type @1:1-1:2"},
        {"{ a }", "expected type @1:1-1:2"},
        {"Vec<u8", "unexpected end of input, expected `,` or `>` @call"},
        {"(u8 u16)", "expected `,` @1:5-1:8"},
        {"&", "unexpected end of input, expected type @call"},
        {"Fn(u8) ->", "unexpected end of input, expected type @call"},
        {"for<'a> u8", "parsed"},
        {"for 'a", "expected `<` @1:5-1:6"},
        {"unsafe u8", "expected `fn` @1:8-1:10"},
        {"fn", "unexpected end of input, expected parentheses @call"},
        {"fn(a: u8 b)", "expected `,` @1:10-1:11"},
        {"u8 u16", "unexpected token @1:4-1:7"},
        {"$(u8 u16)", "unexpected token @1:6-1:9"},
        {"a::", "unexpected token @1:2-1:3"},
        {"<T as>::A", "expected identifier @1:6-1:7"},
    };
    for (const Case& k : cases) {
        ParsedType p(k.src);
        // Not fatal, so one wrong message does not hide the others.
        EXPECT_EQ(p.ty ? std::string("parsed") : p.error, k.error) << k.src;
    }
}

} // namespace
} // namespace culprix
