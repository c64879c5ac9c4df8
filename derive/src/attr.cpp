// The attribute reader: #[error(...)], #[source], #[backtrace] and #[from] on one node.

#include "attr.hpp"

#include "../syntax/base.hpp"
#include "../syntax/literal.hpp"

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

// The kind test comes first, so lit_kind sees only a literal's text.
bool is_str_lit(const TokenTree& t) {
    return t.is_literal() && syntax::lit_kind(t.text) == syntax::LitKind::Str;
}

} // namespace

// When both kinds of #[error(...)] are present, which `get` does not reject, the format string's
// span wins.
Opt<SpanId> Attrs::span() const {
    if (display_attr) return display_attr->format_string.span;
    if (transparent_attr) return transparent_attr->keyword_span;
    return nullopt;
}

// The pointers lead into this Attrs' own optionals, so they hold only while it stays in place and
// neither optional is reset.
Message Attrs::message() const {
    return Message{display_attr ? &*display_attr : nullptr,
                   transparent_attr ? &*transparent_attr : nullptr};
}

// The result keeps pointers to elements of `attributes`, which must therefore outlive it and not
// be reallocated. Names other than the four are passed over, and the first error in source order
// ends the reading.
Result<Attrs> get(const Vec<Attribute>& attributes) {
    Attrs attrs;
    for (const Attribute& attr : attributes) {
        if (attr.ident == nullptr) continue;
        const Str& name = attr.ident->text;
        if (name == "error") {
            CX_TRY(parse_error_attribute(attrs, attr));
        } else if (name == "source") {
            // Arguments are checked before repetition: a second `#[source(x)]` is reported for its
            // parenthesis, not as a duplicate.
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
            // Forms with arguments were skipped above and do not count here: `#[from(x)] #[from]`
            // records the second and is no duplicate.
            if (attrs.from_attr != nullptr) return attr.error("duplicate #[from] attribute");
            attrs.from_attr = &attr;
        }
    }
    return attrs;
}

Status parse_error_attribute(Attrs& attrs, const Attribute& attr) {
    // This test and the next leave only the list form, so `attr.list` can be dereferenced below.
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
    // Empty parentheses leave `first` null, which ends in the lookahead's error at the bottom.
    bool is_str = first != nullptr && is_str_lit(*first);
    if (!is_str) look.expect("string literal");
    if (is_str) {
        // #[error("format", args...)]
        input.advance(1);
        // `input` was never moved into an invisible group, so the one-tree advance passes the
        // literal wrapped or not. For `#[error("{}", x)]` the cursor now stands at the comma.
        CX_TRY_ASSIGN(Display display, read_display(attr, *first, input));
        if (attrs.display_attr) return attr.error("only one #[error(...)] attribute is allowed");
        attrs.display_attr = std::move(display);
        return {};
    }
    if (look.peek_ident("transparent", "`transparent`")) {
        // #[error(transparent)]
        const TokenTree* keyword = input.next();
        if (attrs.transparent_attr) return attr.error("duplicate #[error(transparent)] attribute");
        attrs.transparent_attr = TransparentMark{&attr, keyword->span};
        // The mark is already stored when trailing tokens fail here, so a caller must not use
        // `attrs` after an error.
        return input.expect_end();
    }
    return look.error();
}

} // namespace culprix
