// Attributes and visibility (parse_attr.cpp): every attribute form, and the parts at the cursor.

#include "syntax/parse.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "support.hpp"

namespace culprix {
namespace {

using syntax::AttrForm;
using syntax::Cursor;
using syntax::Delim;
using syntax::Path;
using test::ParsedItem;
using test::text_of;

// The attribute is not parsed alone: a unit struct is appended and the item parser reads the
// whole, so the checks run on the attribute as an item stores it.
TEST(ParseAttr, Attributes) {
    struct Case {
        const char* attr;
        AttrForm form;
        const char* path;
        // A leading `::` is enough to clear this, so `#[::a]` has no `ident` although it names one
        // segment.
        bool single;      // `ident` set
        const char* rest; // the list group or the value
    };
    // These short names keep the table narrow. Inside this test `Path` is the enum value and hides
    // the type `syntax::Path` named above.
    constexpr auto Path = AttrForm::Path, List = AttrForm::List, NameValue = AttrForm::NameValue;
    // The list text keeps its delimiters, so `#[a()]` gives `()` and not an empty string.
    // Invisible groups inside the brackets are looked through: `#[$($(a = 1))]` is a name-value
    // attribute with path `a` and value `1`. A doc comment becomes `doc = "..."` with its inner
    // spaces kept.
    const Case cases[] = {
        {"#[a]", Path, "a", true, ""},
        {"#[a::b]", Path, "a::b", false, ""},
        {"#[::a]", Path, "::a", false, ""},
        {"#[crate::self::r#type]", Path, "crate::self::r#type", false, ""},
        {"#[error(\"x {0}\", .a)]", List, "error", true, "(\"x {0}\", .a)"},
        {"#[a::b[x]]", List, "a::b", false, "[x]"},
        {"#[a{ x y }]", List, "a", true, "{x y}"},
        {"#[a()]", List, "a", true, "()"},
        {"#[doc = \"text\"]", NameValue, "doc", true, "\"text\""},
        {"#[a::b = include_str!(\"f\")]", NameValue, "a::b", false, "include_str!(\"f\")"},
        {"#[$(error(\"x\"))]", List, "error", true, "(\"x\")"},
        {"#[$($(a = 1))]", NameValue, "a", true, "1"},
        {"/** doc */", NameValue, "doc", true, "\" doc \""},
    };
    for (const Case& k : cases) {
        ParsedItem p(std::string(k.attr) + " struct S;");
        ASSERT_TRUE(p.item) << k.attr << ": " << p.error();
        ASSERT_EQ(p.item->attrs.size(), 1u) << k.attr;
        const syntax::Attribute& a = p.item->attrs[0];
        EXPECT_EQ(a.form, k.form) << k.attr;
        EXPECT_EQ(a.path.text(), text_of(k.path)) << k.attr;
        EXPECT_EQ(a.ident != nullptr, k.single) << k.attr;
        if (a.ident) EXPECT_EQ(a.ident->text, k.path);
        // This holds for the doc comment row too, whose source has neither a `#` nor brackets.
        EXPECT_EQ(a.pound->ch, '#');
        EXPECT_EQ(a.bracket->delim, Delim::Bracket);
        // The list is a single group token, so the half-open range of one token prints it whole. A
        // path attribute has neither part and compares as the empty string.
        std::string rest = a.form == AttrForm::List        ? syntax::to_string(a.list, a.list + 1)
                           : a.form == AttrForm::NameValue ? a.value.text()
                                                           : "";
        EXPECT_EQ(rest, text_of(k.rest)) << k.attr;
        EXPECT_EQ(a.eq != nullptr, k.form == AttrForm::NameValue) << k.attr;
    }
}

// Visibility and outer attributes at the cursor, the cursor left after them.
TEST(ParseAttr, VisibilityAndAttributesAtTheCursor) {
    struct Vis {
        const char* src;
        const char* vis;
    };
    // A parenthesis after `pub` counts only if it restricts the visibility: `pub (u8, u16)` stops
    // at `pub` and leaves the tuple type. Likewise `crate x` is a visibility, but `crate::x`
    // starts a path and yields nothing.
    const Vis vis[] = {
        {"pub x", "pub"},
        {"pub(crate) x", "pub(crate)"},
        {"pub(self) x", "pub(self)"},
        {"pub(super) x", "pub(super)"},
        {"pub(in a::b) x", "pub(in a::b)"},
        {"pub (u8, u16)", "pub"},
        {"crate x", "crate"},
        {"crate::x", ""},
        {"$() x", ""},
        {"$(pub(crate)) x", "pub(crate)"},
        {"$(u8)", ""},
        {"x", ""},
    };
    for (const Vis& k : vis) {
        test::Source src(k.src);
        test::make_invisible_groups(src.tokens);
        Cursor vc(src.tokens);
        syntax::TokenRange out;
        // Having no visibility is a success with an empty range, so callers cannot use the status
        // to learn whether one was there.
        ASSERT_TRUE(syntax::parse_visibility(vc, out)) << k.src;
        EXPECT_EQ(out.text(), text_of(k.vis)) << k.src;
        EXPECT_EQ(out.end, vc.pos()) << k.src;
        // `$()` is a visibility that prints as nothing
        if (std::string_view(k.src).substr(0, 3) == "$()") EXPECT_EQ(out.size(), 1u);
    }

    test::Source a("#[a] #[b = 1] x");
    Cursor ac(a.tokens);
    auto attrs = syntax::parse_outer_attrs(ac);
    ASSERT_TRUE(attrs);
    EXPECT_EQ(attrs->size(), 2u);
    EXPECT_EQ(ac.peek()->text, "x");
}

} // namespace
} // namespace culprix
