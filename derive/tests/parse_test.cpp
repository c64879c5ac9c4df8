// The item parser: every item shape rustc accepts, the syntax tree it builds, the split of
// generics, the parser's messages and positions, and deep nesting.

#include "syntax/parse.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "support.hpp"

namespace culprix {
namespace {

using syntax::ArgsKind;
using syntax::AttrForm;
using syntax::Cursor;
using syntax::Delim;
using syntax::FieldsKind;
using syntax::GenericArg;
using syntax::GenericArgKind;
using syntax::GenericParamKind;
using syntax::Item;
using syntax::ItemKind;
using syntax::Path;
using syntax::TokenStream;
using syntax::Type;
using syntax::TypeKind;

// Source text lexed, with invisible groups made, and parsed as an item.
struct Parsed {
    test::Source src;
    syntax::Result<Item> item;

    explicit Parsed(std::string_view text) : src(text), item(parse(src)) {}
    Parsed(const Parsed&) = delete;
    Parsed& operator=(const Parsed&) = delete;

    static syntax::Result<Item> parse(test::Source& s) {
        test::make_invisible_groups(s.tokens);
        return syntax::parse_item(s.tokens);
    }
    std::string error() const {
        return item ? "parsed" : item.error().message + " @" + src.range(item.error());
    }
};

// ---------------------------------------------------------------------------------------------
// Structure as compact text.

std::string dump(const Type& t);

std::string dump_args(const syntax::GenericArgs& a) {
    std::string s;
    if (a.kind == ArgsKind::Angle) {
        s += "<";
        for (std::size_t i = 0; i < a.args.size(); ++i) {
            const GenericArg& g = a.args[i];
            if (i) s += ",";
            switch (g.kind) {
            case GenericArgKind::Lifetime: s += "'" + g.lifetime; break;
            case GenericArgKind::Type: s += dump(g.ty.at(0)); break;
            case GenericArgKind::Const: s += "#" + g.tokens.text(); break;
            case GenericArgKind::AssocType: s += g.ident->text + "=" + dump(g.ty.at(0)); break;
            case GenericArgKind::AssocConst: s += g.ident->text + "=#"; break;
            case GenericArgKind::Constraint: s += g.ident->text + ":"; break;
            }
        }
        s += ">";
    } else if (a.kind == ArgsKind::Paren) {
        s += "(";
        for (std::size_t i = 0; i < a.args.size(); ++i) s += (i ? "," : "") + dump(a.args[i].ty.at(0));
        s += ")";
        if (!a.output.empty()) s += "->" + dump(a.output[0]);
    }
    return s;
}

std::string dump_path(const Path& p) {
    std::string s = p.leading_colon ? "::" : "";
    for (std::size_t i = 0; i < p.segments.size(); ++i) {
        if (i) s += "::";
        s += p.segments[i].ident->text + dump_args(p.segments[i].args);
    }
    return s;
}

// Paths as written with their arguments (a qualified self in braces), "&'a T", "*T", "[T]",
// "[T;]", tuples "(A,B,)", "paren(T)", "group(T)", and the kinds that keep no parts: "!",
// "_", "fn", "dyn", "impl", "m!".
std::string dump(const Type& t) {
    switch (t.kind) {
    case TypeKind::Path: return (t.qself.empty() ? "" : "{" + dump(t.qself[0]) + "}") + dump_path(t.path);
    case TypeKind::Reference:
        return "&" + (t.lifetime.empty() ? "" : "'" + t.lifetime + " ") + dump(t.elems.at(0));
    case TypeKind::Ptr: return "*" + dump(t.elems.at(0));
    case TypeKind::Slice: return "[" + dump(t.elems.at(0)) + "]";
    case TypeKind::Array: return "[" + dump(t.elems.at(0)) + ";]";
    case TypeKind::Tuple: {
        std::string s = "(";
        for (const Type& e : t.elems) s += dump(e) + ",";
        return s + ")";
    }
    case TypeKind::Never: return "!";
    case TypeKind::Infer: return "_";
    case TypeKind::BareFn: return "fn";
    case TypeKind::TraitObject: return "dyn";
    case TypeKind::ImplTrait: return "impl";
    case TypeKind::Macro: return dump_path(t.path) + "!";
    case TypeKind::Paren: return "paren(" + dump(t.elems.at(0)) + ")";
    case TypeKind::Group: return "group(" + dump(t.elems.at(0)) + ")";
    }
    return "?";
}

std::string dump_fields(const syntax::Fields& f) {
    if (f.kind == FieldsKind::Unit) return "";
    std::string s = f.kind == FieldsKind::Named ? "{" : "(";
    for (std::size_t i = 0; i < f.list.size(); ++i) {
        const syntax::Field& fl = f.list[i];
        if (i) s += ", ";
        if (!fl.attrs.empty()) s += "#" + std::to_string(fl.attrs.size()) + " ";
        if (!fl.vis.empty()) s += fl.vis.text() + " ";
        if (fl.ident) s += fl.ident->text + ": ";
        s += dump(fl.ty);
        if (!fl.default_value.empty()) s += " = " + fl.default_value.text();
    }
    return s + (f.kind == FieldsKind::Named ? "}" : ")");
}

std::string text(const TokenStream& ts) { return syntax::to_string(ts); }

// Without spaces: expectations are written as Rust is, while printed tokens are spaced.
std::string squash(std::string_view s) {
    std::string out;
    for (char ch : s)
        if (ch != ' ') out += ch;
    return out;
}

// Rust text as tokens print it.
std::string text_of(std::string_view rust) {
    test::Source src(rust);
    return syntax::to_string(src.tokens);
}

// "struct S impl<..> ty<..> where[..]#n, {a: T}" or "enum E {A, B(u8), C = 3}".
std::string summary(const Item& it) {
    std::string s = it.kind == ItemKind::Struct ? "struct " : it.kind == ItemKind::Enum ? "enum " : "union ";
    s += it.ident->text;
    TokenStream ig, tg, wc;
    syntax::impl_generics_tokens(it.generics, ig);
    syntax::type_generics_tokens(it.generics, tg);
    syntax::where_clause_tokens(it.generics, wc);
    if (!ig.empty()) s += " impl" + text(ig) + " ty" + text(tg);
    if (const auto& w = it.generics.where_clause)
        s += " where[" + w->predicates.text() + "]#" + std::to_string(w->count) +
             (w->trailing_comma ? "," : "");
    if (it.kind == ItemKind::Enum) {
        s += " {";
        for (std::size_t i = 0; i < it.variants.size(); ++i) {
            const syntax::Variant& v = it.variants[i];
            if (i) s += ", ";
            if (!v.attrs.empty()) s += "#" + std::to_string(v.attrs.size()) + " ";
            if (!v.vis.empty()) s += v.vis.text() + " ";
            s += v.ident->text + dump_fields(v.fields);
            if (!v.discriminant.empty()) s += " = " + v.discriminant.text();
        }
        s += "}";
    } else {
        std::string f = dump_fields(it.fields);
        if (!f.empty()) s += " " + f;
    }
    return s;
}

// ---------------------------------------------------------------------------------------------
// Items

TEST(ParseItem, EveryItemShape) {
    struct Case {
        const char* src;
        const char* summary;
    };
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
        Parsed p(k.src);
        ASSERT_TRUE(p.item) << k.src << ": " << p.error();
        EXPECT_EQ(squash(summary(*p.item)), squash(k.summary)) << k.src;
    }
}

TEST(ParseItem, NodesKeepTheirTokens) {
    Parsed p("#[a] #[b(c)] pub struct S<T> where T: X { #[f] pub a: Vec<T> = Vec::new(), b: u8 }");
    ASSERT_TRUE(p.item) << p.error();
    const Item& it = *p.item;
    EXPECT_EQ(it.tokens.size(), p.src.tokens.size());
    EXPECT_EQ(it.vis.text(), "pub");
    EXPECT_EQ(it.keyword->text, "struct");
    EXPECT_EQ(p.src.pos(it.attrs[1].first_span()), "1:6");
    EXPECT_EQ(p.src.map.end(it.attrs[1].last_span()).column, 13u); // through "]"
    ASSERT_EQ(it.fields.list.size(), 2u);
    const syntax::Field& a = it.fields.list[0];
    EXPECT_EQ(a.tokens.text(), text_of("#[f] pub a: Vec<T>")); // the default is not part of the field
    EXPECT_EQ(a.default_value.text(), text_of("Vec::new()"));
    EXPECT_EQ(a.ty.tokens.text(), text_of("Vec<T>"));
    EXPECT_EQ(it.fields.list[1].tokens.text(), text_of("b: u8"));
    EXPECT_EQ(it.fields.group->delim, Delim::Brace);

    Parsed e("enum E { #[x] A(u8) = 1 + 2, B { c: u8 } }");
    ASSERT_TRUE(e.item) << e.error();
    EXPECT_EQ(e.item->variants[0].tokens.text(), text_of("#[x] A(u8) = 1 + 2"));
    EXPECT_EQ(e.item->variants[0].fields.kind, FieldsKind::Unnamed);
    EXPECT_EQ(e.item->variants[1].tokens.text(), text_of("B { c: u8 }"));
    EXPECT_EQ(e.item->variants[1].fields.list[0].ident->text, "c");
}

TEST(ParseItem, Attributes) {
    struct Case {
        const char* attr;
        AttrForm form;
        const char* path;
        bool single;      // `ident` set
        const char* rest; // the list group or the value
    };
    constexpr auto Path = AttrForm::Path, List = AttrForm::List, NameValue = AttrForm::NameValue;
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
        Parsed p(std::string(k.attr) + " struct S;");
        ASSERT_TRUE(p.item) << k.attr << ": " << p.error();
        ASSERT_EQ(p.item->attrs.size(), 1u) << k.attr;
        const syntax::Attribute& a = p.item->attrs[0];
        EXPECT_EQ(a.form, k.form) << k.attr;
        EXPECT_EQ(a.path.text(), text_of(k.path)) << k.attr;
        EXPECT_EQ(a.ident != nullptr, k.single) << k.attr;
        if (a.ident) EXPECT_EQ(a.ident->text, k.path);
        EXPECT_EQ(a.pound->ch, '#');
        EXPECT_EQ(a.bracket->delim, Delim::Bracket);
        std::string rest = a.form == AttrForm::List        ? syntax::to_string(a.list, a.list + 1)
                           : a.form == AttrForm::NameValue ? a.value.text()
                                                           : "";
        EXPECT_EQ(rest, text_of(k.rest)) << k.attr;
        EXPECT_EQ(a.eq != nullptr, k.form == AttrForm::NameValue) << k.attr;
    }
}

