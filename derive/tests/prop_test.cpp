// Field roles: which field is the source, the from field and the backtrace, and what an enum as a
// whole has.

#include "src/prop.hpp"

#include <gtest/gtest.h>

#include <string>

#include "src/expand/expand.hpp"
#include "src/read/span.hpp"
#include "support.hpp"

namespace culprix {
namespace {

// An item read into the model and its display resolved (the enum's message inherited), as the
// expansion sees it. The model points into the parsed item, which points into the tokens, so the
// whole stays in place.
struct Model : test::Parsed {
    Input input;

    explicit Model(std::string_view text) : test::Parsed(text) {
        if (!ok) return;
        auto read = Input::from_parsed(item);
        if (!read) {
            ADD_FAILURE() << "read error: " << read.error().message << " in " << text;
            return;
        }
        input = read.take();
        resolve_roles(input);
        resolve_display(input);
    }

    const Vec<Field>& fields() const {
        static const Vec<Field> none;
        return input.strukt ? input.strukt->fields : none;
    }
    const Enum& enm() const { return *input.enm; }
};

// "name", "0", or "-" for none.
std::string name_of(const Field* f) {
    if (f == nullptr) return "-";
    return f->member.named ? f->member.ident.text : std::to_string(f->member.index);
}

struct RolesCase {
    const char* item;
    // The field chosen for each role: its name or index, "-" for none.
    const char* source;
    const char* from;
    const char* backtrace;
    const char* distinct_backtrace;
};

TEST(FieldRoles, ChooseByAttributeThenNameOrType) {
    // clang-format off
    const RolesCase cases[] = {
        //  item                                                    source    from  backtrace distinct
        // The name rule applies only when no field carries #[source] or #[from].
        {"struct S { a: A, source: B }",                            "source", "-", "-", "-"},
        {"struct S { #[source] a: A, source: B }",                  "a",      "-", "-", "-"},
        {"struct S { source: A, #[from] b: B }",                    "b",      "b", "-", "-"},
        {"struct S { #[source] a: A, #[from] b: B }",               "a",      "b", "-", "-"},
        {"struct S { r#source: A }",                                "-",      "-", "-", "-"},
        // Positional fields are never a source by name; a backtrace is found by its type.
        {"struct S(Backtrace, A);",                                 "-",      "-", "0", "0"},
        {"struct S(A, #[source] B, std::backtrace::Backtrace);",    "1",      "-", "2", "2"},
        // #[backtrace] beats the type rule, wherever it stands.
        {"struct S { a: Backtrace, #[backtrace] b: Option<Backtrace> }", "-", "-", "b", "b"},
        // A #[from] field that is the backtrace is no distinct backtrace.
        {"struct S { #[from] a: Backtrace }",                       "a",      "a", "a", "-"},
        {"struct S { #[from] #[backtrace] a: E }",                  "a",      "a", "a", "-"},
        {"struct S { #[from] a: Backtrace, #[backtrace] b: Option<Backtrace> }", "a", "a", "b", "b"},
        {"struct S { #[from] a: E, b: Backtrace }",                 "a",      "a", "b", "b"},
        {"struct S;",                                               "-",      "-", "-", "-"},
    };
    // clang-format on
    for (const RolesCase& c : cases) {
        SCOPED_TRACE(c.item);
        Model m(c.item);
        const Roles roles = roles_of(m.fields());
        EXPECT_EQ(name_of(role_field(m.fields(), roles.source)), c.source);
        EXPECT_EQ(name_of(role_field(m.fields(), roles.from)), c.from);
        EXPECT_EQ(name_of(role_field(m.fields(), roles.backtrace)), c.backtrace);
        EXPECT_EQ(name_of(role_field(m.fields(), roles.distinct_backtrace)), c.distinct_backtrace);
    }
}

TEST(FieldRoles, BacktraceTypeIsAPlainPathEndingInBacktrace) {
    const std::pair<const char*, bool> cases[] = {
        {"Backtrace", true},
        {"std::backtrace::Backtrace", true},
        {"crate::Backtrace", true},
        {"::std::backtrace::Backtrace", true},
        {"Backtrace<>", true},
        {"<T as Trait>::Backtrace", true},
        {"Backtrace<T>", false},
        {"Option<Backtrace>", false},
        {"&Backtrace", false},
        {"Box<Backtrace>", false},
        {"(Backtrace)", false},
        {"[Backtrace; 1]", false},
        {"Backtrace::Inner", false},
        {"backtrace", false},
        // A macro_rules type fragment: an invisible group around the type.
        {"$(Backtrace)", true},
        {"$($(std::backtrace::Backtrace))", true},
        {"$(Option<Backtrace>)", false},
    };
    for (const auto& [ty, expected] : cases) {
        SCOPED_TRACE(ty);
        Model m(std::string("struct S { f: ") + ty + " }");
        ASSERT_EQ(m.fields().size(), 1u);
        EXPECT_EQ(type_is_backtrace(*m.fields()[0].ty), expected);
        EXPECT_EQ(is_backtrace(m.fields()[0]), expected);
    }
}

TEST(FieldRoles, SourceSpanIsTheAttributeNameElseTheMember) {
    Model m("#[error(\"x\")]\n"
            "struct S {\n"
            "    #[from] #[source] a: A,\n" // line 3: `source` at 3:15
            "    #[from] b: B,\n"           // line 4: `from` at 4:7
            "    source: C,\n"              // line 5: `source` at 5:5
            "}");
    const auto& f = m.fields();
    ASSERT_EQ(f.size(), 3u);
    EXPECT_EQ(m.src.pos(source_span(f[0])), "3:15");
    EXPECT_EQ(m.src.pos(source_span(f[1])), "4:7");
    EXPECT_EQ(m.src.pos(source_span(f[2])), "5:5");

    // A positional member carries the span it was read with: here the format string's.
    Model tuple("#[error(\"x\")] struct S(E);");
    ASSERT_EQ(tuple.fields().size(), 1u);
    EXPECT_EQ(tuple.src.pos(source_span(tuple.fields()[0])), "1:9");
}

struct EnumCase {
    const char* item;
    bool source;
    bool backtrace;
    bool display;
};

TEST(EnumRoles, SourceBacktraceAndDisplayOfTheWholeEnum) {
    // clang-format off
    const EnumCase cases[] = {
        //  item                                                    source backtrace display
        {"enum E {}",                                               false, false, true},
        {"enum E { A, B(u8) }",                                     false, false, false},
        {"enum E { A, #[error(\"b\")] B }",                          false, false, true},
        {"#[error(\"e\")] enum E { A, B }",                          false, false, true},
        // All transparent, or an enum-level mark (copied to the variants), displays.
        {"enum E { #[error(transparent)] A(X), #[error(transparent)] B(Y) }", true, false, true},
        {"enum E { #[error(transparent)] A(X), B(Y) }",             true,  false, false},
        {"#[error(transparent)] enum E { A(X), B(Y) }",             true,  false, true},
        {"enum E { A { source: X }, B }",                           true,  false, false},
        {"enum E { A(#[from] X), B(Backtrace) }",                   true,  true,  false},
        {"enum E { A { #[backtrace] trace: Bt } }",                 false, true,  false},
    };
    // clang-format on
    for (const EnumCase& c : cases) {
        SCOPED_TRACE(c.item);
        Model m(c.item);
        ASSERT_TRUE(m.input.enm.has_value());
        EXPECT_EQ(has_source(m.enm()), c.source);
        EXPECT_EQ(has_backtrace(m.enm()), c.backtrace);
        EXPECT_EQ(has_display(m.enm()), c.display);
    }
}

} // namespace
} // namespace culprix
