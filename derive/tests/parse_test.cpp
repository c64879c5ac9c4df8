// The parser's cursor and lookahead (parse.cpp): peeking, the messages they word, the end of a
// group's input, and deep nesting turned into an error, never an overflow.

#include "syntax/parse.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

#include <functional>
#include <string>
#include <string_view>

#include "support.hpp"

namespace culprix {
namespace {

using syntax::Cursor;
using syntax::Delim;
using syntax::TokenStream;

TEST(Cursor, PeeksAndMessages) {
    test::Source s("a : : b - > 'c");
    Cursor c(s.tokens);
    // Peeks take an index in tokens from the cursor, and each punctuation character counts as one.
    // Here `a` is 0, the colons are 1 and 2, and the quote of the lifetime is 6.
    EXPECT_TRUE(c.peek_ident("a"));
    EXPECT_FALSE(c.peek_punct("::", 1)); // ": :" is not joint
    EXPECT_FALSE(c.peek_punct("->", 4));
    test::Source j("a::b 'c ->");
    Cursor d(j.tokens);
    // The same operator without the space. A multi-character operator matches only if its first
    // character is joint, which is the one difference from the spaced source above.
    EXPECT_TRUE(d.peek_punct("::", 1));
    EXPECT_TRUE(d.peek_lifetime(4));
    EXPECT_TRUE(d.peek_punct("->", 6));
    EXPECT_TRUE(c.peek_lifetime(6));
    // Index 5 is the `>`. A lifetime is recognised at its quote and not at a token before it.
    EXPECT_FALSE(c.peek_lifetime(5));
    EXPECT_TRUE(d.eat_ident("a"));
    EXPECT_TRUE(d.eat_punct("::"));
    // Without a match, eat leaves the cursor where it was. The peek below confirms that it still
    // stands on `b`.
    EXPECT_FALSE(d.eat_punct("::"));
    EXPECT_EQ(d.peek()->text, "b");

    // Inside a group, the end of input is the closing delimiter; errors at a group point at its
    // opening delimiter.
    test::Source g("f(x) [ ]");
    Cursor top(g.tokens);
    top.advance(1);
    EXPECT_EQ(g.range(top.error("expected thing")), "1:2-1:3");
    EXPECT_EQ(top.error("expected thing").message, "expected thing");
    // A cursor made by entering a group remembers its closing delimiter, which gives errors at the
    // end a place to point to: `]` is at column 8. It also counts one level of depth more than the
    // cursor it came from.
    Cursor in = top.enter(g.tokens[2]);
    EXPECT_EQ(in.depth(), 1u);
    auto e = in.error("expected thing");
    EXPECT_EQ(e.message, "unexpected end of input, expected thing");
    EXPECT_EQ(g.range(e), "1:8-1:9");
    // Reaching the end succeeds in the empty group, while the outer cursor still has two groups
    // ahead and fails at the first of them.
    EXPECT_TRUE(in.expect_end());
    auto left = top.expect_end();
    ASSERT_FALSE(left);
    EXPECT_EQ(left.error().message, "unexpected token");
    EXPECT_EQ(g.range(left.error()), "1:2-1:3");
}

TEST(Lookahead, WordsWhatItExpected) {
    test::Source s("x [ ]");
    Cursor c(s.tokens);
    // The inside of the empty brackets serves as a cursor that is at its end from the start, with
    // the `]` at 1:5 as its position.
    Cursor end = c.enter(s.tokens[1]);
    auto message = [](const Cursor& at, int n) {
        // A lookahead notes the description given to each peek that fails and builds its message
        // from them. The message therefore lists the alternatives in the order in which the caller
        // tried them.
        syntax::Lookahead la(at);
        if (n > 0) EXPECT_FALSE(la.peek_str_lit("string literal"));
        if (n > 1) EXPECT_FALSE(la.peek_ident("transparent", "`transparent`"));
        if (n > 2) EXPECT_FALSE(la.peek_punct("::", "`::`"));
        // Adds a description without peeking, for an alternative that the caller has tested in
        // another way.
        if (n > 3) la.expect("parentheses");
        return la.error().message;
    };
    EXPECT_EQ(message(c, 0), "unexpected token");
    EXPECT_EQ(message(c, 1), "expected string literal");
    // Two entries are joined by "or" alone, and three or more by commas with a comma before the
    // last "or". At the end of the input the same list follows "unexpected end of input".
    EXPECT_EQ(message(c, 2), "expected string literal or `transparent`");
    EXPECT_EQ(message(c, 3), "expected string literal, `transparent`, or `::`");
    EXPECT_EQ(message(c, 4), "expected string literal, `transparent`, `::`, or parentheses");
    EXPECT_EQ(message(end, 0), "unexpected end of input");
    EXPECT_EQ(message(end, 2), "unexpected end of input, expected string literal or `transparent`");
    syntax::Lookahead la(end);
    la.expect("x");
    EXPECT_EQ(s.range(la.error()), "1:5-1:6");

    test::Source lits("\"a\" r#\"b\"# b\"c\" 1");
    Cursor l(lits.tokens);
    // Plain and raw strings count as string literals; a byte string and a number do not. The
    // general literal peek accepts all four.
    const bool str[] = {true, true, false, false};
    for (bool want : str) {
        syntax::Lookahead la2(l);
        EXPECT_EQ(la2.peek_str_lit("string literal"), want) << l.peek()->text;
        EXPECT_TRUE(la2.peek_literal("literal"));
        l.advance(1);
    }
}

// ---------------------------------------------------------------------------------------------
// Deep nesting

// Runs `f` on a thread with a stack of `bytes` (more under the sanitizers, whose frames are
// several times larger).
void with_stack(std::size_t bytes, const std::function<void()>& f) {
#if defined(__SANITIZE_ADDRESS__) || defined(CULPRIX_SANITIZED)
    bytes *= 8;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    bytes *= 8;
#endif
#endif
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, bytes);
    pthread_t th;
    auto run = [](void* p) -> void* {
        (*static_cast<const std::function<void()>*>(p))();
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&th, &attr, run, const_cast<std::function<void()>*>(&f)), 0);
    pthread_join(th, nullptr);
    pthread_attr_destroy(&attr);
}