TEST(ParseItem, GenericParams) {
    Parsed p("struct S<#[x] 'a: 'b, T: Clone + 'a = Vec<u8>, const N: usize = { 3 }, U>(T);");
    ASSERT_TRUE(p.item) << p.error();
    const auto& ps = p.item->generics.params;
    ASSERT_EQ(ps.size(), 4u);
    EXPECT_TRUE(p.item->generics.has_type_params());
    EXPECT_EQ(p.item->generics.lt->ch, '<');
    EXPECT_EQ(p.item->generics.gt->ch, '>');
    struct Want {
        GenericParamKind kind;
        const char* name;
        const char* decl;
        const char* def;
        std::size_t attrs;
    };
    const Want want[] = {
        {GenericParamKind::Lifetime, "'a", "#[x] 'a: 'b", "", 1},
        {GenericParamKind::Type, "T", "T: Clone + 'a", "Vec<u8>", 0},
        {GenericParamKind::Const, "N", "const N: usize", "{ 3 }", 0},
        {GenericParamKind::Type, "U", "U", "", 0},
    };
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(ps[i].kind, want[i].kind) << i;
        EXPECT_EQ(ps[i].name_text, want[i].name) << i;
        EXPECT_EQ(ps[i].name.text(), text_of(want[i].name)) << i;
        EXPECT_EQ(ps[i].decl.text(), text_of(want[i].decl)) << i;
        EXPECT_EQ(ps[i].default_value.text(), text_of(want[i].def)) << i;
        EXPECT_EQ(ps[i].attrs.size(), want[i].attrs) << i;
    }

    Parsed q("struct S<'a, const N: u8>(&'a [u8; N]);");
    ASSERT_TRUE(q.item) << q.error();
    EXPECT_FALSE(q.item->generics.has_type_params());
}

