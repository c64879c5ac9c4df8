// The attribute reader: #[error(...)], #[source], #[backtrace] and #[from] on one node, and the
// rewriter of the display arguments' leading-dot shorthand.

#include "attr.hpp"

#include "../syntax/base.hpp"

#include "../syntax/literal.hpp"
#include "../syntax/quote.hpp"

namespace culprix {

using syntax::Delim;
using syntax::Quote;
using syntax::Spacing;

namespace {
constexpr const char* kTraitNames[9]{
    "Debug", "Display", "Octal", "LowerHex", "UpperHex", "Pointer", "Binary", "LowerExp", "UpperExp",
};
} // namespace

const char* trait_name(Trait t) { return kTraitNames[static_cast<std::size_t>(t)]; }

void trait_tokens(Trait t, TokenStream& out) {
    Quote{out}("::core::fmt::").ident(trait_name(t));
}

void Display::insert_field_trait(std::uint32_t field, Trait t) {
    FieldTrait pair{field, t};
    auto it = lower_bound(field_traits.begin(), field_traits.end(), pair);
    if (it == field_traits.end() || *it != pair) field_traits.insert(it, pair);
}

void Display::to_tokens(TokenStream& out) const {
    Quote q(out);
    if (needs_format_macro) {
        // ::core::write!(__formatter, "format", args...)
        q("::core::write!");
        TokenStream inner;
        Quote{inner}("__formatter,").token(format_string).tokens(arg_tokens);
        out.push_back(syntax::make_group(Delim::Paren, std::move(inner)));
    } else {
        // __formatter.write_str("format")
        q("__formatter.write_str");
        out.push_back(syntax::make_group(Delim::Paren, TokenStream{format_string}));
    }
}

namespace {

// #[source] and #[backtrace] take no arguments.
Status require_path_only(const Attribute& attr) {
    switch (attr.form) {
    case syntax::AttrForm::Path: return {};
    case syntax::AttrForm::List: return Error::at(attr.list->open, "unexpected token in attribute");
    case syntax::AttrForm::NameValue: return Error::at(attr.eq->span, "unexpected token in attribute");
    }
    return {};
}

bool is_str_lit(const TokenTree& t) {
    return t.is_literal() && syntax::lit_kind(t.text) == syntax::LitKind::Str;
}

} // namespace

Result<Attrs> get(const Vec<Attribute>& attributes) {
    Attrs attrs;
    for (const Attribute& attr : attributes) {
        if (attr.ident == nullptr) continue;
        const Str& name = attr.ident->text;
        if (name == "error") {
            CX_TRY(parse_error_attribute(attrs, attr));
        } else if (name == "source") {
            CX_TRY(require_path_only(attr));
            if (attrs.source_attr != nullptr) return attr.error("duplicate #[source] attribute");
            attrs.source_attr = &attr;
        } else if (name == "backtrace") {
            CX_TRY(require_path_only(attr));
            if (attrs.backtrace_attr != nullptr) return attr.error("duplicate #[backtrace] attribute");
            attrs.backtrace_attr = &attr;
        } else if (name == "from") {
            // #[from(...)] and #[from = ...] belong to other derives.
            if (attr.form != syntax::AttrForm::Path) continue;
            if (attrs.from_attr != nullptr) return attr.error("duplicate #[from] attribute");
            attrs.from_attr = &attr;
        }
    }
    return attrs;
}

Status parse_error_attribute(Attrs& attrs, const Attribute& attr) {
    if (attr.form == syntax::AttrForm::Path)
        return attr.path.error("expected attribute arguments in parentheses: #[error(...)]");
    if (attr.form == syntax::AttrForm::NameValue)
        return Error::at(attr.eq->span, "expected parentheses: #[error(...)]");

    // #[error(...)], #[error[...]] and #[error{...}] read alike.
    Cursor input = Cursor().enter(*attr.list);
    syntax::Lookahead look(input);
    const TokenTree* first = input.peek();
    // A `$fmt:literal` fragment may arrive wrapped in an invisible group: look through it.
    if (first != nullptr && first->is_group(Delim::None) && first->stream.size() == 1 &&
        is_str_lit(first->stream[0]))
        first = &first->stream[0];
    bool is_str = first != nullptr && is_str_lit(*first);
    if (!is_str) look.expect("string literal");
    if (is_str) {
        // #[error("format", args...)]
        input.advance(1);
        Display display;
        display.attribute = &attr;
        display.format_string = *first;
        if (auto lit = syntax::parse_str_lit(first->text)) display.format_value = std::move(lit->value);
        const TokenTree* after = input.peek();
        bool only_comma = after != nullptr && after->is_punct(',') && input.peek(1) == nullptr;
        if (!input.eof() && !only_comma) {
            CX_TRY_ASSIGN(display.arg_tokens, parse_token_expr(input, false));
        }
        display.needs_format_macro = !display.arg_tokens.empty();
        if (attrs.display_attr) return attr.error("only one #[error(...)] attribute is allowed");
        attrs.display_attr = std::move(display);
        return {};
    }
    if (look.peek_ident("transparent", "`transparent`")) {
        // #[error(transparent)]
        const TokenTree* keyword = input.next();
        if (attrs.transparent_attr) return attr.error("duplicate #[error(transparent)] attribute");
        attrs.transparent_attr = TransparentMark{&attr, keyword->span};
        return input.expect_end();
    }
    return look.error();
}

// ---------------------------------------------------------------------------------------------
// Display arguments: `.field`, `.0` and `.0.1` become the locals `field`, `_0` and `_0 . 1`.

namespace {

// Whether an expression may begin right after this token.
bool begins_expr_after(const TokenTree& t) {
    if (t.is_ident()) {
        static constexpr StrView words[8]{"break", "continue", "if", "in",
                                                               "match", "mut", "return", "while"};
        for (StrView w : words)
            if (t.text == w) return true;
        return false;
    }
    if (t.is_punct()) return StrView("+&!^,/=><%|;*-").find(t.ch) != StrView::npos;
    return false;
}

// A field index from an integer literal's text.
Result<std::uint32_t> field_index(const TokenTree& lit) {
    auto parsed = syntax::parse_int_lit(lit.text);
    if (parsed && !parsed->suffix.empty()) return Error::at(lit.span, "expected unsuffixed integer");
    auto value = parsed ? syntax::int_value_u32(*parsed) : nullopt;
    if (!value) return Error::at(lit.span, "number too large to fit in target type");
    return *value;
}

Opt<std::uint32_t> plain_index(StrView piece) {
    if (piece.empty()) return nullopt;
    auto parsed = syntax::parse_int_lit(piece);
    if (!parsed || !parsed->suffix.empty()) return nullopt;
    return syntax::int_value_u32(*parsed);
}

TokenTree local_for(std::uint32_t index, SpanId span) {
    return syntax::make_ident("_" + to_str(index), span);
}

} // namespace

Result<TokenStream> parse_token_expr(Cursor& input, bool begins_expr) {
    // The groups being rewritten, outermost first: iterative, so that nesting costs heap, not
    // stack. Each level is one group deeper than the one before it.
    struct Level {
        Cursor input;
        TokenStream out;
        bool begins_expr;
        const TokenTree* group; // the group whose contents this level rewrites; none at the top
    };
    Vec<Level> levels;
    levels.push_back(Level{input, {}, begins_expr, nullptr});
    for (;;) {
        Level& level = levels.back();
        if (level.input.eof()) {
            if (levels.size() == 1) break;
            Level done = std::move(levels.back());
            levels.pop_back();
            levels.back().out.push_back(syntax::make_group(done.group->delim, std::move(done.out), done.group->span));
            continue;
        }
        Cursor& input = level.input;
        TokenStream& out = level.out;
        bool& begins_expr = level.begins_expr;
        const TokenTree& t = *input.peek();
        if (t.is_group(Delim::None)) {
            // A macro_rules fragment: taken whole.
            out.push_back(t);
            input.advance(1);
            begins_expr = false;
            continue;
        }
        if (begins_expr && t.is_punct('.')) {
            const TokenTree* next = input.peek(1);
            if (next != nullptr && next->is_ident() && syntax::may_name_field(next->text)) {
                // .field: drop the dot; the identifier follows as it stands.
                input.advance(1);
                begins_expr = false;
                continue;
            }
            if (next != nullptr && next->is_literal()) {
                auto kind = syntax::lit_kind(next->text);
                if (kind == syntax::LitKind::Int) {
                    // .0
                    CX_TRY_ASSIGN(std::uint32_t index, field_index(*next));
                    out.push_back(local_for(index, next->span));
                    input.advance(2);
                    begins_expr = false;
                    continue;
                }
                if (kind == syntax::LitKind::Float) {
                    // .0.1 arrives as a dot and the float 0.1.
                    StrView text = next->text;
                    std::size_t dot = text.find('.');
                    if (dot != StrView::npos && text.find('.', dot + 1) == StrView::npos) {
                        auto a = plain_index(text.substr(0, dot));
                        auto b = plain_index(text.substr(dot + 1));
                        if (a && b) {
                            out.push_back(local_for(*a, next->span));
                            out.push_back(syntax::make_punct('.', Spacing::Alone, next->span));
                            out.push_back(syntax::make_unsuffixed_int(*b, next->span));
                            input.advance(2);
                            begins_expr = false;
                            continue;
                        }
                    }
                }
            }
        }
        bool next_begins = begins_expr_after(t);
        input.advance(1);
        begins_expr = next_begins;
        if (t.is_group()) {
            // Its contents next, as an expression of their own; `level` is not used past here.
            Cursor inner = input.enter(t);
            if (inner.depth() > syntax::kMaxNesting) return Error::at(t.open, syntax::kNestingMessage);
            levels.push_back(Level{inner, {}, true, &t});
        } else {
            out.push_back(t);
        }
    }
    input = levels.front().input;
    return std::move(levels.front().out);
}

} // namespace culprix
