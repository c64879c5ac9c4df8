// The attribute reader: #[error(...)], #[source], #[backtrace], #[from] and #[culprix(...)] on one
// node.

#include "attr.hpp"

#include "../../syntax/base.hpp"
#include "../../syntax/literal.hpp"

namespace culprix {

using syntax::Delim;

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

// A path as a `use` writes it: an optional leading `::`, then identifiers joined by `::`
// (`errs`, `::errs`, `facade::culprix`, `crate::errors`, `$crate::culprix`). A `$p:path`
// fragment arrives as an invisible group holding it, whose tokens are taken in its place.
Status read_crate_path(Cursor& input, TokenStream& out) {
    const TokenTree* first = input.peek();
    if (first != nullptr && first->is_group(Delim::None)) {
        Cursor inner = input.enter(*first);
        CX_TRY(read_crate_path(inner, out));
        CX_TRY(inner.expect_end());
        input.advance(1);
        return {};
    }
    if (first != nullptr && is_str_lit(*first))
        return Error::at(first->span, "expected a path, not a string: #[culprix(crate = path::to::culprix)]");
    const TokenTree* start = input.pos();
    input.eat_punct("::");
    for (;;) {
        const TokenTree* t = input.peek();
        if (t == nullptr || !t->is_ident())
            return input.error(input.pos() == start ? "expected a path" : "expected identifier");
        input.advance(1);
        if (!input.peek_punct("::")) break;
        input.advance(2);
    }
    for (const TokenTree* t = start; t != input.pos(); ++t) out.push_back(*t);
    return {};
}

bool names_deprecated(const TokenStream& lints) {
    for (const TokenTree& t : lints)
        if (t.is_ident("deprecated")) return true;
    return false;
}

} // namespace

Opt<SpanId> Attrs::span() const {
    if (display_attr) return display_attr->format_string.span;
    if (transparent_attr) return transparent_attr->keyword_span;
    return nullopt;
}

Message Attrs::message() const {
    return Message{display_attr ? &*display_attr : nullptr, transparent_attr ? &*transparent_attr : nullptr};
}

Status get(const Vec<Attribute>& attributes, Attrs& attrs) {
    for (const Attribute& attr : attributes) {
        if (attr.ident == nullptr) continue;
        const Str& name = attr.ident->text;
        if (name == "error") {
            CX_TRY(parse_error_attribute(attrs, attr));
        } else if (name == "source") {
            CX_TRY(require_path_only(attr));
            CX_TRY(attrs.source_attr.set(attr, Flag{&attr}));
        } else if (name == "backtrace") {
            CX_TRY(require_path_only(attr));
            CX_TRY(attrs.backtrace_attr.set(attr, Flag{&attr}));
        } else if (name == "culprix") {
            CX_TRY(parse_culprix_attribute(attrs, attr));
        } else if (name == "allow" || name == "expect") {
            if (attr.list != nullptr && names_deprecated(attr.list->stream)) attrs.allows_deprecated = true;
        } else if (name == "from") {
            // #[from(...)] and #[from = ...] belong to other derives.
            if (attr.form != syntax::AttrForm::Path) continue;
            CX_TRY(attrs.from_attr.set(attr, Flag{&attr}));
        }
    }
    return {};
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
        if (attrs.display_attr) {
            // A second one is read all the same: a mistake inside it is reported first.
            Display second;
            CX_TRY(read_display(attr, *first, input, second));
            return attrs.display_attr.duplicate(attr);
        }
        // Read in place: the record is large, and is not moved here afterwards.
        return read_display(attr, *first, input, attrs.display_attr.emplace());
    }
    if (look.peek_ident("transparent", "`transparent`")) {
        // #[error(transparent)]
        const TokenTree* keyword = input.next();
        CX_TRY(attrs.transparent_attr.set(attr, TransparentMark{&attr, keyword->span}));
        return input.expect_end();
    }
    return look.error();
}

Status parse_culprix_attribute(Attrs& attrs, const Attribute& attr) {
    if (attr.form == syntax::AttrForm::Path)
        return attr.path.error("expected attribute arguments in parentheses: #[culprix(crate = ...)]");
    if (attr.form == syntax::AttrForm::NameValue)
        return Error::at(attr.eq->span, "expected parentheses: #[culprix(crate = ...)]");

    // #[culprix(crate = path)], a trailing comma allowed; the list's delimiter may be any.
    Cursor input = Cursor().enter(*attr.list);
    do {
        syntax::Lookahead look(input);
        if (!look.peek_ident("crate", "`crate`")) return look.error();
        input.advance(1);
        if (!input.eat_punct("=")) return input.error("expected `=`");
        TokenStream path;
        CX_TRY(read_crate_path(input, path));
        CX_TRY(attrs.crate_attr.set(attr, CrateAttr{&attr, std::move(path)}));
        if (input.eof()) return {};
        if (!input.eat_punct(",")) return input.expect_end();
    } while (!input.eof());
    return {};
}

} // namespace culprix