using test::repeat;

// `n` nested brackets around u8, built without the lexer (which limits group depth) and taken
// apart without recursion.
struct NestedBrackets {
    TokenStream ts;
    explicit NestedBrackets(std::size_t n) {
        ts.push_back(syntax::make_ident("u8"));
        // Every round moves the stream built so far into a new bracket group, and so the nesting
        // grows from the inside out. No step walks the existing levels, which keeps the
        // construction free of recursion as well.
        for (std::size_t i = 0; i < n; ++i) {
            TokenStream outer;
            outer.push_back(syntax::make_group(Delim::Bracket, std::move(ts)));
            ts = std::move(outer);
        }
    }
    ~NestedBrackets() {
        while (!ts.empty() && ts[0].is_group()) {
            // The inner stream is moved out before `ts` is replaced, because it is owned by the
            // group that the assignment destroys. That group is empty by then, so its destruction
            // does not go deeper. Left to the default destructor, 100000 levels would be freed by
            // nested calls and could exhaust the stack.
            TokenStream inner = std::move(ts[0].stream);
            ts = std::move(inner);
        }
    }
};

// Lexes text with groups nested deeper than the test lexer's default allows.
struct DeepSource {
    syntax::SourceMap map;
    TokenStream tokens;
    explicit DeepSource(const std::string& text) {
        // On failure the tokens stay empty and the test is marked as failed here, with the lexer's
        // message. The parse that follows then only reports a further error.
        auto r = syntax::lex(text, map, 200000);
        if (r)
            tokens = r.take();
        else
            ADD_FAILURE() << r.error().message;
    }
};

