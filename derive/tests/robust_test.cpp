// Robustness of the whole derive, called through the bridge's entry point as the compiler calls
// it: nesting at and past the limit on every recursive path, and the stack that costs; malformed
// bridge buffers; identifiers that only macro expansions make; and the inputs the fuzzers found
// (fuzz/regress/), replayed through the fuzzers' own checks (fuzz/common.hpp).

#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz/targets.hpp"
#include "src/scan_expr.hpp"
#include "support.hpp"

// Bytes requested from operator new while `g_counting` is set: what decoding a buffer costs.
namespace {
std::atomic<bool> g_counting{false};
std::atomic<std::size_t> g_allocated{0};
} // namespace

void* operator new(std::size_t n) {
    if (g_counting.load(std::memory_order_relaxed)) g_allocated += n;
    if (void* p = std::malloc(n != 0 ? n : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace culprix {
namespace {

using fuzz::InputBuffer;
using syntax::kMaxNesting;
using syntax::SourceMap;
using syntax::SpanId;
using syntax::TokenStream;
using syntax::TokenTree;

#if defined(__SANITIZE_ADDRESS__) || defined(CULPRIX_SANITIZED)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// rustc runs a derive on its main thread, 8 MiB of stack with about 600 KiB in use when the derive
// is called (measured with rustc 1.95). The derive keeps to half of the rest at the deepest
// nesting it accepts, in any build without sanitizers (whose frames are several times larger).
constexpr std::size_t kStackBudget = std::size_t{4} << 20;

// Runs `f` on a thread of its own and answers how much of that thread's stack `f` touched: the
// stack is fresh anonymous memory, and the pages the thread wrote are the resident ones.
std::size_t stack_used(const std::function<void()>& f) {
    constexpr std::size_t kSize = std::size_t{512} << 20; // room for sanitizer frames too
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    void* mem =
        mmap(nullptr, kSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (mem == MAP_FAILED) {
        ADD_FAILURE() << "no memory for the thread's stack";
        return 0;
    }
    madvise(mem, kSize, MADV_NOHUGEPAGE); // page-sized residency, so the count is exact
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstack(&attr, mem, kSize);
    pthread_t thread;
    auto body = [](void* p) -> void* {
        (*static_cast<const std::function<void()>*>(p))();
        return nullptr;
    };
    auto* arg = const_cast<std::function<void()>*>(&f);
    if (pthread_create(&thread, &attr, body, arg) != 0) {
        ADD_FAILURE() << "cannot start a thread";
        munmap(mem, kSize);
        return 0;
    }
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
    std::vector<unsigned char> resident(kSize / page);
    mincore(mem, kSize, resident.data());
    std::size_t first = 0;
    while (first < resident.size() && (resident[first] & 1) == 0) ++first;
    munmap(mem, kSize);
    return kSize - first * page;
}

using test::repeat;

// An answer of the bridge, decoded and checked as the Rust side reads it.
struct Answer {
    std::string problem; // what the fuzzers' checks found wrong, empty when nothing
    TokenStream tokens;  // the decoded output
    bool is_error = false;
    std::string message; // the compile error's, when there is one
    SpanId error_start;
};

Answer derive_checked(const InputBuffer& in) {
    Answer a;
    a.problem = fuzz::check_derive(in.bytes, in.span_count, kFlagProvide, &a.tokens);
    a.is_error = fuzz::compile_error_at(a.tokens, 0);
    if (a.is_error) {
        a.error_start = syntax::location_of(a.tokens[0].span);
        auto lit = syntax::parse_str_lit(a.tokens[7].stream[0].text);
        a.message = lit ? lit->value : "";
    }
    return a;
}

// ---------------------------------------------------------------------------------------------
// Nesting on every recursive path: the parser (types, paths, bounds, generics), the expression
// skipper, the display argument rewriter, the bridge's decoder and encoder, the printer, token
// copies, the type walks of validation and expansion, and the fallback.

struct Nesting {
    const char* name;
    const char* prefix;                // the item up to the first level
    const char* open;                  // what opens one level
    const char* inner;                 // the innermost
    const char* close;                 // what closes one level
    const char* suffix;                // the rest of the item
    const char* error_below = nullptr; // the error the item has anyway, if any
    std::size_t steps = 1;             // how many steps of the depth one level takes
    std::size_t limit = 0;             // the levels that derive, where not kMaxNesting / steps
};

std::size_t max_levels(const Nesting& n) { return n.limit != 0 ? n.limit : kMaxNesting / n.steps; }

const Nesting kNestings[] = {
    {.name = "option field",
     .prefix = "#[error(\"x\")] struct S { f: ",
     .open = "Option<",
     .inner = "u8",
     .close = ">",
     .suffix = " }"},
    {.name = "from an option",
     .prefix = "#[error(\"x\")] enum E { A(#[from] ",
     .open = "Option<",
     .inner = "u8",
     .close = ">",
     .suffix = ") }"},
    {.name = "transparent",
     .prefix = "#[error(transparent)] struct S(",
     .open = "Box<",
     .inner = "u8",
     .close = ">",
     .suffix = ");"},
    // A generic field's type goes into where-clauses, which rustc follows less deep.
    {.name = "generic source",
     .prefix = "#[error(\"x\")] struct S<T>(#[source] ",
     .open = "Option<",
     .inner = "T",
     .close = ">",
     .suffix = ");",
     .limit = syntax::kMaxBoundTypeNesting - 1},
    {.name = "generic field shown",
     .prefix = "#[error(\"{0:?}\")] struct S<T>(",
     .open = "Option<",
     .inner = "T",
     .close = ">",
     .suffix = ");",
     .limit = syntax::kMaxBoundTypeNesting - 1},
    {.name = "tuple type",
     .prefix = "#[error(\"{0:?}\")] struct S(#[from] ",
     .open = "(",
     .inner = "u8",
     .close = ",)",
     .suffix = ");",
     .limit = syntax::kMaxTupleNesting},
    {.name = "parenthesised type",
     .prefix = "#[error(\"x\")] struct S(",
     .open = "(",
     .inner = "u8",
     .close = ")",
     .suffix = ");"},
    {.name = "references",
     .prefix = "#[error(\"x\")] struct S<'a>(",
     .open = "&'a ",
     .inner = "u8",
     .close = "",
     .suffix = ");"},
    {.name = "pointers",
     .prefix = "#[error(\"x\")] struct S(",
     .open = "*const ",
     .inner = "u8",
     .close = "",
     .suffix = ");"},
    {.name = "arrays",
     .prefix = "#[error(\"x\")] struct S(",
     .open = "[",
     .inner = "u8",
     .close = "; 1]",
     .suffix = ");"},
    {.name = "qualified paths",
     .prefix = "#[error(\"x\")] struct S<T>(",
     .open = "<",
     .inner = "T",
     .close = " as A>::B",
     .suffix = ");"},
    {.name = "fn pointers",
     .prefix = "#[error(\"x\")] struct S(",
     .open = "fn(",
     .inner = "u8",
     .close = ")",
     .suffix = ");"},
    {.name = "Fn traits",
     .prefix = "#[error(\"x\")] struct S(Box<",
     .open = "dyn Fn(",
     .inner = "u8",
     .close = ")",
     .suffix = ">);",
     .steps = 2},
    {.name = "bounds",
     .prefix = "#[error(\"x\")] struct S<T: ",
     .open = "Into<",
     .inner = "u8",
     .close = ">",
     .suffix = ">(T);"},
    {.name = "parenthesised bounds",
     .prefix = "#[error(\"x\")] struct S<T: ",
     .open = "(",
     .inner = "Send",
     .close = ")",
     .suffix = ">(T);"},
    {.name = "where-clause",
     .prefix = "#[error(\"x\")] struct S<T>(T) where T: ",
     .open = "Into<",
     .inner = "u8",
     .close = ">",
     .suffix = ";"},
    {.name = "group in a where-clause",
     .prefix = "#[error(\"x\")] struct S<T>(#[source] T) where [(); ",
     .open = "{",
     .inner = "1",
     .close = "}",
     .suffix = "]: Sized;"},
    {.name = "parameter default",
     .prefix = "#[error(\"x\")] struct S<T = ",
     .open = "Option<",
     .inner = "u8",
     .close = ">",
     .suffix = ">(T);"},
    {.name = "discriminant",
     .prefix = "#[error(\"x\")] enum E { A = ",
     .open = "(",
     .inner = "1",
     .close = ")",
     .suffix = " }"},
    // Display arguments go to rustc's expression parser, which follows fewer groups and
    // operators than the derive's limit (check_expr_nesting): 4,096 units, 8 a group.
    {.name = "display argument",
     .prefix = "#[error(\"x {}\", ",
     .open = "(",
     .inner = ".0",
     .close = ")",
     .suffix = ")] struct S(u8);",
     .limit = kMaxExprUnits / kGroupCost - 1},
    {.name = "named display argument",
     .prefix = "#[error(\"x {a:?}\", a = ",
     .open = "[",
     .inner = "1",
     .close = "]",
     .suffix = ")] struct S;",
     .limit = (kMaxExprUnits - kChainCost) / kGroupCost},
    {.name = "prefix operators",
     .prefix = "#[error(\"x {}\", ",
     .open = "&",
     .inner = "1",
     .close = "",
     .suffix = ")] struct S;",
     .limit = kMaxExprUnits / kPrefixCost},
    {.name = "operator chain",
     .prefix = "#[error(\"x {}\", ",
     .open = "1 + ",
     .inner = "1",
     .close = "",
     .suffix = ")] struct S;",
     .limit = kMaxExprUnits / kChainCost},
    {.name = "method chain",
     .prefix = "#[error(\"x {}\", 1u8",
     .open = ".max(1)",
     .inner = "",
     .close = "",
     .suffix = ")] struct S;",
     .limit = (kMaxExprUnits - kGroupCost) / (2 * kChainCost)},
    {.name = "other attribute",
     .prefix = "#[doc",
     .open = "(",
     .inner = "",
     .close = ")",
     .suffix = "] #[error(\"x\")] struct S;"},
    {.name = "union fallback",
     .prefix = "#[error(\"x\")] union U<T> where T: ",
     .open = "Into<",
     .inner = "u8",
     .close = ">",
     .suffix = " { t: T }",
     .error_below = "union as errors are not supported"},
};

// Within the budget; recorded in the test report (--gtest_output=xml) as `stack_kib`.
void check_stack(std::size_t used) {
    ::testing::Test::RecordProperty("stack_kib", std::to_string(used / 1024));
    if (!kSanitized) EXPECT_LE(used, kStackBudget) << "stack used: " << used / 1024 << " KiB";
}

void PrintTo(const Nesting& n, std::ostream* os) { *os << n.name; }

class DeepNesting : public ::testing::TestWithParam<Nesting> {};

std::string nested(const Nesting& n, std::size_t levels) {
    return n.prefix + repeat(n.open, levels) + n.inner + repeat(n.close, levels) + n.suffix;
}

// Derives `source` through the bridge, keeping the lexer's span ids, on a thread of its own.
Answer derive_measured(const std::string& source, SourceMap& map, std::size_t& stack) {
    auto tokens = syntax::lex(source, map, 2 * kMaxNesting);
    if (!tokens) {
        ADD_FAILURE() << "does not lex: " << tokens.error().message;
        return {};
    }
    InputBuffer in = fuzz::encode_input(*tokens, static_cast<std::uint32_t>(map.size()));
    Answer a;
    stack = stack_used([&] { a = derive_checked(in); });
    return a;
}

TEST_P(DeepNesting, DerivesBelowTheLimit) {
    const Nesting& n = GetParam();
    SourceMap map;
    std::size_t stack = 0;
    Answer a = derive_measured(nested(n, max_levels(n) - 8), map, stack);
    EXPECT_EQ(a.problem, "");
    if (n.error_below) {
        EXPECT_EQ(a.message, n.error_below);
    } else {
        EXPECT_FALSE(a.is_error) << a.message;
    }
    check_stack(stack);
}

TEST_P(DeepNesting, OneErrorAtTheLimit) {
    const Nesting& n = GetParam();
    SourceMap map;
    std::size_t stack = 0;
    Answer a = derive_measured(nested(n, max_levels(n) + 8), map, stack);
    EXPECT_EQ(a.problem, "");
    ASSERT_TRUE(a.is_error);
    EXPECT_EQ(a.message, syntax::kNestingMessage);
    // The error alone (there is no item to fall back on), at the level where the depth passes the
    // limit: the item's own groups before the nesting take a few steps of it.
    // (A limit of rustc's is the item's error: the fallback implementations follow it.)
    if (n.limit == 0) EXPECT_EQ(a.tokens.size(), 8u);
    std::size_t column = map.start(a.error_start).column;
    std::size_t offset = std::string_view(n.prefix).size();
    ASSERT_GT(column, offset);
    std::size_t level = (column - 1 - offset) / std::string_view(n.open).size() + 1;
    if (n.limit != 0) {
        // the first level that does not derive, or (where the innermost tokens pass the limit
        // first) the one after it
        EXPECT_GE(level, n.limit + 1);
        EXPECT_LE(level, n.limit + 2);
    } else {
        EXPECT_GE(level * n.steps + 4, kMaxNesting) << "level " << level;
        EXPECT_LE(level * n.steps, kMaxNesting + 2) << "level " << level;
    }
    check_stack(stack);
}

INSTANTIATE_TEST_SUITE_P(Paths, DeepNesting, ::testing::ValuesIn(kNestings), [](const auto& info) {
    std::string name;
    for (char c : std::string(info.param.name)) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
});

// Invisible groups, which no source text has: a field type wrapped in them, as deep as the
// limit allows and past it.
TEST(DeepNesting, InvisibleGroups) {
    for (std::size_t levels : {kMaxNesting - 8, kMaxNesting + 8}) {
        test::Source src("#[error(\"{0:?}\")] struct S(#[from] X);");
        TokenStream& fields = src.tokens[4].stream;
        ASSERT_TRUE(fields.back().is_ident("X"));
        TokenTree t = syntax::make_ident("u8");
        for (std::size_t i = 0; i < levels; ++i) {
            TokenStream inner;
            inner.push_back(std::move(t));
            t = syntax::make_group(syntax::Delim::None, std::move(inner));
        }
        fields.back() = std::move(t);
        InputBuffer in = fuzz::encode_input(src.tokens);
        Answer a;
        std::size_t stack = stack_used([&] { a = derive_checked(in); });
        EXPECT_EQ(a.problem, "");
        if (levels < kMaxNesting) {
            EXPECT_FALSE(a.is_error) << a.message;
        } else {
            EXPECT_EQ(a.message, syntax::kNestingMessage);
        }
        check_stack(stack);
    }
}

// ---------------------------------------------------------------------------------------------
// Malformed buffers: whatever the bytes, the answer is one compile error, never a read past the
// buffer. The Rust side never writes these; the decoder still checks every length, count, span
// id and text.

struct Writer {
    std::string b;
    Writer& u8(std::uint8_t v) {
        b.push_back(static_cast<char>(v));
        return *this;
    }
    Writer& u32(std::uint32_t v) {
        bridge::append_u32(b, v);
        return *this;
    }
    Writer& text(std::string_view s) {
        u32(static_cast<std::uint32_t>(s.size()));
        b += s;
        return *this;
    }
    Writer& tag(bridge::Tag t) { return u8(static_cast<std::uint8_t>(t)); }
    Writer& ident(std::string_view s, std::uint32_t span = 1) {
        return tag(bridge::Tag::Ident).u32(span).text(s);
    }
    Writer& punct(char c, std::uint32_t span = 1) {
        return tag(bridge::Tag::Punct).u32(span).u8(static_cast<std::uint8_t>(c)).u8(0);
    }
    Writer& literal(std::string_view s) { return tag(bridge::Tag::Literal).u32(1).text(s); }
    // A group's head and count (its trees follow); all three spans 1.
    Writer& group(std::uint8_t delim, std::uint32_t count) {
        return tag(bridge::Tag::Group).u8(delim).u32(1).u32(1).u32(1).u32(count);
    }
};

// `struct S <last>`: three trees, the last one given.
std::string item_with(const std::function<void(Writer&)>& last) {
    Writer w;
    w.u32(3).ident("struct").ident("S");
    last(w);
    return w.b;
}

constexpr std::uint32_t kSpans = 8;

TEST(MalformedBuffer, AnsweredWithOneError) {
    struct Case {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = {
        {"empty", ""},
        {"count without trees", Writer().u32(1).b},
        {"count past the bytes", Writer().u32(1000).ident("a").b},
        {"unknown tag", item_with([](Writer& w) { w.u8(9).u32(1); })},
        {"unknown delimiter", item_with([](Writer& w) { w.group(bridge::kDelimCount, 0); })},
        {"span id past the table", item_with([](Writer& w) { w.punct(';', kSpans); })},
        {"the call site's span id on a token",
         item_with([](Writer& w) { w.punct(';', bridge::kCallSiteSpan); })},
        {"the call site's span id on a group", item_with([](Writer& w) {
             w.tag(bridge::Tag::Group).u8(0).u32(1).u32(bridge::kCallSiteSpan).u32(1).u32(0);
         })},
        {"text past the end",
         item_with([](Writer& w) { w.tag(bridge::Tag::Ident).u32(1).u32(100).u8('a'); })},
        {"letter as punctuation", item_with([](Writer& w) { w.punct('a'); })},
        {"bracket as punctuation", item_with([](Writer& w) { w.punct('('); })},
        {"non-ASCII punctuation", item_with([](Writer& w) { w.punct('\xc3'); })},
        {"identifier starting with a digit", item_with([](Writer& w) { w.ident("1x"); })},
        {"empty identifier", item_with([](Writer& w) { w.ident(""); })},
        {"identifier with a space", item_with([](Writer& w) { w.ident("a b"); })},
        {"identifier not UTF-8", item_with([](Writer& w) { w.ident("a\xff"); })},
        {"empty literal", item_with([](Writer& w) { w.literal(""); })},
        {"literal not UTF-8", item_with([](Writer& w) { w.literal("\"\xc0\xaf\""); })},
        {"bytes after the last tree", item_with([](Writer& w) { w.punct(';').u8(0); })},
        {"group with fewer trees than its count", item_with([](Writer& w) { w.group(1, 2).ident("a"); })},
        {"run record in the input", item_with([](Writer& w) { w.tag(bridge::Tag::Run).u32(0); })},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InputBuffer in{c.bytes, kSpans};
        Answer a = derive_checked(in);
        EXPECT_EQ(a.problem, "");
        EXPECT_EQ(a.message, "culprix: malformed input from the compiler bridge");
        EXPECT_EQ(a.error_start, syntax::call_site);
        EXPECT_EQ(a.tokens.size(), 8u);
    }
}

TEST(MalformedBuffer, WhatTheCompilerWritesIsAccepted) {
    // `$crate` from macro_rules, raw and non-ASCII identifiers, a lone apostrophe.
    for (const char* ident : {"$crate", "r#type",
                              "gr\xc3\xb6\xc3\x9f"
                              "e",
                              "_"}) {
        std::string bytes = item_with([&](Writer& w) { w.ident(ident); });
        auto r = culprix::decode(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), kSpans);
        EXPECT_TRUE(r.ok()) << ident;
    }
    std::string bytes = item_with([](Writer& w) { w.punct('\''); });
    EXPECT_TRUE(
        culprix::decode(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), kSpans).ok());
}

// Nested groups that each claim as many trees as the rest of the buffer could hold: decoding
// costs memory in proportion to the buffer, not to the claims summed over every level.
TEST(MalformedBuffer, ClaimedCountsDoNotAllocate) {
    const std::size_t levels = kMaxNesting - 100;
    Writer w;
    w.u32(1);
    for (std::size_t i = 0; i < levels; ++i) {
        std::size_t rest = (levels - i) * (bridge::kInputGroupHead + bridge::kStreamHead);
        w.group(0, static_cast<std::uint32_t>(rest / bridge::kMinInputTree));
    }
    g_allocated = 0;
    g_counting = true;
    auto r = culprix::decode(reinterpret_cast<const std::uint8_t*>(w.b.data()), w.b.size(), kSpans);
    g_counting = false;
    EXPECT_FALSE(r.ok());
    EXPECT_LT(g_allocated.load(), 100 * w.b.size());
}

// ---------------------------------------------------------------------------------------------
// Identifiers that only macro expansions write.

TEST(MacroIdentifiers, DollarCrateComesBackAsOneIdentifier) {
    test::Source src("#[error(\"{0}\")] struct S(#[from] DOLLAR::io::Error);");
    TokenStream& fields = src.tokens[4].stream;
    ASSERT_TRUE(fields[2].is_ident("DOLLAR"));
    fields[2].text = "$crate";
    InputBuffer in = fuzz::encode_input(src.tokens);
    Answer a = derive_checked(in);
    EXPECT_EQ(a.problem, "");
    EXPECT_FALSE(a.is_error) << a.message;
    EXPECT_NE(syntax::to_string(a.tokens).find("From < $crate :: io :: Error >"), std::string::npos)
        << syntax::to_string(a.tokens);
}

// ---------------------------------------------------------------------------------------------
// Every item of the fixtures, through the bridge as the Rust side reads the answer: the tokens it
// rebuilds, the runs of call-site tokens sent as text among them, are those the core derived.

TEST(Fixtures, RebuiltTokensAreTheDerivedOnes) {
    namespace fs = std::filesystem;
    const fs::path data(CULPRIX_TEST_DATA);
    // The culprix crate's tests are there in the workspace, not in the derive's package.
    const fs::path user_tests = data / ".." / ".." / "culprix" / "tests";
    const bool workspace = fs::is_directory(user_tests);
    if (!workspace) std::cerr << "note: " << user_tests << " is not here: the golden files only\n";
    std::vector<fs::path> files;
    for (const fs::path& dir : {data / "golden", user_tests})
        if (workspace || dir != user_tests)
            for (const auto& e : fs::recursive_directory_iterator(dir))
                if (e.is_regular_file()) files.push_back(e.path());
    std::size_t items = 0, with_runs = 0;
    for (const fs::path& file : files) {
        for (const std::string& item : fuzz::fixture_items(file)) {
            SourceMap map;
            auto tokens = syntax::lex(item, map);
            ASSERT_TRUE(tokens.ok()) << item;
            InputBuffer in = fuzz::encode_input(*tokens);
            for (std::uint32_t flags : {0u, kFlagProvide}) {
                EXPECT_EQ(fuzz::check_derive(in.bytes, in.span_count, flags), "") << file << ":\n" << item;
                std::uint8_t* out = nullptr;
                std::size_t len = 0;
                culprix_derive(reinterpret_cast<const std::uint8_t*>(in.bytes.data()), in.bytes.size(),
                               in.span_count, flags, &out, &len);
                ASSERT_NE(out, nullptr);
                if (len >= 4 && (out[0] | out[1] | out[2] | out[3]) != 0) ++with_runs;
                culprix_free(out);
            }
            ++items;
        }
    }
    EXPECT_GT(items, workspace ? 100u : 30u);
    EXPECT_GT(with_runs, items); // nearly every answer, with either flag, sends runs as text
}

// ---------------------------------------------------------------------------------------------
// What the fuzzers found: every file in fuzz/regress/<target>/ passes that target's checks.

TEST(FuzzFindings, Replayed) {
    namespace fs = std::filesystem;
    const fs::path root = fs::path(CULPRIX_TEST_DATA) / ".." / "fuzz" / "regress";
    struct Target {
        const char* dir;
        std::string (*run)(const std::uint8_t*, std::size_t);
    };
    const Target targets[] = {
        {"source", fuzz::one_source}, {"bridge", fuzz::one_bridge}, {"tokens", fuzz::one_tokens}};
    std::size_t replayed = 0;
    for (const Target& t : targets) {
        if (!fs::is_directory(root / t.dir)) continue;
        for (const auto& entry : fs::directory_iterator(root / t.dir)) {
            if (!entry.is_regular_file() || entry.path().filename().string()[0] == '.') continue;
            std::ifstream f(entry.path(), std::ios::binary);
            std::stringstream ss;
            ss << f.rdbuf();
            std::string data = ss.str();
            EXPECT_EQ(t.run(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()), "")
                << t.dir << "/" << entry.path().filename().string();
            ++replayed;
        }
    }
    EXPECT_GT(replayed, 0u) << "no findings under " << root;
}

} // namespace
} // namespace culprix