// A macro's `$lt:lifetime` arrives as an invisible group: it stands wherever a lifetime may, and
// is read as the lifetime it holds (through groups wrapped around it by further macros).
TEST(ParseItem, LifetimesInInvisibleGroups) {
    Parsed p(
        "struct S<$('a), 'b: $('a) + $($('a)), T: $('a)>(&$('a) T, Cow<$('a), T>, for<$('h)> fn(&$('h) u8)) "
        "where $('a): 'b, for<$('h)> &$('h) T: X<$('h)>, T: $('a) + Sized;");
    ASSERT_TRUE(p.item) << p.error();
    const auto& ps = p.item->generics.params;
    ASSERT_EQ(ps.size(), 3u);
    EXPECT_EQ(ps[0].kind, GenericParamKind::Lifetime);
    EXPECT_EQ(ps[0].name_text, "'a");
    EXPECT_EQ(ps[1].name_text, "'b");
    const auto& fields = p.item->fields.list;
    ASSERT_EQ(fields.size(), 3u);
    EXPECT_EQ(dump(fields[0].ty), "&'a T");
    EXPECT_EQ(dump(fields[1].ty), "Cow<'a,T>");
    EXPECT_EQ(Parsed("struct S<$(T)>(T);").error(), "expected lifetime, identifier, or `const` @1:11-1:12");
}