// rustc parses 4,096-deep Option<...> and tuples with a proc macro's stack; the parser follows
// them in half that stack, and turns anything past its limit into an error, never an overflow.
TEST(Nesting, DeepTypesParseOrFailCleanly) {
    with_stack(4u << 20, [] {
        struct Case {
            std::string open, close;
        };
        const Case cases[] = {{"Option<", ">"}, {"(", ",)"}, {"&", ""},
                              {"*const ", ""},  {"[", "]"},  {"Box<dyn Fn(", ")>"}};
        for (const Case& k : cases) {
            // One repeat of `Box<dyn Fn(` opens an angle list and a parenthesised list, so it uses
            // up more depth than the other forms and gets a smaller count.
            std::size_t n = k.open == "Box<dyn Fn(" ? 1000 : 4096;
            DeepSource s("struct S(" + repeat(k.open, n) + "u8" + repeat(k.close, n) + ");");
            auto r = syntax::parse_item(s.tokens);
            EXPECT_TRUE(r) << k.open << ": " << (r ? "" : r.error().message);
        }
    });
    with_stack(8u << 20, [] {
        // None of these forms makes a group, so the lexer's depth limit does not stop them and the
        // parser has to count the levels itself. `&&` is listed separately because it stands for
        // two references.
        for (const char* open : {"Option<", "&", "&&", "*mut "}) {
            std::size_t n = 100000;
            std::string close = std::string_view(open) == "Option<" ? ">" : "";
            test::Source s("struct S { a: " + repeat(open, n) + "u8" + repeat(close, n) + " }");
            auto r = syntax::parse_item(s.tokens);
            ASSERT_FALSE(r) << open;
            // The message must be that of the depth limit. Any other error would mean that the
            // parser had given up for a different reason.
            EXPECT_EQ(r.error().message, syntax::kNestingMessage) << open;
        }
        // Just past the limit.
        test::Source s("struct S(" + repeat("&", syntax::kMaxNesting) + "u8);");
        EXPECT_FALSE(syntax::parse_item(s.tokens));
        // The ten levels to spare leave room for what encloses the references, such as the field
        // list. The exact number that the surroundings use is not fixed by this test.
        test::Source ok("struct S(" + repeat("&", syntax::kMaxNesting - 10) + "u8);");
        EXPECT_TRUE(syntax::parse_item(ok.tokens));

        // Tests the limit on nested groups with tokens that never went through the lexer, as can
        // happen when a caller supplies its own stream.
        NestedBrackets deep(100000);
        Cursor c(deep.ts);
        auto r = syntax::parse_type(c);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().message, syntax::kNestingMessage);

        // Deep in an expression: a turbofish, a cast, array lengths.
        for (std::string disc : {"f::<" + repeat("g::<", 100000) + "u8" + repeat(">", 100000) + ">()",
                                 "x as " + repeat("&", 100000) + "u8",
                                 repeat("[0; size_of::<", 1000) + "u8" + repeat(">()]", 1000)}) {
            DeepSource e("enum E { A = " + disc + " }");
            auto er = syntax::parse_item(e.tokens);
            // Skipping an expression steps over a group without looking inside, so 1000 nested
            // array lengths cost no depth in the parser. The first character of the text is enough
            // to tell this case from the other two.
            if (disc[0] == '[') {
                EXPECT_TRUE(er); // a group is one token tree of the expression
                continue;
            }
            ASSERT_FALSE(er);
            EXPECT_EQ(er.error().message, syntax::kNestingMessage);
        }
        // Parenthesised bounds nest as well. 1000 of them are within the limit and have to parse
        // on this stack.
        test::Source b("struct S<T: " + repeat("(", 1000) + "Tr" + repeat(")", 1000) + ">(T);");
        EXPECT_TRUE(syntax::parse_item(b.tokens));
    });
}

} // namespace
} // namespace culprix
