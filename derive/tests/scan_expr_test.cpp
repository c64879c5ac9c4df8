// The expression scanner: where it stops, what it rejects, and that parse failures inside it come
// back as the parser's own errors.

#include "src/scan_expr.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "support.hpp"

namespace culprix {
namespace {

using syntax::Cursor;
using syntax::TokenStream;

struct Scanned {
    bool ok = false;
    std::string rest;    // the tokens left after a successful scan
    std::string message; // the error otherwise
    std::string at;      // the error's start position
};

Scanned scan(const test::Source& src) {
    Cursor c(src.tokens);
    syntax::Status s = scan_expr(c);
    Scanned r;
    r.ok = s.ok();
    if (s.ok()) {
        r.rest = syntax::to_string(c.pos(), c.end());
    } else {
        r.message = s.error().message;
        r.at = src.pos(s.error().start);
    }
    return r;
}

struct StopCase {
    const char* src;
    const char* rest; // what follows the expression
};

TEST(ScanExpr, StopsBeforeTheCommaThatEndsTheExpression) {
    const StopCase cases[] = {
        {.src = "a.b + 1, x", .rest = ", x"},
        {.src = "a", .rest = ""},
        {.src = "a = b, c", .rest = ", c"},
        {.src = "a == b, c", .rest = ", c"},
        {.src = "a <<= 2 >> 1, c", .rest = ", c"},
        {.src = "a != b, c", .rest = ", c"},
        {.src = "!a && -b || *c, d", .rest = ", d"},
        {.src = "-1, x", .rest = ", x"},
        {.src = "- 1.5, x", .rest = ", x"},
        {.src = "true, x", .rest = ", x"},
        {.src = "\"s\".len(), x", .rest = ", x"},
        // conditions and their blocks
        {.src = "if x { 1 } else { 2 }", .rest = ""},
        {.src = "if x { 1 } else if y { 2 } else { 3 }, z", .rest = ", z"},
        {.src = "if if a { b } else { c } { d }, z", .rest = ", z"},
        {.src = "x = if c { 1 } else { 2 }, y", .rest = ", y"},
        {.src = "if S { a: 1 }, z", .rest = ", z"},
        {.src = "S { a: 1 }, z", .rest = ", z"},
        {.src = "S { a: 1 } { b }, z", .rest = ", z"},
        {.src = "match x { _ => 0 }, z", .rest = ", z"},
        {.src = "match x { _ => 0 }.len(), z", .rest = ", z"},
        {.src = "while x < 3 { }, z", .rest = ", z"},
        {.src = "for x in y { }, z", .rest = ", z"},
        {.src = "for (a, ref mut b) in &v { }, z", .rest = ", z"},
        {.src = "let Some(x) = y, z", .rest = ", z"},
        {.src = "let A | B @ 1..=2 = y, z", .rest = ", z"},
        // closures
        {.src = "|x| x + 1, z", .rest = ", z"},
        {.src = "|a, b| a, z", .rest = ", z"},
        {.src = "move || 0, z", .rest = ", z"},
        {.src = "async move { }, z", .rest = ", z"},
        {.src = "async |x| x, z", .rest = ", z"},
        {.src = "static move || 0, z", .rest = ", z"},
        {.src = "const { 1 }, z", .rest = ", z"},
        {.src = "for<'a> |x: &'a u8| 0, z", .rest = ", z"},
        {.src = "|x| -> u8 { x }, z", .rest = ", z"},
        // postfix, casts, ranges
        {.src = "x as u8 + 1, z", .rest = ", z"},
        {.src = "x as Vec<u8>, z", .rest = ", z"},
        {.src = "x?.y.await?.0, z", .rest = ", z"},
        {.src = "v.iter().map(|x| x).collect::<Vec<_>>(), z", .rest = ", z"},
        {.src = "x.r#match, z", .rest = ", z"},
        {.src = "x.dyn.async.try.gen, z", .rest = ", z"}, // fields of an edition-2015 crate
        {.src = "a[0](1), z", .rest = ", z"},
        {.src = "..", .rest = ""},
        {.src = "x.., z", .rest = ", z"},
        {.src = "..=5, z", .rest = ", z"},
        {.src = "1..2, z", .rest = ", z"},
        {.src = "a..b.c, z", .rest = ", z"},
        // paths and macros
        {.src = "m!(a, b), c", .rest = ", c"},
        {.src = "<T as Trait>::f(), z", .rest = ", z"},
        {.src = "::std::mem::take(&mut a), z", .rest = ", z"},
        {.src = "Vec::<u8>::new(), z", .rest = ", z"},
        // references and raw borrows
        {.src = "&raw const x, z", .rest = ", z"},
        {.src = "&raw mut x, z", .rest = ", z"},
        {.src = "&raw, z", .rest = ", z"},
        {.src = "&mut x, z", .rest = ", z"},
        {.src = "&&x, z", .rest = ", z"},
        // labels, jumps, attributes
        {.src = "'a: loop { }, z", .rest = ", z"},
        {.src = "break 'a 5, z", .rest = ", z"},
        {.src = "break, z", .rest = ", z"},
        {.src = "break 'a, z", .rest = ", z"},
        {.src = "continue 'a, z", .rest = ", z"},
        {.src = "return, z", .rest = ", z"},
        {.src = "return x + 1, z", .rest = ", z"},
        {.src = "yield as_u8, z", .rest = ", z"},
        {.src = "unsafe { f() }, z", .rest = ", z"},
        {.src = "#[allow(x)] a, z", .rest = ", z"},
        {.src = "_, z", .rest = ", z"},
    };
    for (const StopCase& k : cases) {
        test::Source src(k.src);
        Scanned r = scan(src);
        EXPECT_TRUE(r.ok) << k.src << ": " << r.message << " at " << r.at;
        EXPECT_EQ(r.rest, k.rest) << k.src;
    }
}

struct RejectCase {
    const char* src;
    const char* at; // where "unsupported expression" is reported
};

TEST(ScanExpr, RejectsWhatNoTableAccepts) {
    const RejectCase cases[] = {
        {.src = "a b", .at = "1:3"},
        {.src = "if x, y", .at = "1:5"},      // condition still open at the comma
        {.src = "if x", .at = "call"},        // ... or at the end of the input
        {.src = "|x| -> u8 x", .at = "1:11"}, // a closure with a return type needs a block
        {.src = "loop x", .at = "1:6"},
        {.src = "unsafe", .at = "call"},
        {.src = "if a { b } else c", .at = "1:17"},
        {.src = "x.match", .at = "1:3"},
        {.src = "x.", .at = "call"},
        {.src = "'a x", .at = "1:4"},
        {.src = "async x", .at = "1:7"},
        {.src = "f() g", .at = "1:5"},
    };
    for (const RejectCase& k : cases) {
        test::Source src(k.src);
        Scanned r = scan(src);
        EXPECT_FALSE(r.ok) << k.src << " left " << r.rest;
        EXPECT_EQ(r.message, "unsupported expression") << k.src;
        EXPECT_EQ(r.at, k.at) << k.src;
    }
}

// A failing path, type or turbofish parse ends the scan with exactly the parser's error.
TEST(ScanExpr, ParseFailuresAreTheParsersErrors) {
    struct Case {
        const char* src;
        std::size_t skip; // tokens before the failing parse
        enum { Path, Type, Angle } parse;
    };
    const Case cases[] = {
        {.src = ", x", .skip = 0, .parse = Case::Path},
        {.src = "", .skip = 0, .parse = Case::Path},
        {.src = "a +", .skip = 2, .parse = Case::Path},
        {.src = "let x = ,", .skip = 3, .parse = Case::Path},
        {.src = "x as, y", .skip = 2, .parse = Case::Type},
        {.src = "x as", .skip = 2, .parse = Case::Type},
        {.src = "|x| -> , y", .skip = 5, .parse = Case::Type},
        {.src = "x.f::<, y", .skip = 5, .parse = Case::Angle},
    };
    for (const Case& k : cases) {
        test::Source src(k.src);
        Cursor expected(src.tokens);
        expected.advance(k.skip);
        syntax::Error want;
        switch (k.parse) {
        case Case::Path: want = syntax::parse_expr_path(expected).error(); break;
        case Case::Type: want = syntax::parse_type(expected, false).error(); break;
        case Case::Angle: want = syntax::parse_angle_args(expected).error(); break;
        }
        Scanned r = scan(src);
        ASSERT_FALSE(r.ok) << k.src;
        EXPECT_NE(r.message, "unsupported expression") << k.src;
        EXPECT_EQ(r.message, want.message) << k.src;
        EXPECT_EQ(r.at, src.pos(want.start)) << k.src;
    }
}

// Tokens substituted by macro_rules arrive in invisible groups; one is a whole operand.
TEST(ScanExpr, InvisibleGroupIsOneOperand) {
    test::Source inner("a + b");
    test::Source tail(". len ( ) , z");
    TokenStream ts;
    ts.push_back(syntax::make_group(syntax::Delim::None, inner.tokens));
    ts.insert(ts.end(), tail.tokens.begin(), tail.tokens.end());
    Cursor c(ts);
    ASSERT_TRUE(scan_expr(c).ok());
    EXPECT_EQ(syntax::to_string(c.pos(), c.end()), ", z");

    // After `return` too, where it is taken as the operand that follows.
    TokenStream ret;
    test::Source kw("return");
    ret.push_back(kw.tokens[0]);
    ret.push_back(syntax::make_group(syntax::Delim::None, inner.tokens));
    Cursor r(ret);
    ASSERT_TRUE(scan_expr(r).ok());
    EXPECT_TRUE(r.eof());
}

// Long inputs scan in one pass without recursion: thousands of chained operators and nested
// conditions.
TEST(ScanExpr, LongChainsAndDeepConditions) {
    std::string chain = "a";
    for (int i = 0; i < 5000; ++i) chain += " + a.b()";
    chain += ", z";
    test::Source s1(chain);
    Scanned r1 = scan(s1);
    EXPECT_TRUE(r1.ok) << r1.message;
    EXPECT_EQ(r1.rest, ", z");

    std::string conds;
    for (int i = 0; i < 3000; ++i) conds += "if ";
    conds += "x";
    for (int i = 0; i < 3000; ++i) conds += " { }";
    test::Source s2(conds);
    Scanned r2 = scan(s2);
    EXPECT_TRUE(r2.ok) << r2.message;

    // One block short: a condition is still open at the end.
    test::Source s3(conds.substr(0, conds.size() - 4));
    EXPECT_EQ(scan(s3).message, "unsupported expression");
}

// ---------------------------------------------------------------------------------------------
// The nesting count: what each construct of the display arguments costs a level.

std::uint32_t units(const std::string& text) {
    test::Source src(text);
    return expr_nesting_units(src.tokens.data(), src.tokens.data() + src.tokens.size());
}

struct Construct {
    const char* name;
    const char* prefix;
    const char* open; // once a level
    const char* inner;
    const char* close; // once a level
    const char* suffix;
    std::uint32_t per_level;
};

const Construct kConstructs[] = {
    {"braces", "", "{", "1", "}", "", kGroupCost},
    {"parentheses", "", "(", "1", ")", "", kGroupCost},
    {"brackets", "", "[", "1", "]", "", kGroupCost},
    {"references", "", "&", "1", "", "", kPrefixCost},
    {"mutable references", "", "&mut ", "x", "", "", kPrefixCost},
    {"raw references", "", "&raw const ", "x", "", "", kPrefixCost},
    {"negations", "", "!", "x", "", "", kPrefixCost},
    {"minus signs", "", "- ", "1", "", "", kPrefixCost},
    {"dereferences", "", "*", "x", "", "", kPrefixCost},
    {"prefix ranges", "", ".. ", "1", "", "", kPrefixCost + kChainCost},
    {"inclusive prefix ranges", "", "..= ", "1", "", "", kPrefixCost + kChainCost},
    {"sums", "1", " + 1", "", "", "", kChainCost},
    {"casts", "1", " as u8", "", "", "", kChainCost},
    {"question marks", "x", "?", "", "", "", kTryCost},
    {"awaits", "x", ".await", "", "", "", kTryCost},
    {"fields", "x", ".0", "", "", "", kChainCost}, // `x.0.0` is `x`, `.`, `0.0`: a level a unit still
    {"calls", "f", "()", "", "", "", kChainCost},
    {"indexes", "x", "[0]", "", "", "", kChainCost},
    {"method calls", "x", ".f(1)", "", "", "", 2 * kChainCost},
    {"assignments", "{ let mut x = (); ", "x = ", "()", "", " }", kAssignCost},
    {"compound assignments", "{ let mut x = 0; ", "x += ", "1", "", " }", kAssignCost},
    {"returns", "{ let _v = ", "return ", "Ok(())", "", "; 1 }", kKeywordCost},
    {"breaks", "loop { ", "break ", "1", "", " }", kKeywordCost},
    {"labelled breaks", "'a: { ", "break 'a ", "1", "", " }", kKeywordCost + kChainCost},
    {"yields", "{ let _v = ", "yield ", "1", "", "; 1 }", kKeywordCost},
    {"lets in a condition", "if ", "let _ = ", "true", "", " {}", kKeywordCost + kAssignCost},
    {"closures", "", "|| ", "1", "", "", kClosureCost},
    {"move closures", "", "move || ", "1", "", "", kClosureCost},
    {"closures of one parameter", "", "|_x| ", "1", "", "", kClosureCost},
    {"closures of a typed parameter", "", "|_x: u8| ", "1", "", "", kClosureCost + kChainCost},
    {"closures of a typed parameter and a comma", "", "|_x: u8,| ", "1", "", "", kClosureCost},
    {"closures of two parameters", "", "|_x: u8, _y: u8| ", "1", "", "", kClosureCost + kChainCost},
    // The parameters' comma resumes the parameters, not the group: the prefixes before still count.
    {"closures of two parameters after prefixes", "", "- - - - - - - - |_a: u8, _b: u8| ", "1", "", "",
     8 * kPrefixCost + kClosureCost + kChainCost},
    {"async closures", "", "async || ", "1", "", "", 2 * kClosureCost},
    {"async move closures", "", "async move || ", "1", "", "", 2 * kClosureCost},
    {"static closures", "", "static || ", "1", "", "", kClosureCost},
    {"const closures", "", "const || ", "1", "", "", kClosureCost},
    {"closures with a binder", "", "for<'a> || ", "1", "", "", 3 * kChainCost + kClosureCost},
    {"closures with a return type", "", "|| -> u8 { ", "1", " }", "",
     kClosureCost + kPrefixCost + 2 * kChainCost + kGroupCost},
    {"unsafe blocks", "", "unsafe { ", "1", " }", "", kGroupCost},
    {"const blocks", "", "const { ", "1", " }", "", kGroupCost},
    {"async blocks", "", "async { ", "1", " }", "", kGroupCost},
    {"async move blocks", "", "async move { ", "1", " }", "", kGroupCost},
    {"loops", "", "loop { break ", "1", " }", "", kGroupCost + kKeywordCost},
    {"labelled blocks", "", "'a: { ", "1", " }", "", kGroupCost + 2 * kChainCost},
    {"if blocks", "", "if true { ", "1", " } else { 1 }", "", kChainCost + kGroupCost},
    {"else ifs", "", "if false { 1 } else ", "{ 1 }", "", "", kChainCost},
    {"conditions", "", "if ", "true", " { true } else { false }", "", kKeywordCost},
    {"match arms", "", "match 1 { _ => ", "1", " }", "", kChainCost + kGroupCost + 2 * kChainCost},
    {"scrutinees", "", "match ", "1", " { _ => 1 }", "", kKeywordCost},
    {"while loops", "", "while false { ", "", " }", "", kChainCost + kGroupCost},
    {"while conditions", "", "while ", "false", " { }", "", kKeywordCost},
    {"for loops", "", "for _ in 0..1 { ", "", " }", "", kChainCost + kGroupCost},
    {"for iterators", "", "for _ in ", "x", " { }", "", kKeywordCost},
    // A pattern's braces, a block where an operand starts and a closure's block are no
    // condition's body.
    {"blocks as conditions", "", "if { ", "true", " } {}", "", kKeywordCost + kGroupCost},
    {"closures in conditions", "", "if || { ", "true", " } {}", "", kKeywordCost + kClosureCost + kGroupCost},
    {"closures with a return type in conditions", "", "if || -> bool { ", "true", " } {}", "",
     kKeywordCost + kClosureCost + kPrefixCost + kChainCost + kChainCost + kGroupCost},
    {"if lets of struct patterns", "", "if let S { a: _ } = ", "x", " {}", "",
     2 * kKeywordCost + kChainCost + kAssignCost},
    {"for loops over struct patterns", "", "for S { a: _ } in ", "x", " {}", "", kKeywordCost + kChainCost},
    // A generic argument list's comma is no argument's: the prefixes before it still count.
    {"turbofish calls", "", "&&&&&&&& identity::<&_,>(", "1", ")", "",
     8 * kPrefixCost + 4 * kChainCost + kGroupCost},
    {"generic casts", "", "&&&& x as T<u8, ", "u8", ">", "", 4 * kPrefixCost + 3 * kChainCost},
};

class NestingCount : public ::testing::TestWithParam<Construct> {};

std::string nest(const Construct& c, std::size_t levels) {
    return c.prefix + test::repeat(c.open, levels) + c.inner + test::repeat(c.close, levels) + c.suffix;
}

TEST_P(NestingCount, ChargesEveryLevel) {
    const Construct& c = GetParam();
    for (std::size_t n : {20, 100}) {
        EXPECT_EQ(units(nest(c, n + 1)) - units(nest(c, n)), c.per_level) << nest(c, 2);
    }
}

// At 1,300 levels rustc's parser overflows its stack on every construct that costs more than 3
// units a level (culprix/tests/deep_probe): the derive refuses those first, at the token where the
// limit is passed, and accepts the others, which rustc follows deeper.
TEST_P(NestingCount, RefusesAt1300LevelsWhatRustcCannotFollow) {
    const Construct& c = GetParam();
    test::Source src(nest(c, 1300));
    syntax::Status s = check_expr_nesting(src.tokens.data(), src.tokens.data() + src.tokens.size());
    if (c.per_level * 1300 <= kMaxExprUnits) {
        EXPECT_TRUE(s.ok()) << c.name;
        return;
    }
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error().message, syntax::kNestingMessage);
    // The deepest nesting within the limit is accepted.
    const std::size_t fits = (kMaxExprUnits - (units(nest(c, 1)) - c.per_level)) / c.per_level;
    test::Source below(nest(c, fits));
    EXPECT_TRUE(check_expr_nesting(below.tokens.data(), below.tokens.data() + below.tokens.size()).ok());
    test::Source over(nest(c, fits + 1));
    EXPECT_FALSE(check_expr_nesting(over.tokens.data(), over.tokens.data() + over.tokens.size()).ok());
}

INSTANTIATE_TEST_SUITE_P(Constructs, NestingCount, ::testing::ValuesIn(kConstructs),
                         [](const ::testing::TestParamInfo<Construct>& info) {
                             std::string name;
                             for (const char* p = info.param.name; *p != '\0'; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

// Where a list's comma starts the next element at the list's own start.
TEST(NestingCount, CommasStartTheNextElementOfTheirList) {
    // a tuple's and a call's elements start at the group's start
    EXPECT_EQ(units("(&&&&1, 1)"), kGroupCost + 4 * kPrefixCost);
    EXPECT_EQ(units("(1, &&&&1)"), kGroupCost + 4 * kPrefixCost);
    EXPECT_EQ(units("f(&&&&1, &&&&1)"), kChainCost + kGroupCost + 4 * kPrefixCost);
    // a closure's parameters and generic arguments are inside what comes before them
    EXPECT_EQ(units("&&&& |a, b| 1"), 4 * kPrefixCost + kClosureCost);
    EXPECT_EQ(units("&&&& f::<u8, u8>"), 4 * kPrefixCost + 3 * kChainCost + kChainCost);
    EXPECT_EQ(units("&&&& f::<u8, &&u8>"), 4 * kPrefixCost + 3 * kChainCost + 2 * kPrefixCost + kChainCost);
    // after the list, the next comma is the group's again
    EXPECT_EQ(units("(&&&& f::<u8, u8>(), 1, &1)"),
              kGroupCost + 4 * kPrefixCost + 4 * kChainCost + kGroupCost);
    EXPECT_EQ(units("(&&&& |a, b| 1, &&1)"), kGroupCost + 4 * kPrefixCost + kClosureCost);
    // `->` and `=>` close no list; a comparison's `<` keeps the rest of its group inside
    EXPECT_EQ(units("(&&&& |a| -> T<u8, u8> { 1 }, 1)"),
              kGroupCost + 4 * kPrefixCost + kClosureCost + kPrefixCost + 3 * kChainCost + kGroupCost);
    EXPECT_EQ(units("(a < b, &1)"), kGroupCost + kChainCost + kPrefixCost);
    // a statement's `;` ends every list of its block
    EXPECT_EQ(units("{ &&&& f::<u8; &1 }"), kGroupCost + 4 * kPrefixCost + 3 * kChainCost);
}

} // namespace
} // namespace culprix
