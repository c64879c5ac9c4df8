// The driver: what comes out for input that does not parse, for an item that breaks a rule (the
// error and the fallback implementations), and how an error is rendered.

#include <gtest/gtest.h>

#include <string>

#include "src/bridge.hpp"
#include "src/expand/expand.hpp"
#include "support.hpp"

namespace culprix {
namespace {

using syntax::TokenStream;

std::string expand_text(std::string_view src, const Options& options = {}) {
    test::Source s(src);
    return syntax::to_string(derive_error(s.tokens, options));
}

std::size_t count(const std::string& text, const std::string& piece) {
    std::size_t n = 0;
    for (std::size_t pos = text.find(piece); pos != std::string::npos; pos = text.find(piece, pos + 1)) ++n;
    return n;
}

// The implementations one per line: the output split before each `#[automatically_derived]`.
std::string lines(const std::string& text) {
    std::string out;
    const std::string mark = "# [automatically_derived]";
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t next = text.find(mark, pos + 1);
        if (next == std::string::npos) next = text.size();
        std::string piece = text.substr(pos, next - pos);
        while (!piece.empty() && piece.back() == ' ') piece.pop_back();
        out += piece + "\n";
        pos = next;
    }
    return out;
}

TEST(Driver, InputThatDoesNotParseGetsTheParseErrorAlone) {
    for (const char* src : {"fn f() {}", "struct", "struct S { a: }", "enum E { A(,) }", "struct S<T"}) {
        std::string out = expand_text(src);
        EXPECT_EQ(out.find(":: core :: compile_error !"), 0u) << src << ": " << out;
        EXPECT_EQ(out.find(":: core :: compile_error !", 1), std::string::npos) << src;
        EXPECT_EQ(out.find("impl"), std::string::npos) << src << ": " << out;
    }
}

TEST(Driver, FallbackForANonGenericItem) {
    EXPECT_EQ(
        lines(expand_text("#[error] struct E;")),
        ":: core :: compile_error ! {\"expected attribute arguments in parentheses: #[error(...)]\"}\n"
        "# [automatically_derived] "
        "impl :: core :: error :: Error for E where for < 'workaround > E : :: core :: fmt :: Debug , {}\n"
        "# [automatically_derived] "
        "impl :: core :: fmt :: Display for E "
        "{fn fmt (& self , __formatter : & mut :: core :: fmt :: Formatter) -> :: core :: fmt :: Result "
        "{:: core :: unreachable ! ()}}\n");
}

TEST(Driver, FallbackRepeatsGenericsAndPredicates) {
    // The item's predicates come first, with exactly one comma before the workaround predicate,
    // whether or not the item wrote a trailing comma; defaults are dropped from the header.
    for (const char* where : {"where T: Clone", "where T: Clone,"}) {
        std::string src = std::string("#[error = \"x\"] enum E<'a, T: Debug = u8, const N: usize = 3> ") +
                          where + " { A(&'a T) }";
        std::string out = lines(expand_text(src));
        EXPECT_NE(
            out.find(
                "impl < 'a , T : Debug , const N : usize > :: core :: error :: Error for E < 'a , T , N > "
                "where T : Clone , for < 'workaround > E < 'a , T , N > : :: core :: fmt :: Debug , {}"),
            std::string::npos)
            << out;
        EXPECT_NE(
            out.find(
                "impl < 'a , T : Debug , const N : usize > :: core :: fmt :: Display for E < 'a , T , N > "
                "where T : Clone"),
            std::string::npos)
            << out;
    }
    // Without predicates: only the workaround predicate, and no where-clause on Display.
    std::string out = lines(expand_text("#[error] struct S<T>(T);"));
    EXPECT_NE(out.find("Error for S < T > where for < 'workaround > S < T > : :: core :: fmt :: Debug , {}"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("Display for S < T > {fn fmt"), std::string::npos) << out;
}

TEST(Driver, UnionGetsItsErrorAndTheFallback) {
    test::Source s("#[error(\"u\")]\nunion U { a: u8 }");
    TokenStream out = derive_error(s.tokens);
    std::string text = lines(syntax::to_string(out));
    EXPECT_EQ(text.rfind(":: core :: compile_error ! {\"union as errors are not supported\"}", 0), 0u)
        << text;
    EXPECT_NE(text.find("Error for U where"), std::string::npos);
    // From the item's first token (#) to its last (the closing brace).
    // Resolved at the call site, so that `::core` resolves in edition 2015 too.
    EXPECT_EQ(s.pos(out[0].span), "1:1~call");
    EXPECT_EQ(s.pos(out[7].span), "2:9~call");
}

TEST(Driver, ErrorSpansPathAtStartAndLiteralAtEnd) {
    test::Source s("struct S {\n    #[source]\n    #[source] a: u8,\n}");
    TokenStream out = derive_error(s.tokens);
    ASSERT_GE(out.size(), 8u);
    // `::core::compile_error!` (seven tokens) at the second attribute's `#`, the braces and the
    // message at its bracket group, which ends at the `]`.
    for (int i = 0; i < 7; ++i) EXPECT_EQ(s.pos(out[i].span), "3:5~call") << i;
    ASSERT_TRUE(out[7].is_group(syntax::Delim::Brace));
    EXPECT_EQ(s.pos(out[7].span), "3:6~call");
    EXPECT_EQ(s.pos(out[7].stream[0].span), "3:6~call");
    EXPECT_EQ(out[7].stream[0].text, "\"duplicate #[source] attribute\"");
}

// The first error wins, and reading comes before validation: a mistake in a display argument is
// reported over the rules that the item breaks as well, and an enum's message is inherited only
// after validation, whose messages see it as inherited.
TEST(Driver, FirstErrorInReadingThenValidationOrder) {
    struct Case {
        const char* src;
        const char* message;
    };
    const Case cases[] = {
        {"#[error(\"{}\", .0u8)] #[from] struct S(u8);", "expected unsuffixed integer"},
        {"enum E { #[error(\"{}\", .0u8)] A(u8), B }", "expected unsuffixed integer"},
        {"enum E { A, #[error(\"{}\", .4294967296)] B(u8) }", "number too large to fit in target type"},
        {"enum E { #[error(\"{}\", .0)] A(#[source] #[source] u8) }", "duplicate #[source] attribute"},
        {"#[error(\"{}\", .0u8)] enum E { #[from] A }", "expected unsuffixed integer"},
        {"#[error(\"e\")] enum E { #[error(transparent)] A(X) }",
         "cannot have both #[error(transparent)] and a display attribute"},
        {"enum E { #[error(\"a\")] A, B }",
         "missing #[error(\\\"...\\\")] display attribute"}, // quotes escaped in the literal
    };
    for (const Case& c : cases) {
        std::string out = expand_text(c.src);
        std::string first = ":: core :: compile_error ! {\"" + std::string(c.message);
        EXPECT_EQ(out.rfind(first, 0), 0u) << c.src << ": " << out;
    }
}

TEST(Driver, SuccessHasNoErrorAndNoFallback) {
    std::string out = expand_text("#[error(\"fine\")] struct Fine;");
    EXPECT_EQ(out.find("compile_error"), std::string::npos);
    EXPECT_EQ(out.find("unreachable"), std::string::npos);
    EXPECT_NE(out.find("__formatter . write_str (\"fine\")"), std::string::npos) << out;
}

TEST(Driver, ProvideMethodsOnlyWhenTheCompilerHasTheFeature) {
    test::Source s("#[error(\"t\")] struct T { backtrace: std::backtrace::Backtrace }");
    Options with, without;
    without.provide = false;
    EXPECT_NE(syntax::to_string(derive_error(s.tokens, with)).find("provide !"), std::string::npos);
    EXPECT_EQ(syntax::to_string(derive_error(s.tokens, without)).find("provide"), std::string::npos);
}

// Where the compiler has `core::error::Error`, every path to the error trait is core's, so that
// a `no_std` crate can derive; elsewhere they are std's. The backtrace is std's either way, and
// provide's request type is the runtime's to name.
TEST(Driver, ErrorTraitPathsFollowTheCompiler) {
    const char* items[] = {
        "#[error(transparent)] struct W<T>(T);",
        "#[error(\"s\")] struct S<E> { #[source] cause: E, backtrace: std::backtrace::Backtrace }",
        "enum E<T, U> { #[error(transparent)] A(T), #[error(\"b\")] B { source: U, #[backtrace] bt: "
        "Option<Backtrace> } }",
        "#[error] struct Broken;",
    };
    for (const char* item : items) {
        Options core, std_only;
        std_only.core_error = false;
        const std::string with_core = expand_text(item, core);
        const std::string with_std = expand_text(item, std_only);
        EXPECT_EQ(count(with_core, "std :: error"), 0u) << item << ": " << with_core;
        EXPECT_EQ(count(with_std, ":: core :: error"), 0u) << item << ": " << with_std;
        // Each path of the one becomes the same path of the other.
        EXPECT_NE(count(with_core, ":: core :: error :: Error"), 0u) << item;
        EXPECT_EQ(count(with_core, ":: core :: error :: Error"), count(with_std, "std :: error :: Error"))
            << item;
        EXPECT_EQ(count(with_core, "Request") + count(with_std, "Request"), 0u) << item;
    }
}

// #[culprix(crate = path)] moves every runtime path of the item to `path::__private`; the
// default is `::culprix::__private`.
TEST(Driver, CrateAttributeNamesTheRuntime) {
    struct Case {
        const char* attr;
        const char* runtime; // as printed
    };
    const Case cases[] = {
        {"", ":: culprix :: __private ::"},
        {"#[culprix(crate = errs)]", "errs :: __private ::"},
        {"#[culprix(crate = ::errs)]", ":: errs :: __private ::"},
        {"#[culprix(crate = facade::culprix,)]", "facade :: culprix :: __private ::"},
        {"#[culprix[crate = crate::rt]]", "crate :: rt :: __private ::"},
        {"#[culprix{crate = self::r#rt}]", "self :: r#rt :: __private ::"},
    };
    // Each uses the three traits (AsDisplay, AsDynError, CulprixProvide), the display adapter's
    // wrapper Displayed, the provide macro and provide_ref.
    const char* items[] = {
        "#[error(\"{path}\")] struct S { path: P, source: E, backtrace: Backtrace }",
        "enum E { #[error(\"{path}\")] A { path: P, source: E, backtrace: Backtrace } }",
    };
    for (const Case& c : cases) {
        for (const char* item : items) {
            const std::string src = std::string(c.attr) + " " + item;
            const std::string out = expand_text(src);
            EXPECT_EQ(count(out, "compile_error"), 0u) << src << ": " << out;
            EXPECT_EQ(count(out, c.runtime), 6u) << src << ": " << out;
            EXPECT_EQ(count(out, "__private"), 6u) << src << ": " << out;
        }
    }
}

TEST(Driver, CrateAttributeMistakes) {
    struct Case {
        const char* src;
        const char* message;
    };
    const Case cases[] = {
        {"#[culprix] struct S;", "expected attribute arguments in parentheses: #[culprix(crate = ...)]"},
        {"#[culprix = \"errs\"] struct S;", "expected parentheses: #[culprix(crate = ...)]"},
        {"#[culprix()] struct S;", "unexpected end of input, expected `crate`"},
        {"#[culprix(krate = errs)] struct S;", "expected `crate`"},
        {"#[culprix(crate)] struct S;", "unexpected end of input, expected `=`"},
        {"#[culprix(crate errs)] struct S;", "expected `=`"},
        {"#[culprix(crate = )] struct S;", "unexpected end of input, expected a path"},
        {"#[culprix(crate = \"errs\")] struct S;",
         "expected a path, not a string: #[culprix(crate = path::to::culprix)]"},
        {"#[culprix(crate = errs::)] struct S;", "unexpected end of input, expected identifier"},
        {"#[culprix(crate = errs::<T>)] struct S;", "expected identifier"},
        {"#[culprix(crate = errs x)] struct S;", "unexpected token"},
        {"#[culprix(crate = a, crate = b)] struct S;", "duplicate #[culprix(crate = ...)] attribute"},
        {"#[culprix(crate = a)] #[culprix(crate = b)] struct S;",
         "duplicate #[culprix(crate = ...)] attribute"},
        {"#[culprix(crate = a, other)] struct S;", "expected `crate`"},
        {"enum E { #[culprix(crate = a)] #[error(\"a\")] A }",
         "not expected here; the #[culprix(...)] attribute belongs on top of a struct or an enum"},
        {"#[error(\"a\")] struct S { #[culprix(crate = a)] f: u8 }",
         "not expected here; the #[culprix(...)] attribute belongs on top of a struct or an enum"},
    };
    for (const Case& c : cases) {
        std::string out = expand_text(c.src);
        std::string first = ":: core :: compile_error ! {\"" + std::string(c.message) + "\"}";
        EXPECT_EQ(out.rfind(first, 0), 0u) << c.src << ": " << out;
    }
}

TEST(Bridge, MalformedBuffersAreCompileErrors) {
    const std::uint8_t truncated[] = {1, 0, 0, 0, 0};
    const std::uint8_t bad_span[] = {1, 0, 0, 0, 0, 9, 0, 0, 0, 1, 0, 0, 0, 'x'};
    const std::uint8_t huge_count[] = {0xff, 0xff, 0xff, 0xff};
    for (auto [data, len] : {std::pair{truncated, sizeof truncated}, std::pair{bad_span, sizeof bad_span},
                             std::pair{huge_count, sizeof huge_count}}) {
        auto r = decode(data, len, 2);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().message, "culprix: malformed input from the compiler bridge");
    }
}

TEST(Bridge, EntryPointAnswersEveryInputWithTokens) {
    // An identifier `S` alone: not an item, so the answer is one compile error.
    const std::uint8_t input[] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 'S'};
    std::uint8_t* out = nullptr;
    std::size_t len = 0;
    EXPECT_EQ(culprix_derive(input, sizeof input, 2, kFlagProvide, &out, &len), 0);
    ASSERT_NE(out, nullptr);
    auto decoded = std::string(reinterpret_cast<const char*>(out), len);
    EXPECT_NE(decoded.find("compile_error"), std::string::npos);
    culprix_free(out);
}

} // namespace
} // namespace culprix