// The split generics are input tokens with their spans: the item's own angle brackets, each
// parameter's declaration, the names, the where-clause as written.
TEST(ParseItem, SplitGenericsKeepInputSpans) {
    Parsed p("struct S<T: Clone = u8, 'a> where T: 'a { a: &'a T }");
    ASSERT_TRUE(p.item) << p.error();
    TokenStream ig, tg, wc;
    syntax::impl_generics_tokens(p.item->generics, ig);
    syntax::type_generics_tokens(p.item->generics, tg);
    syntax::where_clause_tokens(p.item->generics, wc);
    EXPECT_EQ(test::with_spans(ig, p.src), "<@1:9 '@1:25 a@1:26 ,@call T@1:10 :@1:11 Clone@1:13 >@1:27");
    EXPECT_EQ(test::with_spans(tg, p.src), "<@1:9 '@1:25 a@1:26 ,@call T@1:10 >@1:27");
    EXPECT_EQ(test::with_spans(wc, p.src), "where@1:29 T@1:35 :@1:36 '@1:38 a@1:39");

    // No parameters: nothing at all, also for "<>"; no predicates: no where-clause.
    for (const char* src : {"struct S where { a: u8 }", "struct S<> { a: u8 }", "struct S;"}) {
        Parsed q(src);
        ASSERT_TRUE(q.item) << q.error();
        TokenStream a, b, c;
        syntax::impl_generics_tokens(q.item->generics, a);
        syntax::type_generics_tokens(q.item->generics, b);
        syntax::where_clause_tokens(q.item->generics, c);
        EXPECT_TRUE(a.empty() && b.empty() && c.empty()) << src;
    }
}

// Tokens print the same text wherever they stand; only spacing that the tokens carry shows.
TEST(ParseItem, EqualTokensPrintEqualText) {
    Parsed a("struct S<'a, T: Clone> where T: Into<u8> { a: &'a Vec<T> }");
    Parsed b("struct S<\n  'a,\n  T:Clone\n>\nwhere\n  T:Into<u8>\n{\n  a:&'a Vec<T>\n}");
    ASSERT_TRUE(a.item && b.item);
    EXPECT_EQ(summary(*a.item), summary(*b.item));
    EXPECT_EQ(a.item->fields.list[0].ty.tokens.text(), text_of("&'a Vec<T>"));
    EXPECT_EQ(a.item->fields.list[0].ty.tokens.text(), b.item->fields.list[0].ty.tokens.text());
    EXPECT_NE(a.src.pos(a.item->fields.list[0].ty.tokens.first_span()),
              b.src.pos(b.item->fields.list[0].ty.tokens.first_span()));
    EXPECT_EQ(a.item->generics.where_clause->predicates.text(), text_of("T: Into<u8>"));
}

TEST(ParseItem, Errors) {
    struct Case {
        const char* src;
        const char* error; // message @ start-end
    };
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
        Parsed p(k.src);
        EXPECT_EQ(p.error(), k.error) << k.src;
    }
}

