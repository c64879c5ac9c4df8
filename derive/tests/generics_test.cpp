// Type parameters in scope (which field types mention one) and the inferred where-clauses.

#include "src/generics.hpp"

#include <gtest/gtest.h>

#include <string>

#include "src/read/attr.hpp"
#include "support.hpp"
#include "syntax/quote.hpp"

namespace culprix {
namespace {

using syntax::TokenStream;

// A parsed item with access to its fields' types.
struct Parsed : test::Parsed {
    using test::Parsed::Parsed;

    // The reference points into this object's item, so a Parsed has to outlive whatever is done
    // with the type.
    const syntax::Type& field_type(std::size_t i = 0) const { return item.fields.list.at(i).ty; }
    // These tokens keep their positions in the item's source, which the span checks below rely on
    // to tell the user's tokens from generated ones.
    TokenStream field_tokens(std::size_t i = 0) const { return field_type(i).tokens.to_tokens(); }
};

// Tokens of text, for the expected side: compared by their printed text.
std::string text_of(std::string_view rust) {
    // Lexing the expected text and printing it through the same printer cancels differences in
    // layout: `Vec < T >` and `Vec<T>` come out alike. Spacing between adjacent punctuation still
    // counts.
    test::Source src(rust);
    return syntax::to_string(src.tokens);
}

// Bound tokens as the expansions build them: call-site.
TokenStream quoted(std::string_view tmpl) {
    TokenStream out;
    syntax::Quote{out}(tmpl);
    return out;
}

// Gives a trait's path as a bound, so Trait::Display becomes `::core::fmt::Display` with call-site
// spans.
TokenStream trait(Trait t) {
    TokenStream out;
    trait_tokens(t, out);
    return out;
}

// The search goes down through the generic arguments of a path, in any of its segments, until it
// meets a parameter standing alone as a one-segment path. `Wrap<T>::Assoc` therefore counts, while
// `T::Item` and `self::T` do not. References, pointers, slices, tuples, function types, trait
// objects and `Item = T` bindings end the search, even inside a path: `Vec<&T>` is false although
// `Vec<T>` is true.
TEST(ParamsInScope, OnlyTypePathsMentionAParameter) {
    const std::pair<const char*, bool> cases[] = {
        {"T", true},
        {"U", true}, // a parameter with a default
        {"Vec<T>", true},
        {"Box<Option<T>>", true},
        {"std::collections::HashMap<K, T>", true},
        {"a::Wrap<u8>::Inner<T>", true},
        {"Vec<Vec<Vec<u8>>>", false},
        {"&T", false},
        {"&'a T", false},
        {"*const T", false},
        {"[T]", false},
        {"[T; 4]", false},
        {"(T,)", false},
        {"(T, u8)", false},
        {"fn(T)", false},
        {"fn() -> T", false},
        {"T::Item", false},
        {"<T as Trait>::Assoc", false},
        {"<T>::Assoc", false},
        {"dyn Trait<T>", false},
        {"Box<dyn Trait<T>>", false},
        {"Vec<&T>", false},
        {"Box<dyn Iterator<Item = T>>", false},
        {"Box<dyn Fn(T) -> T>", false},
        {"Wrap<Item = T>", false},
        {"::T", false},
        {"self::T", false},
        {"Wrap<T>::Assoc", true},
        // Lifetimes and const parameters are not in scope.
        {"Ref<'a>", false},
        {"[u8; N]", false},
        {"Arr<N>", false},
        {"Arr<{ N }>", false},
        // Invisible groups (macro_rules `$t:ty`) are looked through at every level.
        {"$(T)", true},
        {"$($(T))", true},
        {"Vec<$(T)>", true},
        {"$(Vec<T>)", true},
        {"$(&T)", false},
    };
    for (const auto& [ty, expected] : cases) {
        SCOPED_TRACE(ty);
        // The item declares one parameter of each sort, so the lifetime and const cases fail
        // because of their sort and not because the name is unknown. `K` is not declared:
        // `HashMap<K, T>` is true through `T` alone.
        Parsed p(std::string("struct S<'a, T, const N: usize, U = u8> { f: ") + ty + " }");
        ParamsInScope scope(p.item.generics);
        EXPECT_EQ(scope.intersects(p.field_type()), expected);
        // crawl only ever raises the flag, so each case needs a fresh one that starts false.
        bool found = false;
        crawl(scope, p.field_type(), found);
        EXPECT_EQ(found, expected);
    }
}

TEST(ParamsInScope, HoldsTheTypeParametersOnly) {
    // The attribute, the bound, the default and the where-clause must not keep a parameter from
    // being found by its bare name.
    Parsed p("struct S<'a, #[cfg(x)] T: Clone, const N: usize, U = u8> where T: Copy { f: T }");
    ParamsInScope scope(p.item.generics);
    EXPECT_TRUE(scope.contains("T"));
    EXPECT_TRUE(scope.contains("U"));
    EXPECT_FALSE(scope.contains("N"));
    EXPECT_FALSE(scope.contains("a"));
    EXPECT_FALSE(scope.contains("'a"));

    // The flag, once set, stays set.
    Parsed none("struct S<'a, const N: usize> { f: u8 }");
    ParamsInScope empty(none.item.generics);
    // Starting from true with a type that mentions no parameter shows that crawl does not write
    // false. One flag can thus be carried across several types.
    bool found = true;
    crawl(empty, none.field_type(), found);
    EXPECT_TRUE(found);
}

// With nothing inserted, the clause is passed through with its trailing comma as written. A bare
// `where` without predicates gives no tokens at all, just like an absent clause.
TEST(InferredBounds, WithoutInsertionTheItemsOwnWhereClause) {
    const std::pair<const char*, const char*> cases[] = {
        {"struct S<T> where T: Clone { f: T }", "where T: Clone"},
        {"struct S<T> where T: Clone, { f: T }", "where T: Clone,"},
        {"struct S<T> where { f: T }", ""},
        {"struct S<T> { f: T }", ""},
        {"struct S { f: u8 }", ""},
    };
    for (const auto& [item, expected] : cases) {
        SCOPED_TRACE(item);
        Parsed p(item);
        EXPECT_EQ(syntax::to_string(InferredBounds().augment_where_clause(p.item.generics)),
                  text_of(expected));
    }
}

TEST(InferredBounds, OnePredicatePerKeyAfterTheItemsOwn) {
    struct Case {
        const char* item;
        const char* expected;
    };
    // The source field's predicate, then Self's, as the error implementation inserts them.
    const Case cases[] = {
        {"struct S<T> where T: Clone { f: T }", "where T: Clone, T: std::error::Error + 'static, "
                                                "Self: ::core::fmt::Debug + ::core::fmt::Display"},
        // A trailing comma is not doubled; an empty where-clause gets no leading comma.
        {"struct S<T> where T: Clone, { f: T }", "where T: Clone, T: std::error::Error + 'static, "
                                                 "Self: ::core::fmt::Debug + ::core::fmt::Display"},
        {"struct S<T> where T: Clone, T: Copy { f: T }",
         "where T: Clone, T: Copy, T: std::error::Error + 'static, "
         "Self: ::core::fmt::Debug + ::core::fmt::Display"},
        {"struct S<T> where { f: T }",
         "where T: std::error::Error + 'static, Self: ::core::fmt::Debug + ::core::fmt::Display"},
        {"struct S<T> { f: T }",
         "where T: std::error::Error + 'static, Self: ::core::fmt::Debug + ::core::fmt::Display"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        Parsed p(c.item);
        InferredBounds bounds;
        // The field's key goes in first because predicates are printed in the order in which their
        // keys first arrive.
        bounds.insert(p.field_tokens(), quoted("std::error::Error + 'static"));
        // One key used for two inserts: the second adds `+ Display` to the existing `Self`
        // predicate instead of starting another.
        const TokenStream self_key{syntax::make_ident("Self")};
        bounds.insert(self_key, trait(Trait::Debug));
        bounds.insert(self_key, trait(Trait::Display));
        EXPECT_EQ(syntax::to_string(bounds.augment_where_clause(p.item.generics)), text_of(c.expected));
    }
}

TEST(InferredBounds, KeysAndBoundsAreIdentifiedByText) {
    // Fields 0 and 2 are one key written differently; field 1 is another key.
    Parsed p("struct S<T> {\n"
             "    a: Vec<T>,\n"
             "    b: Option<T>,\n"
             "    c: Vec < T >,\n"
             "    d: T,\n"
             "}");
    InferredBounds bounds;
    // Creates the first entry, `Vec<T>: Display`. Field 2 later finds this entry by its text and
    // appends Debug, so `Vec<T>` stays ahead of `Option<T>` even though it was extended after that
    // key arrived.
    bounds.insert(p.field_tokens(0), trait(Trait::Display));
    bounds.insert(p.field_tokens(1), trait(Trait::Debug));
    bounds.insert(p.field_tokens(2), trait(Trait::Debug));
    bounds.insert(p.field_tokens(2), trait(Trait::Display)); // recorded once
    bounds.insert(p.field_tokens(0), trait(Trait::Debug));   // recorded once
    bounds.insert(p.field_tokens(3), trait(Trait::LowerHex));
    TokenStream out = bounds.augment_where_clause(p.item.generics);
    EXPECT_EQ(syntax::to_string(out), text_of("where Vec<T>: ::core::fmt::Display + ::core::fmt::Debug, "
                                              "Option<T>: ::core::fmt::Debug, T: ::core::fmt::LowerHex"));
    // The first insertion's tokens are printed; what the templates add is call-site.
    EXPECT_EQ(test::with_spans(out, p.src),
              "where@call Vec@2:8 <@2:11 T@2:12 >@2:13 :@call :@call :@call core@call :@call "
              ":@call fmt@call :@call :@call Display@call +@call :@call :@call core@call :@call "
              ":@call fmt@call :@call :@call Debug@call ,@call Option@3:8 <@3:14 T@3:15 >@3:16 "
              ":@call :@call :@call core@call :@call :@call fmt@call :@call :@call Debug@call "
              ",@call T@5:8 :@call :@call :@call core@call :@call :@call fmt@call :@call :@call "
              "LowerHex@call");
}

TEST(InferredBounds, ManyKeysKeepTheirFirstInsertionOrder) {
    // Enough keys and bounds per key for the text index to grow several times.
    Parsed p("struct S<T> { a: T }");
    InferredBounds bounds;
    std::string expected = "where";
    for (int i = 0; i < 100; ++i) {
        const std::string key = "Wrap" + std::to_string(i) + "<T>";
        // This source is gone after each round, yet the clause is built after the loops, so the
        // stored bounds must not depend on it.
        test::Source key_src(key);
        bounds.insert(key_src.tokens, trait(Trait::Display));
        bounds.insert(key_src.tokens, trait(Trait::Debug));
        bounds.insert(key_src.tokens, trait(Trait::Display));
        // The space before the colon matters. The key was lexed alone, so its last `>` has no
        // punctuation after it and is not joint; written as `>:` it would lex as joint and print
        // differently.
        expected += (i ? ", " : " ") + key + " : ::core::fmt::Display + ::core::fmt::Debug";
    }
    // Going backwards makes a lookup that moved or re-added a key show up as a changed order.
    for (int i = 99; i >= 0; --i) {
        test::Source again("Wrap" + std::to_string(i) + "<T>");
        bounds.insert(again.tokens, trait(Trait::Debug)); // known key, known bound
    }
    EXPECT_EQ(syntax::to_string(bounds.augment_where_clause(p.item.generics)), text_of(expected));
}

TEST(InferredBounds, TheItemsWhereClauseKeepsItsSpans) {
    Parsed p("struct S<T>\nwhere T: Clone,\n{ f: T }");
    InferredBounds bounds;
    bounds.insert(p.field_tokens(), quoted("Copy"));
    TokenStream out = bounds.augment_where_clause(p.item.generics);
    // Eight tokens are `where T : Clone , T : Copy`. A second separator after the user's comma
    // would make nine, and the assertion also guards the indexing below.
    ASSERT_EQ(out.size(), 8u);
    EXPECT_EQ(p.src.pos(out[0].span), "2:1");  // where
    EXPECT_EQ(p.src.pos(out[1].span), "2:7");  // T
    EXPECT_EQ(p.src.pos(out[4].span), "2:15"); // the user's trailing comma
    EXPECT_EQ(p.src.pos(out[5].span), "3:6");  // the key
    EXPECT_EQ(p.src.pos(out[6].span), "call"); // :
}

} // namespace
} // namespace culprix
