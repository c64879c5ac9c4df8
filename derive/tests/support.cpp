/*
 * Turns source text into tokens and parsed items or types, and turns both back into short strings
 * that a test can compare with a literal. Text is lexed first, then marked parenthesis groups are
 * made invisible, and only then does the parser run. The wrapper objects keep the span table
 * beside the tokens, because positions in errors and token dumps are looked up in it later. The
 * printing half is a set of functions that recurse through each other along the tree.
 */
#include "support.hpp"

#include <gtest/gtest.h>

namespace culprix::test {

// ADD_FAILURE records the failure without leaving the test, so after a lex error the object still
// exists, with `tokens` as default-constructed.
Source::Source(std::string_view src) {
    auto r = syntax::lex(src, map);
    if (!r) {
        ADD_FAILURE() << "lex error: " << r.error().message;
        return;
    }
    tokens = r.take();
}

std::string Source::pos(syntax::SpanId span) const {
    const syntax::SpanId at = syntax::location_of(span);
    std::string where = "call";
    if (at != syntax::call_site) {
        auto p = map.start(at);
        where = std::to_string(p.line) + ":" + std::to_string(p.column);
    }
    if ((span.id & syntax::kCallSiteResolution) != 0) where += "~call";
    if ((span.id & syntax::kMixedSiteResolution) != 0) where += "~mixed";
    return where;
}

// Takes the start of the first span and the end of the last, so an error over several tokens
// covers them all.
std::string Source::range(const syntax::Error& e) const {
    auto a = map.start(e.start);
    auto b = map.end(e.end);
    if (e.start == syntax::call_site) return "call";
    return std::to_string(a.line) + ":" + std::to_string(a.column) + "-" + std::to_string(b.line) + ":" +
           std::to_string(b.column);
}

// `ok` turns true only after the item has been stored, so a test can check it before reading
// `item`.
Parsed::Parsed(std::string_view text) : src(text) {
    make_invisible_groups(src.tokens);
    auto parsed = syntax::parse_item(src.tokens);
    if (!parsed) {
        ADD_FAILURE() << "parse error: " << parsed.error().message << " in " << text;
        return;
    }
    item = parsed.take();
    ok = true;
}

namespace {
// Exists so that ParsedItem can regroup the tokens inside its initializer list, before the parser
// reads them.
syntax::Result<syntax::Item> parse_with_invisible_groups(Source& s) {
    make_invisible_groups(s.tokens);
    return syntax::parse_item(s.tokens);
}
} // namespace

// `item` is built from `src`, so `src` must stay declared before it in the class: members are
// initialized in declaration order, whatever the order written here.
ParsedItem::ParsedItem(std::string_view text) : src(text), item(parse_with_invisible_groups(src)) {}

std::string ParsedItem::error() const {
    return item ? "parsed" : item.error().message + " @" + src.range(item.error());
}

// `ty` is set only when both the parse and the end check succeed; otherwise `error` holds the
// first failure and `ty` stays empty.
ParsedType::ParsedType(std::string_view text, bool plus) : src(text) {
    make_invisible_groups(src.tokens);
    syntax::Cursor c(src.tokens);
    auto r = syntax::parse_type(c, plus);
    if (!r) {
        error = r.error().message + " @" + src.range(r.error());
        return;
    }
    // parse_type may stop before the last token, so leftover input has to be turned into an error
    // here.
    if (auto end = c.expect_end(); !end) {
        error = end.error().message + " @" + src.range(end.error());
        return;
    }
    ty = r.take();
}

using syntax::ArgsKind;
using syntax::FieldsKind;
using syntax::GenericArg;
using syntax::GenericArgKind;
using syntax::Item;
using syntax::ItemKind;
using syntax::Path;
using syntax::TokenStream;
using syntax::Type;
using syntax::TypeKind;

namespace {

// Arguments of neither kind give an empty string, while an empty angle list gives "<>", so the two
// stay distinct. A const argument is marked with "#" to tell it from a type; associated consts and
// constraints show only their name and a marker.
std::string dump_args(const syntax::GenericArgs& a) {
    std::string s;
    if (a.kind == ArgsKind::Angle) {
        s += "<";
        for (std::size_t i = 0; i < a.args.size(); ++i) {
            const GenericArg& g = a.args[i];
            if (i) s += ",";
            switch (g.kind) {
            case GenericArgKind::Lifetime: s += "'" + g.lifetime; break;
            case GenericArgKind::Type: s += dump(*g.ty); break;
            case GenericArgKind::Const: s += "#" + g.tokens.text(); break;
            case GenericArgKind::AssocType: s += g.ident->text + "=" + dump(*g.ty); break;
            case GenericArgKind::AssocConst: s += g.ident->text + "=#"; break;
            case GenericArgKind::Constraint: s += g.ident->text + ":"; break;
            }
        }
        s += ">";
    } else if (a.kind == ArgsKind::Paren) {
        s += "(";
        // Commas go between entries only: inputs u8 and u16 with output bool give
        // "(u8,u16)->bool".
        for (std::size_t i = 0; i < a.args.size(); ++i) s += (i ? "," : "") + dump(*a.args[i].ty);
        s += ")";
        if (a.output) s += "->" + dump(*a.output);
    }
    return s;
}

} // namespace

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
    case TypeKind::Path: return (!t.qself ? "" : "{" + dump(*t.qself) + "}") + dump_path(t.path);
    case TypeKind::Reference:
        return "&" + (t.lifetime.empty() ? "" : "'" + t.lifetime + " ") + dump(t.elems.at(0));
    case TypeKind::Ptr: return "*" + dump(t.elems.at(0));
    case TypeKind::Slice: return "[" + dump(t.elems.at(0)) + "]";
    case TypeKind::Array: return "[" + dump(t.elems.at(0)) + ";]";
    // Each element is followed by a comma, so a one-element tuple prints "(u8,)" and the empty
    // tuple "()".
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

namespace {

// A unit shape gives an empty string, which lets the caller leave out the separating space, while
// empty braces still print as "{}". Attributes appear as a count: a public field `a` of type u8
// with one attribute prints "#1 pub a: u8".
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

} // namespace

// "struct S impl<..> ty<..> where[..]#n, {a: T}" or "enum E {A, B(u8), C = 3}".
std::string summary(const Item& it) {
    std::string s = it.kind == ItemKind::Struct ? "struct " : it.kind == ItemKind::Enum ? "enum " : "union ";
    s += it.ident->text;
    TokenStream ig, tg, wc;
    syntax::impl_generics_tokens(it.generics, ig);
    syntax::type_generics_tokens(it.generics, tg);
    syntax::where_clause_tokens(it.generics, wc);
    // Both generics forms are printed together or not at all, depending on whether the impl form
    // has tokens.
    if (!ig.empty()) s += " impl" + text(ig) + " ty" + text(tg);
    // Read from the parsed clause, so one that is present without predicates would show as
    // "where[]#0". Two predicates and a trailing comma end in "#2,".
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

std::string text(const TokenStream& ts) { return syntax::to_string(ts); }

// Leaves `$( ... )` as ordinary tokens, since it lexes without the regrouping step.
std::string text_of(std::string_view rust) {
    Source src(rust);
    return syntax::to_string(src.tokens);
}

// Drops the space character alone; tabs and line breaks stay.
std::string squash(std::string_view s) {
    std::string out;
    for (char ch : s)
        if (ch != ' ') out += ch;
    return out;
}

std::string repeat(std::string_view s, std::size_t n) {
    std::string out;
    out.reserve(s.size() * n);
    for (std::size_t i = 0; i < n; ++i) out += s;
    return out;
}

namespace {
// Every level of the recursion appends to the same `out`, and the last byte written decides
// whether a space is due. Nothing separates an ordinary opening delimiter from its first token,
// but the invisible marker is multi-byte and does not match the test, so a space follows it.
void spans_of(const syntax::TokenStream& ts, const Source& src, std::string& out) {
    for (const auto& t : ts) {
        if (!out.empty() && out.back() != '(' && out.back() != '[' && out.back() != '{') out += ' ';
        if (t.is_group()) {
            const char* open = t.delim == syntax::Delim::Paren     ? "("
                               : t.delim == syntax::Delim::Brace   ? "{"
                               : t.delim == syntax::Delim::Bracket ? "["
                                                                   : "⟪";
            const char* close = t.delim == syntax::Delim::Paren     ? ")"
                                : t.delim == syntax::Delim::Brace   ? "}"
                                : t.delim == syntax::Delim::Bracket ? "]"
                                                                    : "⟫";
            out += open;
            spans_of(t.stream, src, out);
            out += close;
            // A group's position comes after its closing delimiter and belongs to the whole group,
            // not to that delimiter.
            out += "@" + src.pos(t.span);
        } else {
            Str text;
            syntax::print(t, text);
            out += text;
            out += "@" + src.pos(t.span);
        }
    }
}
} // namespace

// Rebuilds the stream in `out`, moving tokens across, and replaces `ts` at the end. A `$` not
// directly followed by a parenthesis group is kept as a plain token.
void make_invisible_groups(syntax::TokenStream& ts) {
    syntax::TokenStream out;
    for (std::size_t i = 0; i < ts.size(); ++i) {
        if (ts[i].is_punct('$') && i + 1 < ts.size() && ts[i + 1].is_group(syntax::Delim::Paren)) {
            ts[i + 1].delim = syntax::Delim::None;
            // Steps past the `$`, so it is never copied and the lines below handle the group in
            // its place.
            ++i;
        }
        // Runs for every group, including one just made invisible, so nested markers are converted
        // too. It must come before the move below, which takes the group's contents away.
        if (ts[i].is_group()) make_invisible_groups(ts[i].stream);
        out.push_back(std::move(ts[i]));
    }
    ts = std::move(out);
}

std::string with_spans(const syntax::TokenStream& ts, const Source& src) {
    std::string out;
    spans_of(ts, src, out);
    return out;
}

} // namespace culprix::test
