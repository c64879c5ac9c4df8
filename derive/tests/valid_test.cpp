// Validation of whole items: each is lexed, parsed, read into the model and validated, and the
// first broken rule is checked by its message and by the source range it is reported over.

#include "src/valid.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "support.hpp"

namespace culprix {
namespace {

constexpr const char* kFromItem = "not expected here; the #[from] attribute belongs on a specific field";
constexpr const char* kSourceItem = "not expected here; the #[source] attribute belongs on a specific field";
constexpr const char* kBtItem = "not expected here; the #[backtrace] attribute belongs on a specific field";
constexpr const char* kBoth = "cannot have both #[error(transparent)] and a display attribute";
// No fields is as wrong as two. A struct is blamed at its attribute, 1:1-1:22, but a variant over
// its whole text, doc comment included, as in 3:5-5:12. A variant that inherits the enum's mark is
// held to the same count.
constexpr const char* kOneField = "#[error(transparent)] requires exactly one field";
// A transparent item may carry #[from] on its one field but not #[source]. The range is the
// #[source] attribute itself.
constexpr const char* kTsSource = "transparent error struct can't contain #[source]";
constexpr const char* kTvSource = "transparent variant can't contain #[source]";
// The second occurrence is blamed, not the first. On one field #[from] is tested before #[source]:
// after a field with both, `#[source] #[from] b: B` reports the #[from] at 4:15, though #[source]
// stands to its left.
constexpr const char* kDupFrom = "duplicate #[from] attribute";
constexpr const char* kDupSource = "duplicate #[source] attribute";
constexpr const char* kDupBt = "duplicate #[backtrace] attribute";
constexpr const char* kTField = "#[error(transparent)] needs to go outside the enum or struct, not on an "
                                "individual field";
// Applies when a different field carries #[source]; both attributes on one field pass. It is
// tested before the field count, so a struct that breaks both rules gets this message.
constexpr const char* kFromNotSource = "#[from] is only supported on the source field, not any other field";
// Beside the #[from] field there is room for one backtrace field, marked by #[backtrace] or,
// without such a mark, recognised by its Backtrace type. Once a field is marked, another one of
// type Backtrace counts as extra. A field marked both #[from] and #[backtrace] therefore has to be
// alone.
constexpr const char* kFromFields = "deriving From requires no fields other than source and backtrace";
// Blamed on the field's type rather than its attribute: `cause: &'a str` indented by four gives
// 4:12-4:19. A field that is merely named source, with no attribute, is not checked. The field
// count comes first, so `#[from] &'a str, u32` gets kFromFields.
constexpr const char* kLifetime = "non-static lifetimes are not allowed in the source of an error, because "
                                  "std::error::Error requires the source is dyn Error + 'static";
constexpr const char* kErrField =
    "not expected here; the #[error(...)] attribute belongs on top of a struct or an "
    "enum variant";
// Needed once some variant has a format string; an enum with none at all, or with just transparent
// and bare variants, passes. The range is the whole variant, so `B = 2` is blamed with its
// discriminant, 4:5-4:10.
constexpr const char* kMissing = "missing #[error(\"...\")] display attribute";
// Types are compared as written, apart from spacing: `io::Error` equals `io :: Error` but not
// `std::io::Error`. The later field is blamed from its attribute to the end of its type, 5:9-6:25.
constexpr const char* kSameType = "cannot derive From because another variant has the same source type";

struct Case {
    const char* name;
    const char* src;
    const char* message; // empty: the item passes
    const char* at;      // "line:col-line:col" of the error
};

// Both strings stay empty for an item that passes, which is what such a case expects.
struct Outcome {
    std::string message;
    std::string at;
};

// Takes the text through parsing, reading and validation, stopping at the first stage that fails.
// The source is a local of this function because the ranges are worked out from its span table
// before it returns.
Outcome validate_text(std::string_view text) {
    test::Source src(text);
    Result<syntax::Item> item = syntax::parse_item(src.tokens);
    // The prefix here and below keeps an earlier failure from being mistaken for a validation
    // message, so a case that never reaches validate() cannot match.
    if (!item) return {"parse: " + item.error().message, src.range(item.error())};
    Result<Input> input = Input::from_parsed(*item);
    if (!input) return {"read: " + input.error().message, src.range(input.error())};
    Status status = validate(*input);
    if (status) return {};
    return {status.error().message, src.range(status.error())};
}

const Case kCases[] = {
    // The item's own attributes come before anything inside it.
    {.name = "from_on_struct",
     .src = R"(#[error("x")]
#[from]
struct S;)",
     .message = kFromItem,
     .at = "2:1-2:8"},
    {.name = "source_on_enum",
     .src = R"(#[source]
enum E {})",
     .message = kSourceItem,
     .at = "1:1-1:10"},
    {.name = "backtrace_on_variant",
     .src = R"(enum E {
    #[error("a")]
    #[backtrace]
    A,
})",
     .message = kBtItem,
     .at = "3:5-3:17"},
    {.name = "from_before_source_whatever_the_order",
     .src = R"(#[source]
#[from]
struct S;)",
     .message = kFromItem,
     .at = "2:1-2:8"},
    {.name = "misplaced_before_transparent_and_display",
     .src = R"(#[error(transparent)]
#[error("x")]
#[backtrace]
struct S(E);)",
     .message = kBtItem,
     .at = "3:1-3:13"},
    {.name = "transparent_and_display_on_struct",
     .src = R"(#[error(transparent)]
#[error("x")]
struct S(E);)",
     .message = kBoth,
     .at = "2:1-2:14"},
    {.name = "variant_transparent_inherits_enum_display",
     .src = R"(#[error("e")]
enum E {
    #[error(transparent)]
    A(Inner),
})",
     .message = kBoth,
     .at = "1:1-1:14"},
    {.name = "transparent_and_display_on_variant",
     .src = R"(enum E {
    #[error("a")] #[error(transparent)] A(Inner),
})",
     .message = kBoth,
     .at = "2:5-2:18"},
    // #[error(transparent)] on a struct (blamed at the attribute) or a variant (at the variant).
    {.name = "transparent_struct_two_fields",
     .src = R"(#[error(transparent)]
struct S(A, B);)",
     .message = kOneField,
     .at = "1:1-1:22"},
    {.name = "transparent_unit_struct",
     .src = R"(#[error(transparent)]
struct S;)",
     .message = kOneField,
     .at = "1:1-1:22"},
    {.name = "transparent_struct_with_source",
     .src = R"(#[error(transparent)]
struct S {
    #[source]
    inner: Inner,
})",
     .message = kTsSource,
     .at = "3:5-3:14"},
    {.name = "transparent_struct_one_field",
     .src = R"(#[error(transparent)]
struct S {
    #[from] inner: Inner,
})",
     .message = "",
     .at = ""},
    {.name = "transparent_variant_two_fields",
     .src = R"(enum E {
    #[error("a")] A,
    /// Doc.
    #[error(transparent)]
    B(X, Y),
})",
     .message = kOneField,
     .at = "3:5-5:12"},
    {.name = "inherited_transparent_unit_variant",
     .src = R"(#[error(transparent)]
enum E {
    A(Inner),
    B,
})",
     .message = kOneField,
     .at = "4:5-4:6"},
    // A variant with a format string of its own does not inherit the enum's transparent mark.
    {.name = "own_display_keeps_enum_transparent_away",
     .src = R"(#[error(transparent)]
enum E {
    A(Inner),
    #[error("b")] B(u8, u8),
})",
     .message = "",
     .at = ""},
    {.name = "transparent_variant_with_source",
     .src = R"(enum E {
    #[error(transparent)]
    A(#[source] Inner),
})",
     .message = kTvSource,
     .at = "3:7-3:16"},
    {.name = "transparent_before_field_rules",
     .src = R"(#[error(transparent)]
struct S {
    #[from] a: A,
    #[from] b: B,
})",
     .message = kOneField,
     .at = "1:1-1:22"},
    // Rules across one field list: the per-field pass, then #[from] versus source, field count,
    // lifetimes.
    {.name = "duplicate_from",
     .src = R"(#[error("x")]
struct S {
    #[from] a: A,
    #[from] b: B,
})",
     .message = kDupFrom,
     .at = "4:5-4:12"},
    {.name = "duplicate_source",
     .src = R"(#[error("x")]
struct S(#[source] A, B, #[source] C);)",
     .message = kDupSource,
     .at = "2:26-2:35"},
    {.name = "duplicate_backtrace",
     .src = R"(#[error("x")]
struct S(#[backtrace] A, #[backtrace] B);)",
     .message = kDupBt,
     .at = "2:26-2:38"},
    {.name = "transparent_on_field",
     .src = R"(#[error("x")]
struct S {
    #[error(transparent)]
    a: A,
})",
     .message = kTField,
     .at = "3:5-3:26"},
    {.name = "duplicate_from_before_duplicate_source_on_one_field",
     .src = R"(#[error("x")]
struct S {
    #[from] #[source] a: A,
    #[source] #[from] b: B,
})",
     .message = kDupFrom,
     .at = "4:15-4:22"},
    {.name = "field_pass_before_rules_after_it",
     .src = R"(#[error("x")]
struct S {
    #[from] a: A,
    #[source] b: B,
    #[error(transparent)] c: C,
})",
     .message = kTField,
     .at = "5:5-5:26"},
    {.name = "from_not_on_source",
     .src = R"(#[error("x")]
struct S {
    #[from] a: A,
    #[source] b: B,
})",
     .message = kFromNotSource,
     .at = "3:5-3:12"},
    {.name = "from_and_source_on_one_field",
     .src = R"(#[error("x")]
struct S {
    #[source] #[from] a: A,
})",
     .message = "",
     .at = ""},
    {.name = "from_not_on_source_before_field_count",
     .src = R"(#[error("x")]
struct S {
    #[source] a: A,
    b: u32,
    #[from] c: C,
})",
     .message = kFromNotSource,
     .at = "5:5-5:12"},
    {.name = "from_with_backtrace_typed_field",
     .src = R"(#[error("x")]
struct S {
    #[from] source: io::Error,
    backtrace: Backtrace,
})",
     .message = "",
     .at = ""},
    {.name = "from_with_backtrace_typed_field_and_more",
     .src = R"(#[error("x")]
struct S {
    #[from] source: io::Error,
    backtrace: Backtrace,
    code: u32,
})",
     .message = kFromFields,
     .at = "3:5-3:12"},
    {.name = "from_with_other_field",
     .src = R"(#[error("x")]
struct S(#[from] A, u32);)",
     .message = kFromFields,
     .at = "2:10-2:17"},
    {.name = "from_and_backtrace_on_one_field",
     .src = R"(#[error("x")]
struct S(#[from] #[backtrace] A);)",
     .message = "",
     .at = ""},
    {.name = "from_with_backtrace_carrier",
     .src = R"(#[error("x")]
struct S(#[from] A, #[backtrace] Trace);)",
     .message = "",
     .at = ""},
    {.name = "from_with_backtrace_carrier_and_backtrace_typed",
     .src = R"(#[error("x")]
struct S(#[from] A, #[backtrace] Trace, std::backtrace::Backtrace);)",
     .message = kFromFields,
     .at = "2:10-2:17"},
    {.name = "from_backtrace_carrier_with_backtrace_typed",
     .src = R"(#[error("x")]
struct S(#[from] #[backtrace] A, Backtrace);)",
     .message = kFromFields,
     .at = "2:10-2:17"},
    {.name = "field_count_before_lifetime",
     .src = R"(#[error("x")]
struct S<'a>(#[from] &'a str, u32);)",
     .message = kFromFields,
     .at = "2:14-2:21"},
    {.name = "lifetime_in_source",
     .src = R"(#[error("x")]
struct S<'a> {
    #[source]
    cause: &'a str,
})",
     .message = kLifetime,
     .at = "4:12-4:19"},
    {.name = "lifetime_in_from",
     .src = R"(#[error("x")]
struct S<'a> {
    #[from]
    cause: Option<Cow<'a, str>>,
})",
     .message = kLifetime,
     .at = "4:12-4:32"},
    {.name = "lifetime_in_source_named_field_unchecked",
     .src = R"(#[error("x")]
struct S<'a> {
    source: &'a str,
})",
     .message = "",
     .at = ""},
    {.name = "lifetime_in_source_carrier_not_from",
     .src = R"(#[error("x")]
struct S<'a>(#[source] #[from] Foo<'a>);)",
     .message = kLifetime,
     .at = "2:32-2:39"},
    // A field's own rule comes after the rules across its list.
    {.name = "display_on_field",
     .src = R"(#[error("x")]
struct S {
    a: A,
    #[error("field")]
    b: B,
})",
     .message = kErrField,
     .at = "4:5-4:22"},
    {.name = "field_rule_after_cross_field_rules",
     .src = R"(#[error("x")]
struct S {
    #[error("field")]
    #[source] a: A,
    #[source] b: B,
})",
     .message = kDupSource,
     .at = "5:5-5:14"},
    {.name = "display_on_variant_field",
     .src = R"(enum E {
    #[error("a")]
    A { #[error("f")] a: A },
})",
     .message = kErrField,
     .at = "3:9-3:22"},
    // Enums: each variant's rules and display coverage in order, then From source types.
    {.name = "missing_display",
     .src = R"(enum E {
    #[error("a")]
    A,
    /// Doc.
    B { code: u32 },
})",
     .message = kMissing,
     .at = "4:5-5:20"},
    {.name = "missing_display_with_discriminant",
     .src = R"(enum E {
    #[error("a")]
    A = 1,
    B = 2,
})",
     .message = kMissing,
     .at = "4:5-4:10"},
    {.name = "no_display_anywhere",
     .src = R"(enum E {
    A,
    B(#[source] Inner),
})",
     .message = "",
     .at = ""},
    {.name = "all_transparent",
     .src = R"(enum E {
    #[error(transparent)]
    A(Inner),
    #[error(transparent)]
    B(Other),
})",
     .message = "",
     .at = ""},
    {.name = "transparent_and_bare_variant",
     .src = R"(enum E {
    #[error(transparent)]
    A(Inner),
    B,
})",
     .message = "",
     .at = ""},
    {.name = "enum_display_covers_all",
     .src = R"(#[error("e")]
enum E {
    A,
    B(#[from] Inner),
})",
     .message = "",
     .at = ""},
    {.name = "missing_display_after_variant_rules",
     .src = R"(enum E {
    #[error("a")]
    A,
    B(#[source] X, #[source] Y),
})",
     .message = kDupSource,
     .at = "4:20-4:29"},
    {.name = "first_variant_first",
     .src = R"(enum E {
    #[error("a")]
    A(#[from] X, #[from] Y),
    #[from]
    B,
})",
     .message = kDupFrom,
     .at = "3:18-3:25"},
    {.name = "missing_display_before_later_variant",
     .src = R"(enum E {
    #[error("a")]
    A,
    B,
    #[from]
    C,
})",
     .message = kMissing,
     .at = "4:5-4:6"},
    {.name = "same_from_type",
     .src = R"(#[error("e")]
enum E {
    A(#[from] io::Error),
    B {
        #[from]
        cause: io::Error,
    },
})",
     .message = kSameType,
     .at = "5:9-6:25"},
    {.name = "same_from_type_different_spacing",
     .src = R"(#[error("e")]
enum E {
    A(#[from] io::Error),
    B(#[from] io :: Error),
})",
     .message = kSameType,
     .at = "4:7-4:26"},
    {.name = "from_types_differ_by_path",
     .src = R"(#[error("e")]
enum E {
    A(#[from] io::Error),
    B(#[from] std::io::Error),
})",
     .message = "",
     .at = ""},
    {.name = "same_from_type_after_every_variant",
     .src = R"(#[error("e")]
enum E {
    A(#[from] io::Error),
    B(#[from] io::Error),
    C(#[backtrace] X, #[backtrace] Y),
})",
     .message = kDupBt,
     .at = "5:23-5:35"},
    {.name = "enum_attribute_before_variants",
     .src = R"(#[from]
enum E {
    #[source]
    A,
})",
     .message = kFromItem,
     .at = "1:1-1:8"},
};

class Rules : public testing::TestWithParam<Case> {};

// Both checks are EXPECT, so a wrong message does not hide the range that came with it.
TEST_P(Rules, FirstBrokenRuleAndItsRange) {
    const Case& c = GetParam();
    Outcome got = validate_text(c.src);
    EXPECT_EQ(got.message, c.message);
    EXPECT_EQ(got.at, c.at);
}

// The case name becomes the end of the test name, so one case can be picked with a filter.
// GoogleTest accepts only letters, digits and underscores there, and names must not repeat.
INSTANTIATE_TEST_SUITE_P(Valid, Rules, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

// The tokens of `text` in one invisible group, the way a `$t:ty` fragment arrives.
syntax::TokenStream invisible(std::string_view text) {
    test::Source src(text);
    // The whole type becomes a single token, so the parser and the lifetime check have to look
    // inside the group to see it.
    return {syntax::make_group(syntax::Delim::None, src.tokens)};
}

bool non_static(const syntax::TokenStream& tokens) {
    syntax::Cursor c(tokens);
    Result<syntax::Type> ty = syntax::parse_type(c);
    // Leftover tokens count as a failure too; otherwise a row could be judged on just the front
    // part of its type. The false returned below may equal the expected value, but the recorded
    // failure still fails the test.
    if (!ty || !c.eof()) {
        ADD_FAILURE() << "not a type: " << syntax::to_string(tokens);
        return false;
    }
    return contains_non_static_lifetime(*ty);
}

TEST(ContainsNonStaticLifetime, Types) {
    // The search goes through references and the type arguments of a path, at any depth shown
    // here: `Vec<Foo<'a>>` is found through two levels. A 'static argument does not end the list,
    // so `Foo<'static, 'b>` is true, but what lies behind `&'static` is not searched. In a path
    // the last segment counts: `Cow<'a, str>` is true and `a<'a>::B` false. Tuples, arrays,
    // function types, trait object bounds, associated type bindings and const blocks are not
    // entered.
    struct {
        const char* ty;
        bool expected;
    } const cases[] = {
        {"&'a str", true},
        {"&'a mut T", true},
        {"Foo<'a>", true},
        {"Foo<'static, 'b>", true},
        {"Option<&'a E>", true},
        {"Vec<Foo<'a>>", true},
        {"std::borrow::Cow<'a, str>", true},
        {"&'static str", false},
        {"&str", false},
        {"Foo<'static>", false},
        {"Box<dyn Error + 'a>", false},
        {"&'static Foo<'a>", false},
        {"(Foo<'a>,)", false},
        {"[Foo<'a>; 2]", false},
        {"a<'a>::B", false},
        {"<Foo<'a> as Trait>::Assoc", false},
        {"Foo<Item = Bar<'a>>", false},
        {"Foo<N, { 'a' }>", false},
        {"fn(&'a str)", false},
    };
    for (const auto& c : cases) {
        test::Source src(c.ty);
        EXPECT_EQ(non_static(src.tokens), c.expected) << c.ty;
    }
}

// The answer must be the same as for the bare tokens, both when the group is the whole type and
// when it is one argument.
TEST(ContainsNonStaticLifetime, LooksThroughInvisibleGroups) {
    EXPECT_TRUE(non_static(invisible("&'a str")));
    EXPECT_TRUE(non_static(invisible("Foo<'a>")));
    EXPECT_FALSE(non_static(invisible("&'static str")));

    // Option<$t> with $t = &'a E
    test::Source head("Option<"), tail(">");
    // The stream is joined from three parts because an invisible group cannot be written in source
    // text. `Option<` lexes by itself since angle brackets are ordinary punctuation, not group
    // delimiters. The result is `Option`, `<`, one group and `>`, in that order.
    syntax::TokenStream tokens = head.tokens;
    syntax::extend(tokens, invisible("&'a E"));
    syntax::extend(tokens, tail.tokens);
    EXPECT_TRUE(non_static(tokens));
}

} // namespace
} // namespace culprix
