// The display record: format-string shorthand expansion and the explicit named arguments it
// respects.

#include "src/display.hpp"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "support.hpp"
#include "syntax/literal.hpp"
#include "syntax/words.hpp"

namespace culprix {
namespace {

using syntax::Cursor;

// A display record read from `"format", args...` source text, as the attribute reader makes it.
Display display_from(const test::Source& src) {
    Display d;
    if (src.tokens.empty() || !src.tokens[0].is_literal()) {
        ADD_FAILURE() << "no format string";
        return d;
    }
    d.format_string = src.tokens[0];
    auto lit = syntax::parse_str_lit(d.format_string.text);
    if (lit) {
        d.format_value = lit->value;
    } else {
        ADD_FAILURE() << "not a string literal: " << d.format_string.text;
    }
    d.arg_tokens.assign(src.tokens.begin() + 1, src.tokens.end());
    d.needs_format_macro = !d.arg_tokens.empty();
    return d;
}

// Fields with these names; "0", "1", ... make positional members.
FieldNames fields_of(std::initializer_list<const char*> names) {
    FieldNames fields;
    for (const char* n : names) {
        if (n[0] >= '0' && n[0] <= '9') {
            fields.add_index(static_cast<std::uint32_t>(std::stoul(n)));
        } else {
            fields.add_named(n);
        }
    }
    return fields;
}

// The runtime's display adapter, as one identifier.
const TokenStream& wrapper() {
    static const TokenStream w{syntax::make_ident("W")};
    return w;
}

std::string traits_text(const Vec<FieldTrait>& traits) {
    static const char* const names[] = {"Debug",   "Display", "Octal",    "LowerHex", "UpperHex",
                                        "Pointer", "Binary",  "LowerExp", "UpperExp"};
    std::string s;
    for (const auto& [field, t] : traits) {
        if (!s.empty()) s += ' ';
        s += std::to_string(field) + ":" + names[static_cast<int>(t)];
    }
    return s;
}

struct Golden {
    std::initializer_list<const char*> fields;
    const char* src; // the format string and the argument tokens
    const char* value;
    const char* args;
    bool format_macro;
    bool adapter = false;
    const char* traits = "";
};

void check(const Golden& g) {
    test::Source src(g.src);
    Display d = display_from(src);
    expand_shorthand(d, fields_of(g.fields), wrapper());
    EXPECT_EQ(d.format_value, g.value) << g.src;
    auto lit = syntax::parse_str_lit(d.format_string.text);
    ASSERT_TRUE(lit.has_value()) << g.src << ": " << d.format_string.text;
    EXPECT_EQ(lit->value, g.value) << g.src;
    EXPECT_TRUE(lit->suffix.empty()) << g.src;
    EXPECT_EQ(syntax::to_string(d.arg_tokens), g.args) << g.src;
    EXPECT_EQ(d.needs_format_macro, g.format_macro) << g.src;
    EXPECT_EQ(d.needs_display_adapter, g.adapter) << g.src;
    EXPECT_EQ(traits_text(d.field_traits), g.traits) << g.src;
}

TEST(ExpandShorthand, Placeholders) {
    const Golden cases[] = {
        // nothing to rewrite
        {.fields = {"x"}, .src = R"("plain")", .value = "plain", .args = "", .format_macro = false},
        {.fields = {"x"}, .src = R"("a}b")", .value = "a}b", .args = "", .format_macro = true},
        {.fields = {"x"}, .src = R"("{{x}}")", .value = "{{x}}", .args = "", .format_macro = true},
        {.fields = {"x"},
         .src = R"("{} {:?} { x}", a, b)",
         .value = "{} {:?} { x}",
         .args = ", a , b",
         .format_macro = true},
        // named fields
        {.fields = {"msg"},
         .src = R"("{msg}")",
         .value = "{msg}",
         .args = ", msg = (&&& W (msg)) . as_display ()",
         .format_macro = true,
         .adapter = true,
         .traits = "0:Display"},
        {.fields = {"msg"},
         .src = R"("{msg:?}")",
         .value = "{msg:?}",
         .args = ", msg = msg",
         .format_macro = true,
         .traits = "0:Debug"},
        {.fields = {"name", "code"},
         .src = R"("invalid {name}: {code:?}")",
         .value = "invalid {name}: {code:?}",
         .args = ", name = (&&& W (name)) . as_display () , code = code",
         .format_macro = true,
         .adapter = true,
         .traits = "0:Display 1:Debug"},
        // positional fields
        {.fields = {"0", "1"},
         .src = R"("{0} and {1:x}")",
         .value = "{_0} and {_1:x}",
         .args = ", _0 = (&&& W (_0)) . as_display () , _1 = _1",
         .format_macro = true,
         .adapter = true,
         .traits = "0:Display 1:LowerHex"},
        {.fields = {"a"}, .src = R"("{0}", v)", .value = "{0}", .args = ", v", .format_macro = true},
        {.fields = {"0"},
         .src = R"("{00}")",
         .value = "{_0}",
         .args = ", _0 = (&&& W (_0)) . as_display ()",
         .format_macro = true,
         .adapter = true,
         .traits = "0:Display"},
        {.fields = {"0"},
         .src = R"("{0} {4294967295}")",
         .value = "{_0} {4294967295}",
         .args = ", _0 = (&&& W (_0)) . as_display ()",
         .format_macro = true,
         .adapter = true,
         .traits = "0:Display"},
        // repeated placeholders: one binding, shown through the adapter when one shows it bare,
        // whatever the order (the adapter formats with the other traits too)
        {.fields = {"x"},
         .src = R"("{x} {x}")",
         .value = "{x} {x}",
         .args = ", x = (&&& W (x)) . as_display ()",
         .format_macro = true,
         .adapter = true,
         .traits = "0:Display"},
        {.fields = {"x"},
         .src = R"("{x:?} {x}")",
         .value = "{x:?} {x}",
         .args = ", x = (&&& W (x)) . as_display ()",
         .format_macro = true,
         .adapter = true,
         .traits = "0:Debug 0:Display"},
        {.fields = {"x"},
         .src = R"("{x:>4} {x:?}")",
         .value = "{x:>4} {x:?}",
         .args = ", x = x",
         .format_macro = true,
         .traits = "0:Debug 0:Display"},
        // a width or precision from a field keeps its name and gets a binding; a positional one
        // ("1$"), one of no field and one the user passes are left as they are
        {.fields = {"code", "width"},
         .src = R"("[{code:>width$}] {:.width$}", 1)",
         .value = "[{code:>width$}] {:.width$}",
         .args = ", 1 , width = width , code = code",
         .format_macro = true,
         .traits = "0:Display"},
        {.fields = {"x", "w"},
         .src = R"("{x:1$} {x:0>w$.w$} {w}")",
         .value = "{x:1$} {x:0>w$.w$} {w}",
         .args = ", x = x , w = (&&& W (w)) . as_display ()",
         .format_macro = true,
         .adapter = true,
         .traits = "0:Display 1:Display"},
        {.fields = {"x"},
         .src = R"("{x:n$}", n = 3)",
         .value = "{x:n$}",
         .args = ", n = 3 , x = x",
         .format_macro = true,
         .traits = "0:Display"},
        {.fields = {"x"},
         .src = R"("{x:other$}")",
         .value = "{x:other$}",
         .args = ", x = x",
         .format_macro = true,
         .traits = "0:Display"},
        // the user's argument wins, but the field is still formatted
        {.fields = {"code"},
         .src = R"("{code}", code = 7)",
         .value = "{code}",
         .args = ", code = 7",
         .format_macro = true,
         .traits = "0:Display"},
        {.fields = {"x"}, .src = R"("{y}", y = 2)", .value = "{y}", .args = ", y = 2", .format_macro = true},
        // raw identifiers bind under r_
        {.fields = {"r#type"},
         .src = R"("{r#type}")",
         .value = "{r_type}",
         .args = ", r_type = (&&& W (r#type)) . as_display ()",
         .format_macro = true,
         .adapter = true,
         .traits = "0:Display"},
        // an explicit argument takes its placeholders whether either is raw or not: the
        // formatting macro knows `r#type = 1` as the argument `type`, shown by `{type}`
        {.fields = {"r#type"},
         .src = R"("{r#type}", r#type = 1)",
         .value = "{type}",
         .args = ", r#type = 1",
         .format_macro = true,
         .traits = "0:Display"},
        {.fields = {"r#type"},
         .src = R"("{r#type:?} {type}", type = 1)",
         .value = "{type:?} {type}",
         .args = ", type = 1",
         .format_macro = true,
         .traits = "0:Debug"},
        {.fields = {"code"},
         .src = R"("{code} {r#code}", r#code = 1)",
         .value = "{code} {code}",
         .args = ", r#code = 1",
         .format_macro = true,
         .traits = "0:Display"},
        {.fields = {"x"},
         .src = R"("{r#fn}", r#fn = 2)",
         .value = "{fn}",
         .args = ", r#fn = 2",
         .format_macro = true},
        // comma pending
        {.fields = {"x"},
         .src = R"("{x}", a,)",
         .value = "{x}",
         .args = ", a , x = (&&& W (x)) . as_display ()",
         .format_macro = true,
         .adapter = true,
         .traits = "0:Display"},
        {.fields = {"x"},
         .src = R"("{x}", a)",
         .value = "{x}",
         .args = ", a , x = (&&& W (x)) . as_display ()",
         .format_macro = true,
         .adapter = true,
         .traits = "0:Display"},
        // names that are no field are left for the formatting macro to capture (and to point at)
        {.fields = {"x"}, .src = R"("{foo}")", .value = "{foo}", .args = "", .format_macro = true},
        {.fields = {"x"}, .src = R"("{self} {_}")", .value = "{self} {_}", .args = "", .format_macro = true},
        // a binding the derive names stands for nothing else: not another field's, not an
        // explicit argument, not a name the text captures; and it is ASCII, which the bridge can
        // carry
        {.fields = {"r#type", "r_type"},
         .src = R"("{r#type}-{r_type}")",
         .value = "{r_type_}-{r_type}",
         .args = ", r_type_ = (&&& W (r#type)) . as_display () , r_type = (&&& W (r_type)) . as_display ()",
         .format_macro = true,
         .adapter = true,
         .traits = "0:Display 1:Display"},
        {.fields = {"r#type", "r_type"},
         .src = R"("{r_type}-{r#type}")",
         .value = "{r_type}-{r_type_}",
         .args = ", r_type = (&&& W (r_type)) . as_display () , r_type_ = (&&& W (r#type)) . as_display ()",
         .format_macro = true,
         .adapter = true,
         .traits = "0:Display 1:Display"},
        {.fields = {"r#type"},
         .src = R"("{r#type} {r_type}", r_type = 9)",
         .value = "{r_type_} {r_type}",
         .args = ", r_type = 9 , r_type_ = (&&& W (r#type)) . as_display ()",
         .format_macro = true,
         .adapter = true,
         .traits = "0:Display"},
        {.fields = {"r#type"},
         .src = R"("{r#type} {r_type}")",
         .value = "{r_type_} {r_type}",
         .args = ", r_type_ = (&&& W (r#type)) . as_display ()",
         .format_macro = true,
         .adapter = true,
         .traits = "0:Display"},
        {.fields = {"0"},
         .src = R"("{0} {_0}", _0 = 5)",
         .value = "{_0_} {_0}",
         .args = ", _0 = 5 , _0_ = (&&& W (_0)) . as_display ()",
         .format_macro = true,
         .adapter = true,
         .traits = "0:Display"},
        {.fields = {"a", "r#gr\xc3\xb6\xc3\x9f"
                         "e"},
         .src = R"("{r#gr\u{f6}\u{df}e:?}")",
         .value = "{r_1:?}",
         .args = ", r_1 = r#gr\xc3\xb6\xc3\x9f"
                 "e",
         .format_macro = true,
         .traits = "1:Debug"},
        {.fields = {"x"},
         .src = R"("{r#foo}")",
         .value = "{r_foo}",
         .args = ", r_foo = r#foo",
         .format_macro = true},
        // placeholders that run to the end of the text
        {.fields = {"x"}, .src = R"("{12")", .value = "{12", .args = "", .format_macro = true},
        {.fields = {"x"}, .src = R"("{abc")", .value = "{abc", .args = "", .format_macro = true},
        // r# without a valid raw identifier after it is left untouched
        {.fields = {"x", "r#self"},
         .src = R"("{r#} {r#1} {r#self} {r#_} {x}")",
         .value = "{r#} {r#1} {r#self} {r#_} {x}",
         .args = ", x = (&&& W (x)) . as_display ()",
         .format_macro = true,
         .adapter = true,
         .traits = "0:Display"},
        // escapes are resolved in the value and written back as a plain literal
        {.fields = {"x"},
         .src = R"("{x}\n\u{e9}")",
         .value = "{x}\n\xc3\xa9",
         .args = ", x = (&&& W (x)) . as_display ()",
         .format_macro = true,
         .adapter = true,
         .traits = "0:Display"},
        {.fields = {"x"},
         .src = R"##(r#"{x} "q""#)##",
         .value = "{x} \"q\"",
         .args = ", x = (&&& W (x)) . as_display ()",
         .format_macro = true,
         .adapter = true,
         .traits = "0:Display"},
        // a non-ASCII name of no field is left for the formatting macro to capture
        {.fields = {"x"},
         .src = R"("{\u{e9}} {x:?}")",
         .value = "{\xc3\xa9} {x:?}",
         .args = ", x = x",
         .format_macro = true,
         .traits = "0:Debug"},
        {.fields = {"gr"},
         .src = R"("{gr\u{f6}\u{df}e}")",
         .value = "{gr\xc3\xb6\xc3\x9f"
                  "e}",
         .args = "",
         .format_macro = true},
        // a non-ASCII field name is one name, not the ASCII run at its front
        {.fields = {"gr\xc3\xb6\xc3\x9f"
                    "e"},
         .src = R"("{gr\u{f6}\u{df}e}")",
         .value = "{gr\xc3\xb6\xc3\x9f"
                  "e}",
         .args = ", gr\xc3\xb6\xc3\x9f"
                 "e = (&&& W (gr\xc3\xb6\xc3\x9f"
                 "e)) . as_display ()",
         .format_macro = true,
         .adapter = true,
         .traits = "0:Display"},
    };
    for (const Golden& g : cases) check(g);
}

TEST(ExpandShorthand, TraitFromTheLastCharacterOfTheSpec) {
    const Golden cases[] = {
        {.fields = {"0", "1", "2", "3", "4", "5", "6", "7", "8"},
         .src = R"("{0:o}{1:X}{2:p}{3:e}{4:E}{5:#x}{6:08b}{7:#?}{8:x?}")",
         .value = "{_0:o}{_1:X}{_2:p}{_3:e}{_4:E}{_5:#x}{_6:08b}{_7:#?}{_8:x?}",
         .args = ", _0 = _0 , _1 = _1 , _2 = _2 , _3 = _3 , _4 = _4 , _5 = _5 , _6 = _6 , _7 = _7 , _8 = _8",
         .format_macro = true,
         .traits = "0:Octal 1:UpperHex 2:Pointer 3:LowerExp 4:UpperExp 5:LowerHex 6:Binary 7:Debug "
                   "8:Debug"},
        {.fields = {"x", "width"},
         .src = R"("{x:>width$} {x:.3} {x: }")",
         .value = "{x:>width$} {x:.3} {x: }",
         .args = ", width = width , x = x",
         .format_macro = true,
         .traits = "0:Display"},
    };
    for (const Golden& g : cases) check(g);
}

// A broken placeholder keeps everything as it was, earlier rewrites included; only the macro flag
// is set so that the formatting macro reports the string.
TEST(ExpandShorthand, AbandonKeepsTheRecord) {
    const char* cases[] = {
        R"("{x} value {")", R"("{x} {99999999999}")", R"("{x} {4294967296}")", R"("{x} {x")", R"("{x} {x:?")",
    };
    for (const char* text : cases) {
        test::Source src(text);
        Display d = display_from(src);
        d.field_traits = {{3, Trait::Octal}};
        d.needs_display_adapter = true;
        const std::string before_text = d.format_string.text;
        expand_shorthand(d, fields_of({"x"}), wrapper());
        EXPECT_EQ(d.format_string.text, before_text) << text;
        EXPECT_EQ(d.format_value, syntax::parse_str_lit(before_text)->value) << text;
        EXPECT_TRUE(d.arg_tokens.empty()) << text;
        EXPECT_TRUE(d.needs_format_macro) << text;
        EXPECT_TRUE(d.needs_display_adapter) << text;
        EXPECT_EQ(traits_text(d.field_traits), "3:Octal") << text;
    }
}

// Where the text stays as the user wrote it, the record keeps the user's literal token, so that
// the compiler can point inside it; where it changes, a new literal at the same span.
TEST(ExpandShorthand, UnchangedTextKeepsTheUsersLiteral) {
    const std::pair<const char*, const char*> cases[] = {
        {R"##(r#"{x} "q""#)##", R"##(r#"{x} "q""#)##"},
        {R"("{x}\n{y:?}")", R"("{x}\n{y:?}")"},
        {R"("{0}")", R"("{_0}")"},
        {R"("{r#type}")", R"("{r_type}")"},
    };
    for (const auto& [src_text, want] : cases) {
        test::Source src(src_text);
        Display d = display_from(src);
        expand_shorthand(d, fields_of({"x", "0", "r#type"}), wrapper());
        EXPECT_EQ(std::string(d.format_string.text.view()), want) << src_text;
        EXPECT_EQ(d.format_string.span, src.tokens[0].span) << src_text;
    }
}

// Everything the expansion creates carries the format string's span, but for the adapter's
// references and wrapper path inside its parentheses (at the call site: rustc reports the call at
// the parentheses); the user's arguments keep theirs.
TEST(ExpandShorthand, CreatedTokensCarryTheFormatStringSpan) {
    test::Source src(R"("{a} {0:?}", b = 1)");
    Display d = display_from(src);
    const syntax::SpanId span = d.format_string.span;
    expand_shorthand(d, fields_of({"a", "0"}), wrapper());
    EXPECT_EQ(d.format_string.span, span);
    EXPECT_EQ(d.format_value, "{a} {_0:?}");
    EXPECT_EQ(
        test::with_spans(d.arg_tokens, src),
        ",@1:12 b@1:14 =@1:16 1@1:18 ,@1:1 a@1:1 =@1:1 (&@call &@call &@call W@call (a@1:1~call)@1:1)@1:1 "
        ".@1:1 as_display@1:1 ()@1:1 ,@1:1 _0@1:1 =@1:1 _0@1:1~call");
    for (std::size_t i = 4; i < d.arg_tokens.size(); ++i) {
        const syntax::TokenTree& t = d.arg_tokens[i];
        if (t.is_punct()) {
            EXPECT_FALSE(t.joint()) << i;
        }
        if (t.is_group()) {
            EXPECT_EQ(t.delim, syntax::Delim::Paren);
            EXPECT_EQ(t.open, span);
            EXPECT_EQ(t.close, span);
        }
    }
}

struct NamesCase {
    const char* src;
    const char* names; // sorted, space-separated
};

std::string names_text(const FmtArguments& a) {
    std::string s;
    for (const auto& n : a.explicit_names) s += (s.empty() ? "" : " ") + n;
    return s;
}

TEST(ExplicitNamedArgs, NamesAndFallback) {
    const NamesCase cases[] = {
        {.src = "", .names = ""},
        {.src = ", x = 1, y = a + b", .names = "x y"},
        {.src = ", 1, x = 2", .names = "x"},
        {.src = ", x = 1,", .names = "x"},
        {.src = ", x == 1", .names = ""},
        {.src = ", a, x == y", .names = ""},
        {.src = ", type = 1", .names = "type"},
        {.src = ", r#type = 1", .names = "r#type"},
        {.src = ", _ = 1", .names = "_"},
        {.src = ", b = 2, a = 1, b = 3", .names = "a b"},
        {.src = ", x = if c { 1 } else { 2 }, y = m!(a, z = 1)", .names = "x y"},
        // the precise reading skips a closure's parameters; the fallback would take `b`
        {.src = ", x = |a, b = 1| a", .names = "x"},
        // the precise reading fails: the fallback takes names after any top-level comma
        {.src = ", x = 1 2, y = 3", .names = "x y"},
        {.src = ", x =", .names = "x"},
        {.src = ", f(x = 1)", .names = ""},
        {.src = "x = 1, y = 2", .names = "y"},
        {.src = ", x = |a, b = 1| -> u8 a", .names = "b x"},
    };
    for (const NamesCase& k : cases) {
        test::Source src(k.src);
        Cursor c(src.tokens);
        FmtArguments a = explicit_named_args(c);
        EXPECT_EQ(names_text(a), k.names) << k.src;
        EXPECT_TRUE(c.eof()) << k.src;
    }
}

TEST(ExplicitNamedArgs, PreciseReadingFailsWithoutLeadingComma) {
    test::Source src("x = 1");
    Cursor c(src.tokens);
    EXPECT_FALSE(try_explicit_named_args(c).ok());
    test::Source ok(", x = 1 + 2, y = 3");
    Cursor c2(ok.tokens);
    auto r = try_explicit_named_args(c2);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(names_text(*r), "x y");
    EXPECT_TRUE(c2.eof());
}

// ---------------------------------------------------------------------------------------------
// Reading: the leading-dot shorthand in the display arguments.

std::string rewritten(std::string_view args) {
    test::Source src(args);
    Cursor c(src.tokens);
    Result<TokenStream> out = parse_token_expr(c, false);
    if (!out) return "error: " + std::string(out.error().message.view());
    return std::string(syntax::to_string(*out).view());
}

TEST(LeadingDot, Rewrites) {
    const std::pair<const char*, const char*> cases[] = {
        // in parentheses at the user's token, so the expression keeps the user's edition
        {", .name", ", (name)"},
        {", .0", ", (_0)"},
        {", .0.1", ", (_0) . 1"},
        {", .r#type", ", (r#type)"},
        {", .dyn, .gen", ", (r#dyn) , (r#gen)"}, // raw: the call site's edition may reserve the word
        {", &.a, !.b, -.c, (.d), [.e], f(.g)", ", &(a) , !(b) , -(c) , ((d)) , [(e)] , f ((g))"},
        {", if .a { .b } else { .c }", ", if (a) {(b)} else {(c)}"},
        {", a.b, x .0", ", a . b , x . 0"}, // a member access is no shorthand
        {", .self, ._", ", . self , . _"},
        // where an operand starts: after a field's value, a keyword, an operator, a range
        {", S { a: .b }, &mut .c, return .d", ", S {a : (b)} , & mut (c) , return (d)"},
        {", 0..n, x.. .b, ..=.c, .a..", ", 0 .. n , x .. (b) , ..=(c) , (a) .."},
        {", a...b, x.y.z, (.a).b", ", a ... b , x . y . z , ((a)) . b"},
        {", .0u8", "error: expected unsuffixed integer"},
        {", .4294967296", "error: number too large to fit in target type"},
    };
    for (const auto& [args, want] : cases) EXPECT_EQ(rewritten(args), want) << args;
}

// The locals that the shorthand reads resolve where the display method binds them, located at
// the user's tokens; the parentheses around them are the user's tokens' own spans.
TEST(LeadingDot, LocalsResolveAtTheCallSiteLocatedAtTheUsersToken) {
    test::Source src(", .a + .0.1");
    Cursor c(src.tokens);
    Result<TokenStream> out = parse_token_expr(c, false);
    ASSERT_TRUE(out.ok());
    EXPECT_EQ(test::with_spans(*out, src), ",@1:1 (a@1:4~call)@1:4 +@1:6 (_0@1:9~call)@1:9 .@1:9 1@1:9");
}

// `.word` names the field `word` exactly where the parser takes `word` as a field's name: the
// words that are keywords in later editions only (`dyn`, `async`, ...) name fields in older ones.
TEST(LeadingDot, FieldNamesAreThoseTheParserAccepts) {
    Vec<std::string> words{"_", "r#type", "r#dyn", "plain"};
    for (const syntax::Word& w : syntax::kWords) words.push_back(std::string(w.text.data(), w.text.size()));
    for (const std::string& word : words) {
        test::Source item("struct S { " + word + ": u8 }");
        const bool field = syntax::parse_item(item.tokens).ok();
        std::string got = rewritten(", ." + word);
        // The field's local; a word that only later editions reserve comes back raw, which names
        // the same field in every edition.
        if (field && got.rfind(", (r#", 0) == 0 && word.rfind("r#", 0) != 0) got.erase(3, 2);
        EXPECT_EQ(got, field ? ", (" + word + ")" : ", . " + word) << word;
    }
}

// A field that the arguments name bare is bound again under its own name's span, once, before
// the call; names that are no value of their own (members, path segments, macros, argument
// names) and the derive's own locals are not.
TEST(Rebindings, BareFieldNames) {
    struct Case {
        const char* src;
        const char* rebound; // the fields rebound, in order
    };
    const Case cases[] = {
        {R"("{}", code)", "code"},
        {R"("{} {}", code + 1, [code])", "code"},
        {R"("{}", .code)", ""},
        {R"("{}", x.code, code::A, code!(), 'code: loop {})", ""},
        {R"("{code}", code = 1)", ""},
        {R"("{}", f(code = 1))", "code"},
        {R"("{}", kind, r#code, other)", "kind code"},
        {R"("{}", r#type)", "r#type"},
    };
    for (const Case& c : cases) {
        test::Source src(c.src);
        Display d = display_from(src);
        FieldNames fields;
        fields.add_named("code", src.tokens[0].span); // the format string's span stands in
        fields.add_named("kind");
        fields.add_named("r#type");
        expand_shorthand(d, fields, wrapper());
        std::string rebound;
        const TokenStream& r = d.rebindings;
        for (std::size_t i = 0; i + 1 < r.size(); ++i) {
            if (!r[i].is_ident("let") || r[i + 1].is_ident("_")) continue;
            if (!rebound.empty()) rebound += ' ';
            rebound += std::string(r[i + 1].text.view());
        }
        EXPECT_EQ(rebound, c.rebound) << c.src;
    }
    // let code = code; let _ = code; with the first `code` at the field's name, the second its
    // local at the call site, located there; read once, so that it is never an unused variable.
    test::Source src(R"("{}", code)");
    Display d = display_from(src);
    FieldNames fields;
    fields.add_named("code", src.tokens[0].span);
    expand_shorthand(d, fields, wrapper());
    EXPECT_EQ(syntax::to_string(d.rebindings), "let code = code ; let _ = code ;");
    EXPECT_EQ(test::with_spans(TokenStream(d.rebindings.begin() + 1, d.rebindings.begin() + 3), src),
              "code@1:1 =@call");
    EXPECT_EQ(test::with_spans(TokenStream(d.rebindings.begin() + 3, d.rebindings.begin() + 4), src),
              "code@1:1~call");
    // A field named against the naming lint is allowed it, as its item is.
    {
        test::Source upper(R"("{}", URL)");
        Display du = display_from(upper);
        FieldNames named;
        named.add_named("URL", upper.tokens[0].span);
        expand_shorthand(du, named, wrapper());
        EXPECT_EQ(syntax::to_string(du.rebindings),
                  "# [allow (non_snake_case)] let URL = URL ; let _ = URL ;");
    }
    // The call after them, in a block.
    TokenStream out;
    d.take_tokens(out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_TRUE(out[0].is_group(syntax::Delim::Brace));
    EXPECT_EQ(syntax::to_string(out), "{let code = code ; let _ = code ; :: core :: write ! "
                                      "(__formatter , \"{}\" , code)}");
}

} // namespace
} // namespace culprix
