// The item parser's items (parse_item.cpp): every item shape rustc accepts, the syntax tree it
// builds with its tokens, its messages and positions, and the words where a name stands.

#include "syntax/parse.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "support.hpp"

namespace culprix {
namespace {

using syntax::Delim;
using syntax::FieldsKind;
using syntax::Item;
using test::ParsedItem;
using test::squash;
using test::summary;
using test::text;
using test::text_of;

// The tree is checked through one printed summary per item, so a row covers names, generics,
// where-clause, fields and variants at once. The summary leaves out the visibility and attributes
// of the item itself, which is why `pub struct S(...)` is expected as `struct S (...)`.
TEST(ParseItem, EveryItemShape) {
    struct Case {
        const char* src;
        // In a summary, `impl<...>` lists the parameters with their bounds and `ty<...>` just
        // their names. `where[...]#1` is the predicate text and its count, and a trailing comma
        // shows both inside the brackets and after the count. `#2` before a field or variant is
        // its number of attributes, and `group(...)` marks a type that came from an invisible
        // group.
        const char* summary;
    };
    // Some rows separate near equals. `struct S where;` keeps an empty clause, `where[]#0`, while
    // `struct S<>;` gives the same summary as `struct S;`. In `T: Tr<u8>= u8` the characters `>=`
    // must be taken apart, the `>` closing the arguments and the `=` starting the default; `>>=`
    // needs the same one level deeper. In field defaults and discriminants, commas inside generic
    // arguments must not end the value, as in `Vec::<u8, A>::new()`.
    const Case cases[] = {
        // structs: unit, named, tuple, where-clauses in each place
        {"struct S;", "struct S"},
        {"struct S {}", "struct S {}"},
        {"struct S { a: u8, pub b: Vec<u8>, }", "struct S {a: u8, pub b: Vec<u8>}"},
        {"pub struct S(pub u8, pub(crate) String, ());", "struct S (pub u8, pub(crate) String, ())"},
        {"struct S<T>(T) where T: Clone;", "struct S impl<T> ty<T> where[T: Clone]#1 (T)"},
        {"struct S<T> where T: Clone;", "struct S impl<T> ty<T> where[T: Clone]#1"},
        {"struct S<T> where T: Clone, { a: T }", "struct S impl<T> ty<T> where[T: Clone,]#1, {a: T}"},
        {"struct S where;", "struct S where[]#0"},
        {"struct S<>;", "struct S"},
        {"struct r#S { r#type: r#u8 }", "struct r#S {r#type: r#u8}"},
        {"struct S { async: u8, dyn: u8 }", "struct S {async: u8, dyn: u8}"},
        // default field values
        {"struct S { a: u8 = 3, b: Vec<u8, A> = Vec::<u8, A>::new(), c: u8 }",
         "struct S {a: u8 = 3, b: Vec<u8,A> = Vec::<u8, A>::new(), c: u8}"},
        // parentheses after pub belong to the type unless they restrict the visibility
        {"struct S(pub (u8, u16), pub (crate::A), pub(self) u8, pub(super) u8, pub(in crate::a) u8);",
         "struct S (pub (u8,u16,), pub paren(crate::A), pub(self) u8, pub(super) u8, pub(in crate::a) u8)"},
        {"crate struct S(crate::A);", "struct S (crate::A)"},
        // generics: every parameter form, defaults dropped, lifetimes first
        {"struct S<'a, T: 'a + ?Sized, const N: usize = 3, U = u8> { a: &'a T }",
         "struct S impl<'a, T: 'a + ?Sized, const N: usize, U> ty<'a, T, N, U> {a: &'a T}"},
        {"struct S<T, 'a: 'b + 'c, 'b, const N: u8>(&'a &'b T);",
         "struct S impl<'a: 'b + 'c, 'b, T, const N: u8> ty<'a, 'b, T, N> (&'a &'b T)"},
        {"struct S<T = Foo<u8>>(T);", "struct S impl<T> ty<T> (T)"},
        {"struct S<T=Foo<u8>>(T);", "struct S impl<T> ty<T> (T)"},
        {"struct S<T: Tr<u8>= u8>(T);", "struct S impl<T: Tr<u8> > ty<T> (T)"},
        {"struct S<T: Tr<Vec<u8>>= u8, U: Tr<Vec<Vec<u8>>>>(T, U);",
         "struct S impl<T: Tr<Vec<u8>>, U: Tr<Vec<Vec<u8>>>> ty<T, U> (T, U)"},
        {"struct S<const N: usize = { 3 }, const M: i8 = -1, const B: bool = true, const C: u8 = D>;",
         "struct S impl<const N: usize, const M: i8, const B: bool, const C: u8> ty<N, M, B, C>"},
        {"struct S<#[may_dangle] T, #[a] 'a>(T);", "struct S impl<#[a] 'a, #[may_dangle] T> ty<'a, T> (T)"},
        {"struct S<T: for<'a> Fn(&'a u8) -> u8 + Send, U: ~const Tr + (Clone) + ::std::fmt::Debug + "
         "(?Sized)>(T, U);",
         "struct S impl<T: for<'a> Fn(&'a u8) -> u8 + Send, U: ~const Tr + (Clone) + ::std::fmt::Debug + "
         "(?Sized)> "
         "ty<T, U> (T, U)"},
        {"struct S<T: Iterator<Item = u8> + Tr<A, N = 3> + X<Item: Clone + 'static>, F: FnOnce() -> !,>(T, "
         "F);",
         "struct S impl<T: Iterator<Item = u8> + Tr<A, N = 3> + X<Item: Clone + 'static>, F: FnOnce() -> !> "
         "ty<T, F> (T, F)"},
        {"struct S<T: const Tr + async Fn() + ?Sized + 'a +>(T);",
         "struct S impl<T: const Tr + async Fn() + ?Sized + 'a +> ty<T> (T)"},
        // where-clauses: every predicate form
        {"struct S<'a, 'b, T> where for<'x> &'x T: Tr, Vec<T>: Clone, <T as Tr>::Assoc: Bound, 'a: 'b + "
         "'static, "
         "T: A + B, T:, [T; 2]: Sized, Self: Sized, { a: T }",
         "struct S impl<'a, 'b, T> ty<'a, 'b, T> where[for<'x> &'x T: Tr, Vec<T>: Clone, <T as Tr>::Assoc: "
         "Bound, "
         "'a: 'b + 'static, T: A + B, T:, [T; 2]: Sized, Self: Sized,]#8, {a: T}"},
        {"struct S<T>(T) where T: Tr<{ N }>, T: Fn(u8) -> u8;",
         "struct S impl<T> ty<T> where[T: Tr<{ N }>, T: Fn(u8) -> u8]#2 (T)"},
        // enums: attributes, visibility, fields, discriminants
        {"enum E {}", "enum E {}"},
        {"enum E { A, B(u8), C { x: u8 }, }", "enum E {A, B(u8), C{x: u8}}"},
        {"enum E<T> where T: X { #[error(\"a\")] #[b] A = 1 << 2, pub B = size_of::<(u8, u16)>(), "
         "C = foo::<u8, u16>(), D = -1, E = X as isize, F = <u8 as Tr<u8, u16>>::N }",
         "enum E impl<T> ty<T> where[T: X]#1 {#2 A = 1 << 2, pub B = size_of::<(u8, u16)>(), "
         "C = foo::<u8, u16>(), D = -1, E = X as isize, F = <u8 as Tr<u8, u16>>::N}"},
        {"enum E { A = if a < b { 1 } else { 2 }, B = { 3 }, C = X as Foo<u8, u16>::N }",
         "enum E {A = if a < b { 1 } else { 2 }, B = { 3 }, C = X as Foo<u8, u16>::N}"},
        {"enum E { A(#[source] io::Error, u8,), B { #[from] #[x] a: u8 } }",
         "enum E {A(#1 io::Error, u8), B{#2 a: u8}}"},
        // unions
        {"union U { a: u8, b: f32 }", "union U {a: u8, b: f32}"},
        {"pub(crate) union U<T: Copy> where T: Clone { a: T }",
         "union U impl<T: Copy> ty<T> where[T: Clone]#1 {a: T}"},
        // outer attributes and the visibilities of an item
        {"#[doc = \"x\"] #[derive(Error)] #[error(\"{0}\")] pub(in crate::a) struct S(#[source] io::Error);",
         "struct S (#1 io::Error)"},
        {"/// doc\n#[a] pub(super) enum E { A }", "enum E {A}"},
        // macro fragments: the item, a visibility, a type
        {"$(struct S { a: u8 })", "struct S {a: u8}"},
        {"$(pub) struct S { $() a: u8, $(pub(crate)) b: $(Vec<u8>) }",
         "struct S {a: u8, pub(crate) b: group(Vec<u8>)}"},
        {"struct S($(u8), $(pub) $(u16));", "struct S (group(u8), pub group(u16))"},
    };
    for (const Case& k : cases) {
        ParsedItem p(k.src);
        // This has to stop the test, since the next line dereferences the item. The message is
        // built only on failure.
        ASSERT_TRUE(p.item) << k.src << ": " << p.error();
        // Both sides pass through `squash`, so the layout of the table's strings need not match
        // the printer's.
        EXPECT_EQ(squash(summary(*p.item)), squash(k.summary)) << k.src;
    }
}

// The nodes keep ranges of the source tokens, and later stages can print or point at them. These
// checks fix where each range begins and ends, which differs between fields and variants.
TEST(ParseItem, NodesKeepTheirTokens) {
    ParsedItem p("#[a] #[b(c)] pub struct S<T> where T: X { #[f] pub a: Vec<T> = Vec::new(), b: u8 }");
    ASSERT_TRUE(p.item) << p.error();
    const Item& it = *p.item;
    // The item's range includes its outer attributes and visibility, so it is as long as the whole
    // input.
    EXPECT_EQ(it.tokens.size(), p.src.tokens.size());
    EXPECT_EQ(it.vis.text(), "pub");
    EXPECT_EQ(it.keyword->text, "struct");
    // The second attribute starts at its `#` in column 6. Its `]` stands in column 12 and ends are
    // exclusive, hence 13 below.
    EXPECT_EQ(p.src.pos(it.attrs[1].first_span()), "1:6");
    EXPECT_EQ(p.src.map.end(it.attrs[1].last_span()).column, 13u); // through "]"
    ASSERT_EQ(it.fields.list.size(), 2u);
    const syntax::Field& a = it.fields.list[0];
    EXPECT_EQ(a.tokens.text(), text_of("#[f] pub a: Vec<T>")); // the default is not part of the field
    EXPECT_EQ(a.default_value.text(), text_of("Vec::new()"));
    EXPECT_EQ(a.ty.tokens.text(), text_of("Vec<T>"));
    // The comma between two fields belongs to neither range.
    EXPECT_EQ(it.fields.list[1].tokens.text(), text_of("b: u8"));
    EXPECT_EQ(it.fields.group->delim, Delim::Brace);

    ParsedItem e("enum E { #[x] A(u8) = 1 + 2, B { c: u8 } }");
    ASSERT_TRUE(e.item) << e.error();
    // Unlike a field's default, a variant's discriminant is inside the variant's range. Code that
    // prints a variant from its tokens therefore prints `= 1 + 2` as well.
    EXPECT_EQ(e.item->variants[0].tokens.text(), text_of("#[x] A(u8) = 1 + 2"));
    EXPECT_EQ(e.item->variants[0].fields.kind, FieldsKind::Unnamed);
    EXPECT_EQ(e.item->variants[1].tokens.text(), text_of("B { c: u8 }"));
    EXPECT_EQ(e.item->variants[1].fields.list[0].ident->text, "c");
}

// Tokens print the same text wherever they stand; only spacing that the tokens carry shows.
TEST(ParseItem, EqualTokensPrintEqualText) {
    ParsedItem a("struct S<'a, T: Clone> where T: Into<u8> { a: &'a Vec<T> }");
    // The same item with other line breaks and without the spaces after the colons.
    ParsedItem b("struct S<\n  'a,\n  T:Clone\n>\nwhere\n  T:Into<u8>\n{\n  a:&'a Vec<T>\n}");
    ASSERT_TRUE(a.item && b.item);
    // Compared without `squash`, so the spacing has to agree too, not just the tokens.
    EXPECT_EQ(summary(*a.item), summary(*b.item));
    EXPECT_EQ(a.item->fields.list[0].ty.tokens.text(), text_of("&'a Vec<T>"));
    EXPECT_EQ(a.item->fields.list[0].ty.tokens.text(), b.item->fields.list[0].ty.tokens.text());
    EXPECT_NE(a.src.pos(a.item->fields.list[0].ty.tokens.first_span()),
              b.src.pos(b.item->fields.list[0].ty.tokens.first_span()));
    EXPECT_EQ(a.item->generics.where_clause->predicates.text(), text_of("T: Into<u8>"));
}

// Message and position are checked together, because a right message at the wrong token would
// mislead the user. Rows that read `parsed` mark input close to an error that must be accepted.
TEST(ParseItem, Errors) {
    struct Case {
        const char* src;
        // Positions are line:column with an exclusive end, so `1:7-1:8` is one character. `@call`
        // appears where the input ends outside any group and no token can be pointed at.
        const char* error; // message @ start-end
    };
    // An error inside a group that has run out points at the closing delimiter: in `struct S { a:
    // }` that is the brace in column 15. An error at a group points at its opening delimiter
    // alone, as with `[u8]` in column 21. The list of expected tokens follows what is still
    // possible: `struct S` may go on with `where`, parentheses, braces or `;`, but after `where T:
    // X` just braces or `;` remain.
    const Case cases[] = {
        {"", "unexpected end of input, expected `struct`, `enum`, or `union` @call"},
        {"fn f() {}", "expected `struct`, `enum`, or `union` @1:1-1:3"},
        {"pub(crate) trait T {}", "expected `struct`, `enum`, or `union` @1:12-1:17"},
        {"struct;", "expected identifier @1:7-1:8"},
        {"struct struct;", "expected identifier, found keyword `struct` @1:8-1:14"},
        {"struct S", "unexpected end of input, expected `where`, parentheses, curly braces, or `;` @call"},
        {"struct S = 1;", "expected `where`, parentheses, curly braces, or `;` @1:10-1:11"},
        {"struct S(u8)", "unexpected end of input, expected `where` or `;` @call"},
        {"struct S(u8) where T: X", "unexpected end of input, expected `;` @call"},
        {"struct S where T: X", "unexpected end of input, expected curly braces or `;` @call"},
        {"struct S where T: X [u8];", "expected curly braces or `;` @1:21-1:22"},
        {"struct S where T: X(u8);", "parsed"}, // X(u8) is a bound with parenthesised arguments,
        {"struct S; x", "unexpected token @1:11-1:12"},
        {"struct S {} {}", "unexpected token @1:13-1:14"},
        {"enum E;", "expected curly braces @1:7-1:8"},
        {"union U(u8);", "expected curly braces @1:8-1:9"},
        {"struct S { a u8 }", "expected `:` @1:14-1:16"},
        {"struct S { a: u8 b: u8 }", "expected `,` @1:18-1:19"},
        {"struct S { a: }", "unexpected end of input, expected type @1:15-1:16"},
        {"struct S(u8 u16);", "expected `,` @1:13-1:16"},
        {"struct S { fn: u8 }", "expected identifier, found keyword `fn` @1:12-1:14"},
        {"enum E { A B }", "expected `,` @1:12-1:13"},
        {"enum E { A = }", "unexpected end of input, expected an expression @1:14-1:15"},
        {"enum E { 1 }", "expected identifier @1:10-1:11"},
        {"struct S<T;", "expected `,` or `>` @1:11-1:12"},
        {"struct S<1>;", "expected lifetime, identifier, or `const` @1:10-1:11"},
        {"struct S<T", "unexpected end of input, expected `,` or `>` @call"},
        {"struct S<const 'a>;", "expected identifier @1:16-1:17"},
        {"struct S<const N>;", "expected `:` @1:17-1:18"},
        {"struct S<T> where T Clone {}", "expected `:` @1:21-1:26"},
        {"struct S { a: Vec<u8 u16> }", "expected `,` or `>` @1:22-1:25"},
        {"struct S { a: *u8 }", "expected `mut` or `const` @1:16-1:18"},
        {"struct S { a: [u8 4] }", "expected `;` @1:19-1:20"},
        {"struct S { a: [u8; 4, 5] }", "unexpected token @1:21-1:22"},
        {"struct S { a: <T as Tr> }", "unexpected end of input, expected `::` @1:25-1:26"},
        {"struct S { a: <T Tr>::A }", "expected `as` or `>` @1:18-1:20"},
        {"struct S { a: m! }",
         "unexpected end of input, expected parentheses, square brackets, or curly braces @1:18-1:19"},
        {"struct S { a: Vec<> }", "parsed"}, // empty argument lists are fine
        {"struct S(pub(in) u8);", "unexpected end of input, expected identifier @1:16-1:17"},
        {"struct S(pub(in a b) u8);", "unexpected token @1:19-1:20"},
        // attributes
        {"#[a b] struct S;", "unexpected token @1:5-1:6"},
        {"#[a(x) y] struct S;", "unexpected token @1:8-1:9"},
        {"#[] struct S;", "unexpected end of input, expected identifier @1:3-1:4"},
        {"#[a =] struct S;", "unexpected end of input, expected an expression @1:6-1:7"},
        {"#[a::] struct S;", "unexpected token @1:4-1:5"},
        {"#[1] struct S;", "expected identifier @1:3-1:4"},
        {"# struct S;", "expected square brackets @1:3-1:9"},
        {"#(a) struct S;", "expected square brackets @1:2-1:3"},
        {"//! inner\nstruct S;", "an inner attribute is not permitted in this context @1:1-1:10"},
        {"struct S { #![a] b: u8 }", "an inner attribute is not permitted in this context @1:12-1:17"},
    };
    for (const Case& k : cases) {
        ParsedItem p(k.src);
        // `error()` gives the text `parsed` on success, so accepted and refused rows share this
        // comparison. It does not stop the loop, and one run reports every row that differs.
        EXPECT_EQ(p.error(), k.error) << k.src;
    }
}

// Every keyword of the word table where a name stands: the parser and the lexer do what the
// table's predicates say (words.hpp), the later editions' keywords accepted as names.
TEST(ParseItem, WordsWhereANameStands) {
    // `_` is put in by hand and goes through the same checks as the table's words.
    std::vector<std::string_view> words{"_"};
    for (const syntax::Word& w : syntax::kWords) words.emplace_back(w.text.data(), w.text.size());
    for (std::string_view w : words) {
        const std::string word(w);
        // A view into `word`, so it is valid only while that string lives, here one pass of the
        // loop.
        const StrView sw(word.data(), word.size());
        // Both sides are booleans: the check is that parser and predicate agree, whichever way the
        // word falls. A change to a predicate therefore needs the same change in what the parser
        // accepts, and the other way round.
        EXPECT_EQ(ParsedItem("struct S { " + word + ": u8 }").error() == "parsed", syntax::may_name_field(sw))
            << word;
        EXPECT_EQ(ParsedItem("struct " + word + ";").error() == "parsed", syntax::is_name(sw)) << word;
        // A type parameter follows the same rule as the item's own name.
        EXPECT_EQ(ParsedItem("struct S<" + word + ">(u8);").error() == "parsed", syntax::is_name(sw)) << word;
        // The `X::` in front puts the word in a later segment, so this says nothing about words
        // that open a path.
        EXPECT_EQ(ParsedItem("struct S(X::" + word + ");").error() == "parsed",
                  syntax::may_be_path_segment(sw))
            << word;
        syntax::SourceMap map;
        // The lexer alone decides about raw identifiers; a word that may not be raw fails here,
        // before any parsing.
        EXPECT_EQ(syntax::lex("r#" + word, map).ok(), syntax::may_be_raw(sw)) << word;
        // A word that may be raw must then also work as a field name, even if its plain form is
        // refused.
        if (syntax::may_be_raw(sw))
            EXPECT_EQ(ParsedItem("struct S { r#" + word + ": u8 }").error(), "parsed");
    }
    // The loop proves agreement but no particular answer, so these two lines fix one word on each
    // side.
    EXPECT_TRUE(syntax::may_name_field("dyn"));
    EXPECT_FALSE(syntax::may_name_field("self"));
}

} // namespace
} // namespace culprix