// Every keyword of the word table where a name stands: the parser and the lexer do what the
// table's predicates say (words.hpp), the later editions' keywords accepted as names.
TEST(ParseItem, WordsWhereANameStands) {
    std::vector<std::string_view> words{"_"};
    for (const syntax::Word& w : syntax::kWords) words.emplace_back(w.text.data(), w.text.size());
    for (std::string_view w : words) {
        const std::string word(w);
        const StrView sw(word.data(), word.size());
        EXPECT_EQ(Parsed("struct S { " + word + ": u8 }").error() == "parsed", syntax::may_name_field(sw))
            << word;
        EXPECT_EQ(Parsed("struct " + word + ";").error() == "parsed", syntax::may_name_item(sw)) << word;
        EXPECT_EQ(Parsed("struct S<" + word + ">(u8);").error() == "parsed", syntax::may_name_item(sw))
            << word;
        EXPECT_EQ(Parsed("struct S(X::" + word + ");").error() == "parsed", syntax::may_be_path_segment(sw))
            << word;
        syntax::SourceMap map;
        EXPECT_EQ(syntax::lex("r#" + word, map).ok(), syntax::may_be_raw(sw)) << word;
        if (syntax::may_be_raw(sw)) EXPECT_EQ(Parsed("struct S { r#" + word + ": u8 }").error(), "parsed");
    }
    EXPECT_TRUE(syntax::may_name_field("dyn"));
    EXPECT_FALSE(syntax::may_name_field("self"));
}

// ---------------------------------------------------------------------------------------------
// Types

// Lexes `src` and parses one type that takes every token.
struct ParsedType {
    test::Source src;
    std::optional<Type> ty;
    std::string error;

    explicit ParsedType(std::string_view text, bool plus = true) : src(text) {
        test::make_invisible_groups(src.tokens);
        Cursor c(src.tokens);
        auto r = syntax::parse_type(c, plus);
        if (!r) {
            error = r.error().message + " @" + src.range(r.error());
            return;
        }
        if (auto end = c.expect_end(); !end) {
            error = end.error().message + " @" + src.range(end.error());
            return;
        }
        ty = r.take();
    }
};

TEST(ParseType, EveryTypeForm) {
    struct Case {
        const char* src;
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
        ASSERT_TRUE(p.ty) << k.src << ": " << p.error;
        EXPECT_EQ(squash(dump(*p.ty)), squash(k.dump)) << k.src;
        EXPECT_EQ(p.ty->tokens.text(), syntax::to_string(p.src.tokens)) << k.src;
    }
}

TEST(ParseType, PartsOfPathsAndArguments) {
    ParsedType q("<Vec<T> as a::Tr<u8>>::B");
    ASSERT_TRUE(q.ty) << q.error;
    ASSERT_EQ(q.ty->qself.size(), 1u);
    EXPECT_EQ(q.ty->qself[0].tokens.text(), text_of("Vec<T>"));
    EXPECT_EQ(q.ty->path.tokens.text(), text_of("a::Tr<u8>>::B"));
    EXPECT_FALSE(q.ty->path.single_ident());

    ParsedType f("Vec::<u8>");
    ASSERT_TRUE(f.ty);
    EXPECT_EQ(f.ty->path.segments[0].args.tokens.text(), text_of("::<u8>"));

    ParsedType g("Box<dyn Fn(u8, u16) -> u32>");
    ASSERT_TRUE(g.ty);
    const GenericArg& arg = g.ty->path.segments[0].args.args[0];
    EXPECT_EQ(arg.kind, GenericArgKind::Type);
    EXPECT_EQ(arg.tokens.text(), text_of("dyn Fn(u8, u16) -> u32"));
    EXPECT_EQ(arg.ty[0].kind, TypeKind::TraitObject);

    ParsedType h("Fn(u8, u16) -> u32");
    ASSERT_TRUE(h.ty);
    const syntax::GenericArgs& pa = h.ty->path.segments[0].args;
    EXPECT_EQ(pa.kind, ArgsKind::Paren);
    EXPECT_EQ(pa.tokens.text(), text_of("(u8, u16) -> u32"));
    ASSERT_EQ(pa.args.size(), 2u);
    EXPECT_EQ(pa.args[1].tokens.text(), "u16");

    ParsedType b("X<Item<'a> = Vec<T>, N = 3, Item: Clone>");
    ASSERT_TRUE(b.ty);
    const auto& args = b.ty->path.segments[0].args.args;
    ASSERT_EQ(args.size(), 3u);
    EXPECT_EQ(args[0].ident->text, "Item");
    EXPECT_EQ(args[0].ty.at(0).tokens.text(), text_of("Vec<T>"));
    EXPECT_EQ(args[0].tokens.text(), text_of("Item<'a> = Vec<T>"));
    EXPECT_EQ(args[1].kind, GenericArgKind::AssocConst);
    EXPECT_EQ(args[1].ident->text, "N");
    EXPECT_EQ(args[2].kind, GenericArgKind::Constraint);
    EXPECT_EQ(args[2].tokens.text(), text_of("Item: Clone"));

    ParsedType one("T");
    ASSERT_TRUE(one.ty);
    ASSERT_TRUE(one.ty->path.single_ident());
    EXPECT_EQ(one.ty->path.single_ident()->text, "T");
    for (const char* src : {"::T", "T<u8>", "a::T", "T()"}) {
        ParsedType p(src);
        ASSERT_TRUE(p.ty) << src;
        EXPECT_FALSE(p.ty->path.single_ident()) << src;
    }

    ParsedType peeled("$($(&'a u8))");
    ASSERT_TRUE(peeled.ty);
    EXPECT_EQ(peeled.ty->kind, TypeKind::Group);
    EXPECT_EQ(peeled.ty->peel().kind, TypeKind::Reference);
    EXPECT_EQ(peeled.ty->peel().lifetime, "a");
    EXPECT_EQ(&peeled.ty->elems[0].elems[0], &peeled.ty->peel());
}

