// Format-string shorthand: `{name}`, `{0}` and `{code:?}` placeholders naming fields become named
// arguments of the formatting macro bound to the field locals of the display method; and the
// `name = value` arguments the user already passed, which the shorthand must not shadow.

#include "fmt.hpp"

#include <cstddef>
#include <cstdint>
#include "../syntax/base.hpp"

#include "../syntax/literal.hpp"
#include "../syntax/quote.hpp"
#include "scan_expr.hpp"

namespace culprix {

namespace {

using syntax::Spacing;
using syntax::TokenTree;

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_ident_char(char c) { return is_ascii_alpha(c) || is_ascii_digit(c) || c == '_'; }

// The longest run of ASCII digits at the front of `rest`, taken off it.
StrView take_int(StrView& rest) {
    std::size_t n = 0;
    while (n < rest.size() && is_ascii_digit(rest[n])) ++n;
    StrView digits = rest.substr(0, n);
    rest.remove_prefix(n);
    return digits;
}

// Bytes of a non-ASCII character, which identifiers may hold as the token library reads them.
bool is_non_ascii(char c) { return static_cast<unsigned char>(c) >= 0x80; }
bool has_non_ascii(StrView s) {
    for (char c : s)
        if (is_non_ascii(c)) return true;
    return false;
}

// An optional "r#" and the longest run of letters, digits, "_" and non-ASCII characters at the
// front of `rest`, taken off it. The caller checks that the text is an identifier.
StrView take_ident(StrView& rest) {
    std::size_t n = rest.substr(0, 2) == "r#" ? 2 : 0;
    while (n < rest.size() && (is_ascii_ident_char(rest[n]) || is_non_ascii(rest[n]))) ++n;
    StrView ident = rest.substr(0, n);
    rest.remove_prefix(n);
    return ident;
}

Opt<std::uint32_t> to_u32(StrView digits) {
    std::uint64_t v = 0;
    for (char c : digits) {
        v = v * 10 + static_cast<std::uint64_t>(c - '0');
        if (v > UINT32_MAX) return nullopt;
    }
    return static_cast<std::uint32_t>(v);
}

// The trait that the last character of the formatting options implies.
Trait trait_of_options_end(StrView options) {
    if (options.empty()) return Trait::Display;
    switch (options.back()) {
    case '?': return Trait::Debug;
    case 'o': return Trait::Octal;
    case 'x': return Trait::LowerHex;
    case 'X': return Trait::UpperHex;
    case 'p': return Trait::Pointer;
    case 'b': return Trait::Binary;
    case 'e': return Trait::LowerExp;
    case 'E': return Trait::UpperExp;
    default: return Trait::Display;
    }
}

bool same_member(const Member& a, const Member& b) {
    if (a.named != b.named) return false;
    return a.named ? a.ident.text == b.ident.text : a.index == b.index;
}

// Position of the first field whose member is `m`.
Opt<std::uint32_t> field_position(const Vec<Field>& fields, const Member& m) {
    for (std::size_t i = 0; i < fields.size(); ++i)
        if (same_member(fields[i].member, m)) return static_cast<std::uint32_t>(i);
    return nullopt;
}

// Inserts `name` into the sorted set `names`; false when it was already there.
bool insert_name(Vec<Str>& names, Str name) {
    auto it = lower_bound(names.begin(), names.end(), name);
    if (it != names.end() && *it == name) return false;
    names.insert(it, std::move(name));
    return true;
}

} // namespace

void expand_shorthand(Display& display, const Vec<Field>& fields) {
    // Cursor over the arguments as they are; nothing below changes `arg_tokens` until the end.
    Cursor args_cursor(display.arg_tokens);
    Vec<Str> taken = explicit_named_args(args_cursor).explicit_names;

    const SpanId span = display.format_string.span;
    // Read until the end, where the new value replaces it.
    const StrView value = display.format_value;
    StrView rest = value;
    Str out;
    TokenStream added; // appended to the arguments at the end
    Vec<FieldTrait> pairs;
    bool adapter_used = false;
    bool comma_pending = !display.arg_tokens.empty() && display.arg_tokens.back().is_punct(',');

    if (value.find('}') != StrView::npos) display.needs_format_macro = true;

    for (;;) {
        std::size_t open = rest.find('{');
        if (open == StrView::npos) break;
        display.needs_format_macro = true;
        out.append(rest.substr(0, open + 1));
        rest.remove_prefix(open + 1);
        if (!rest.empty() && rest.front() == '{') { // "{{"
            out += '{';
            rest.remove_prefix(1);
            continue;
        }
        if (rest.empty()) return; // "...{": left for the formatting macro

        Member member;
        member.span = span;
        Str local;
        char c = rest.front();
        if (is_ascii_digit(c)) {
            // {0}, {1:x}
            StrView digits = take_int(rest);
            Opt<std::uint32_t> index = to_u32(digits);
            if (!index) return; // does not fit: left for the formatting macro
            member.index = *index;
            if (!field_position(fields, member)) {
                // No such field: a positional reference to the explicit arguments.
                out.append(digits);
                continue;
            }
            local = "_" + to_str(*index);
        } else if (is_ascii_alpha(c) || c == '_' || is_non_ascii(c)) {
            // {name}, {r#type}
            StrView probe = rest;
            StrView ident = take_ident(probe);
            if (!syntax::is_valid_ident(ident)) continue; // "r#" alone, "r#1", "r#self": untouched
            rest = probe;
            member.named = true;
            member.ident = syntax::make_ident(ident, span);
            local.assign(ident);
        } else {
            continue; // "{}", "{:?}", "{ x}": left for the formatting macro
        }

        Opt<std::uint32_t> position = field_position(fields, member);
        if (!position && has_non_ascii(local)) {
            // A non-ASCII name of no field: the formatting macro captures it by itself, and the
            // bridge only passes on non-ASCII identifiers that the input had.
            out += local;
            continue;
        }
        if (position) {
            std::size_t close = rest.find('}');
            if (close == StrView::npos) return; // unclosed: left for the formatting macro
            // The last character before the first "}" picks the trait: {x:?} Debug, {x} Display.
            FieldTrait pair{*position, trait_of_options_end(rest.substr(0, close))};
            auto it = lower_bound(pairs.begin(), pairs.end(), pair);
            if (it == pairs.end() || *it != pair) pairs.insert(it, pair);
        }

        Str binding = local.compare(0, 2, "r#") == 0 ? "r_" + local.substr(2) : local;
        out += binding;
        if (!insert_name(taken, binding)) continue;

        // , binding = local
        if (!comma_pending) added.push_back(syntax::make_punct(',', Spacing::Alone, span));
        added.push_back(syntax::make_ident(binding, span));
        added.push_back(syntax::make_punct('=', Spacing::Alone, span));
        added.push_back(syntax::make_ident(local, span));
        if (!rest.empty() && rest.front() == '}' && position) {
            // . as_display ( )
            adapter_used = true;
            added.push_back(syntax::make_punct('.', Spacing::Alone, span));
            added.push_back(syntax::make_ident("as_display", span));
            added.push_back(syntax::make_group(syntax::Delim::Paren, {}, span));
        }
        comma_pending = false;
    }
    out.append(rest);

    display.format_string = syntax::make_str_lit(out, span);
    display.format_value = std::move(out);
    syntax::extend(display.arg_tokens, std::move(added));
    display.needs_display_adapter = adapter_used;
    display.field_traits.clear();
    for (const FieldTrait& p : pairs) display.insert_field_trait(p.first, p.second);
}

FmtArguments explicit_named_args(Cursor& input) {
    Cursor fork = input;
    Result<FmtArguments> precise = try_explicit_named_args(fork);
    if (precise.ok()) {
        input = fork;
        return precise.take();
    }
    fork = input;
    FmtArguments crude = fallback_explicit_named_args(fork);
    input = fork;
    return crude;
}

namespace {

// The next two tokens are an identifier (any, keywords included) and "=" that is not "==".
bool peek_named_arg(const Cursor& c, std::size_t offset) {
    const TokenTree* name = c.peek(offset);
    const TokenTree* eq = c.peek(offset + 1);
    return name != nullptr && name->is_ident() && eq != nullptr && eq->is_punct('=') &&
           !c.peek_punct("==", offset + 1);
}

} // namespace

Result<FmtArguments> try_explicit_named_args(Cursor& input) {
    FmtArguments result;
    Opt<bool> full_grammar;
    while (!input.eof()) {
        if (!input.eat_punct(",")) return input.error("expected `,`");
        if (input.eof()) break; // trailing comma
        if (peek_named_arg(input, 0)) {
            insert_name(result.explicit_names, input.peek()->text);
            input.advance(2);
        }
        if (!full_grammar) full_grammar = parser_has_full_grammar();
        // With a full expression grammar the parser would be tried first on a fork; ours keeps
        // expressions as tokens, so the scanner always decides where the value ends.
        CX_TRY(scan_expr(input));
    }
    return result;
}

FmtArguments fallback_explicit_named_args(Cursor& input) {
    FmtArguments result;
    while (!input.eof()) {
        const TokenTree* t = input.peek();
        if (t->is_punct(',') && peek_named_arg(input, 1)) {
            insert_name(result.explicit_names, input.peek(1)->text);
            input.advance(3);
        } else {
            input.advance(1);
        }
    }
    return result;
}

bool parser_has_full_grammar() {
    // { trait Trait { } }: a block expression under a full grammar. Our parser keeps every
    // expression as opaque tokens (skip_expr), which is the reduced grammar.
    TokenStream probe;
    syntax::Quote q(probe);
    q("{ trait Trait { } }");
    Cursor c(probe);
    syntax::TokenRange expr;
    (void)syntax::skip_expr(c, expr);
    return false;
}

} // namespace culprix