TEST(ParseType, WithoutPlus) {
    // After `as` or `&`, a "+" ends the type.
    for (const char* src : {"u8 + 1", "dyn A + B", "Tr + 'a", "impl A + B"}) {
        test::Source s(src);
        Cursor c(s.tokens);
        auto r = syntax::parse_type(c, false);
        ASSERT_TRUE(r) << src;
        EXPECT_EQ(syntax::to_string(c.pos(), c.end()).substr(0, 1), "+") << src;
    }
}

TEST(ParseType, Errors) {
    struct Case {
        const char* src;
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
        EXPECT_EQ(p.ty ? std::string("parsed") : p.error, k.error) << k.src;
    }
}

// ---------------------------------------------------------------------------------------------
// Expressions

TEST(SkipExpr, StopsAtTheTopLevelComma) {
    struct Case {
        const char* src;
        const char* expr;
    };
    const Case cases[] = {
        {"1, x", "1"},
        {"1 << 2, x", "1 << 2"},
        {"a < b, c > d", "a < b"},
        {"size_of::<(u8, u16)>(), x", "size_of::<(u8, u16)>()"},
        {"foo::<u8, u16>(), x", "foo::<u8, u16>()"},
        {"a::b::<T, U>::c, x", "a::b::<T, U>::c"},
        {"X as isize, x", "X as isize"},
        {"X as Foo<u8, u16> + 1, x", "X as Foo<u8, u16> + 1"},
        {"<u8 as Tr<A, B>>::N, x", "<u8 as Tr<A, B>>::N"},
        {"1 + <T>::f::<A, B>(), x", "1 + <T>::f::<A, B>()"},
        {"-<Vec<A, B>>::N, x", "-<Vec<A, B>>::N"},
        {"f(a, b) [c, d] {e, f}, x", "f(a, b) [c, d] {e, f}"},
        {"a?, x", "a?"},
        {"x..=y", "x..=y"},
        {"if a < b { 1 } else { 2 }, x", "if a < b { 1 } else { 2 }"},
        {"$(a, b), x", "a, b"},
    };
    for (const Case& k : cases) {
        test::Source s(k.src);
        test::make_invisible_groups(s.tokens);
        Cursor c(s.tokens);
        syntax::TokenRange r;
        auto st = syntax::skip_expr(c, r);
        ASSERT_TRUE(st) << k.src << ": " << st.error().message;
        EXPECT_EQ(r.text(), text_of(k.expr)) << k.src;
        EXPECT_EQ(c.pos(), r.end);
    }

    for (const char* src : {"", ", x"}) {
        test::Source s(src);
        Cursor c(s.tokens);
        syntax::TokenRange r;
        auto st = syntax::skip_expr(c, r);
        ASSERT_FALSE(st) << src;
        EXPECT_EQ(st.error().message,
                  *src ? "expected an expression" : "unexpected end of input, expected an expression");
    }
}

TEST(ParseExprPath, PathsAndTheirErrors) {
    struct Case {
        const char* src;
        const char* rest; // what follows the path, or the error
    };
    const Case cases[] = {
        {"a", ""},
        {"a.b", ". b"},
        {"::a::b(x)", "(x)"},
        {"Vec::<u8, u16>::new()", "()"},
        {"<T as Tr<A, B>>::f::<C, D>, x", ", x"},
        {"<T>::f + 1", "+ 1"},
        {"self::x", ""},
        {"Self::X", ""},
        {"a::<T>", ""},
        {"$(x + y) + 1", "+ 1"},
        {"a::b::", "::"},
        {", x", "expected identifier @1:1-1:2"},
        {"", "unexpected end of input, expected identifier @call"},
        {"1", "expected identifier @1:1-1:2"},
        {"if", "expected identifier, found keyword `if` @1:1-1:3"},
        {"a::<u8", "unexpected end of input, expected `,` or `>` @call"},
        {"<T as Tr>", "unexpected end of input, expected `::` @call"},
        {"<T as Tr>::", "unexpected end of input, expected identifier @call"},
        {"<>::a", "expected type @1:2-1:3"},
    };
    for (const Case& k : cases) {
        test::Source s(k.src);
        test::make_invisible_groups(s.tokens);
        Cursor c(s.tokens);
        auto st = syntax::parse_expr_path(c);
        std::string got =
            st ? syntax::to_string(c.pos(), c.end()) : st.error().message + " @" + s.range(st.error());
        EXPECT_EQ(got, st ? text_of(k.rest) : k.rest) << k.src;
    }
}

TEST(ParseAngleArgs, TakesTheListAtTheCursor) {
    test::Source s("<u8, 'a, N = 3>()");
    Cursor c(s.tokens);
    auto r = syntax::parse_angle_args(c);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->args.size(), 3u);
    EXPECT_EQ(r->tokens.text(), text_of("<u8, 'a, N = 3>"));
    EXPECT_EQ(syntax::to_string(c.pos(), c.end()), "()");

    test::Source bad("u8>");
    Cursor d(bad.tokens);
    EXPECT_EQ(syntax::parse_angle_args(d).error().message, "expected `<`");
}

TEST(ParsePieces, WhereClauseVisibilityAndPaths) {
    test::Source s("where T: A + B, 'a: 'b, { }");
    Cursor c(s.tokens);
    auto w = syntax::parse_where_clause(c);
    ASSERT_TRUE(w && w->has_value());
    EXPECT_EQ((*w)->count, 2u);
    EXPECT_TRUE((*w)->trailing_comma);
    EXPECT_EQ((*w)->predicates.text(), text_of("T: A + B, 'a: 'b,"));
    EXPECT_EQ((*w)->where_token->text, "where");
    EXPECT_TRUE(c.peek()->is_group(Delim::Brace));

    test::Source none("{ }");
    Cursor n(none.tokens);
    auto nw = syntax::parse_where_clause(n);
    ASSERT_TRUE(nw);
    EXPECT_FALSE(nw->has_value());

    struct Vis {
        const char* src;
        const char* vis;
    };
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
        ASSERT_TRUE(syntax::parse_visibility(vc, out)) << k.src;
        EXPECT_EQ(out.text(), text_of(k.vis)) << k.src;
        EXPECT_EQ(out.end, vc.pos()) << k.src;
        // `$()` is a visibility that prints as nothing
        if (std::string_view(k.src).substr(0, 3) == "$()") EXPECT_EQ(out.size(), 1u);
    }

    test::Source p("$(a::B<u8>) x");
    test::make_invisible_groups(p.tokens);
    Cursor pc(p.tokens);
    auto path = syntax::parse_type_path(pc);
    ASSERT_TRUE(path);
    EXPECT_EQ(dump_path(*path), "a::B<u8>");
    EXPECT_EQ(pc.peek()->text, "x");

    test::Source g("<'a, T: Clone = u8> x");
    Cursor gc(g.tokens);
    auto gen = syntax::parse_generics(gc);
    ASSERT_TRUE(gen);
    EXPECT_EQ(gen->params.size(), 2u);
    EXPECT_FALSE(gen->where_clause);
    EXPECT_EQ(gc.peek()->text, "x");

    test::Source a("#[a] #[b = 1] x");
    Cursor ac(a.tokens);
    auto attrs = syntax::parse_outer_attrs(ac);
    ASSERT_TRUE(attrs);
    EXPECT_EQ(attrs->size(), 2u);
    EXPECT_EQ(ac.peek()->text, "x");
}

// ---------------------------------------------------------------------------------------------
// Cursor and lookahead

TEST(Cursor, PeeksAndMessages) {
    test::Source s("a : : b - > 'c");
    Cursor c(s.tokens);
    EXPECT_TRUE(c.peek_ident("a"));
    EXPECT_FALSE(c.peek_punct("::", 1)); // ": :" is not joint
    EXPECT_FALSE(c.peek_punct("->", 4));
    test::Source j("a::b 'c ->");
    Cursor d(j.tokens);
    EXPECT_TRUE(d.peek_punct("::", 1));
    EXPECT_TRUE(d.peek_lifetime(4));
    EXPECT_TRUE(d.peek_punct("->", 6));
    EXPECT_TRUE(c.peek_lifetime(6));
    EXPECT_FALSE(c.peek_lifetime(5));
    EXPECT_TRUE(d.eat_ident("a"));
    EXPECT_TRUE(d.eat_punct("::"));
    EXPECT_FALSE(d.eat_punct("::"));
    EXPECT_EQ(d.peek()->text, "b");

    // Inside a group, the end of input is the closing delimiter; errors at a group point at its
    // opening delimiter.
    test::Source g("f(x) [ ]");
    Cursor top(g.tokens);
    top.advance(1);
    EXPECT_EQ(g.range(top.error("expected thing")), "1:2-1:3");
    EXPECT_EQ(top.error("expected thing").message, "expected thing");
    Cursor in = top.enter(g.tokens[2]);
    EXPECT_EQ(in.depth(), 1u);
    auto e = in.error("expected thing");
    EXPECT_EQ(e.message, "unexpected end of input, expected thing");
    EXPECT_EQ(g.range(e), "1:8-1:9");
    EXPECT_TRUE(in.expect_end());
    auto left = top.expect_end();
    ASSERT_FALSE(left);
    EXPECT_EQ(left.error().message, "unexpected token");
    EXPECT_EQ(g.range(left.error()), "1:2-1:3");
}

TEST(Lookahead, WordsWhatItExpected) {
    test::Source s("x [ ]");
    Cursor c(s.tokens);
    Cursor end = c.enter(s.tokens[1]);
    auto message = [](const Cursor& at, int n) {
        syntax::Lookahead la(at);
        if (n > 0) EXPECT_FALSE(la.peek_str_lit("string literal"));
        if (n > 1) EXPECT_FALSE(la.peek_ident("transparent", "`transparent`"));
        if (n > 2) EXPECT_FALSE(la.peek_punct("::", "`::`"));
        if (n > 3) la.expect("parentheses");
        return la.error().message;
    };
    EXPECT_EQ(message(c, 0), "unexpected token");
    EXPECT_EQ(message(c, 1), "expected string literal");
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
        for (std::size_t i = 0; i < n; ++i) {
            TokenStream outer;
            outer.push_back(syntax::make_group(Delim::Bracket, std::move(ts)));
            ts = std::move(outer);
        }
    }
    ~NestedBrackets() {
        while (!ts.empty() && ts[0].is_group()) {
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
            std::size_t n = k.open == "Box<dyn Fn(" ? 1000 : 4096;
            DeepSource s("struct S(" + repeat(k.open, n) + "u8" + repeat(k.close, n) + ");");
            auto r = syntax::parse_item(s.tokens);
            EXPECT_TRUE(r) << k.open << ": " << (r ? "" : r.error().message);
        }
    });
    with_stack(8u << 20, [] {
        for (const char* open : {"Option<", "&", "&&", "*mut "}) {
            std::size_t n = 100000;
            std::string close = std::string_view(open) == "Option<" ? ">" : "";
            test::Source s("struct S { a: " + repeat(open, n) + "u8" + repeat(close, n) + " }");
            auto r = syntax::parse_item(s.tokens);
            ASSERT_FALSE(r) << open;
            EXPECT_EQ(r.error().message, syntax::kNestingMessage) << open;
        }
        // Just past the limit.
        test::Source s("struct S(" + repeat("&", syntax::kMaxNesting) + "u8);");
        EXPECT_FALSE(syntax::parse_item(s.tokens));
        test::Source ok("struct S(" + repeat("&", syntax::kMaxNesting - 10) + "u8);");
        EXPECT_TRUE(syntax::parse_item(ok.tokens));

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
            if (disc[0] == '[') {
                EXPECT_TRUE(er); // a group is one token tree of the expression
                continue;
            }
            ASSERT_FALSE(er);
            EXPECT_EQ(er.error().message, syntax::kNestingMessage);
        }
        test::Source b("struct S<T: " + repeat("(", 1000) + "Tr" + repeat(")", 1000) + ">(T);");
        EXPECT_TRUE(syntax::parse_item(b.tokens));
    });
}

} // namespace
} // namespace culprix
