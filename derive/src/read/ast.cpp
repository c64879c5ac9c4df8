// Reading the parsed item into the input model, in source order, stopping at the first error.
// The model holds the attributes as each node wrote them: an enum's message is inherited by its
// variants only after validation (display.hpp).

#include "ast.hpp"

#include "../generics.hpp"

namespace culprix {

// Spans take no part, so the same name or position read at two places compares equal.
bool operator==(const Member& a, const Member& b) {
    if (a.named != b.named) return false;
    // The kind decides which half is meaningful: field_from_parsed leaves `index` at 0 for a named
    // field, so comparing indexes there would make all named members equal.
    return a.named ? a.ident.text == b.ident.text : a.index == b.index;
}

FieldNames field_names(const Vec<Field>& fields) {
    FieldNames names;
    for (const Field& f : fields) {
        if (f.member.named) {
            names.add_named(f.member.ident.text, f.member.ident.span);
        } else {
            names.add_index(f.member.index);
        }
    }
    return names;
}

Result<Input> Input::from_parsed(const syntax::Item& item) {
    Input input;
    switch (item.kind) {
    case syntax::ItemKind::Struct: {
        // The record is created inside `input` first and filled there; if reading fails, the
        // partly filled `input` is dropped and the error alone is returned.
        CX_TRY(struct_from_parsed(item, input.strukt.emplace()));
        input.kind = Kind::Struct;
        return input;
    }
    case syntax::ItemKind::Enum: {
        CX_TRY(enum_from_parsed(item, input.enm.emplace()));
        input.kind = Kind::Enum;
        return input;
    }
    // Leaves the switch for the error below, which the other two cases never reach because they
    // return.
    case syntax::ItemKind::Union: break;
    }
    return item.tokens.error("union as errors are not supported");
}

Status struct_from_parsed(const syntax::Item& item, Struct& s) {
    CX_TRY(get(item.attrs, s.attrs));
    ParamsInScope scope(item.generics);
    // Needs the attributes read above. Without a message on the struct, unnamed fields fall back
    // to the call site's span.
    SpanId anchor = s.attrs.span().value_or(syntax::call_site);
    CX_TRY(fields_from_parsed(item.fields, scope, anchor, s.fields));
    s.ident = *item.ident;
    s.generics = &item.generics;
    return {};
}

Status enum_from_parsed(const syntax::Item& item, Enum& e) {
    CX_TRY(get(item.attrs, e.attrs));
    ParamsInScope scope(item.generics);
    SpanId anchor = e.attrs.span().value_or(syntax::call_site);
    // Reserving up front keeps the variants already read from being moved as the list grows.
    e.variants.reserve(item.variants.size());
    for (const syntax::Variant& node : item.variants)
        CX_TRY(variant_from_parsed(node, scope, anchor, e.variants.emplace_back()));
    e.ident = *item.ident;
    e.generics = &item.generics;
    return {};
}

Status variant_from_parsed(const syntax::Variant& node, const ParamsInScope& scope, SpanId parent_span,
                           Variant& v) {
    CX_TRY(get(node.attrs, v.attrs));
    // The nearest message wins: the variant's own, then the enum's, then the call site that
    // enum_from_parsed fell back to.
    SpanId anchor = v.attrs.span().value_or(parent_span);
    v.ident = *node.ident;
    CX_TRY(fields_from_parsed(node.fields, scope, anchor, v.fields));
    v.original = &node;
    return {};
}

Status fields_from_parsed(const syntax::Fields& node, const ParamsInScope& scope, SpanId span,
                          Vec<Field>& fields) {
    fields.reserve(node.list.size());
    // Counts positions from zero, so the fields of `(A, B)` get 0 and 1.
    std::uint32_t index = 0;
    for (const syntax::Field& f : node.list)
        CX_TRY(field_from_parsed(index++, f, scope, span, fields.emplace_back()));
    return {};
}

Status field_from_parsed(std::uint32_t index, const syntax::Field& node, const ParamsInScope& scope,
                         SpanId span, Field& f) {
    CX_TRY(get(node.attrs, f.attrs));
    if (node.ident != nullptr) {
        f.member.named = true;
        f.member.ident = *node.ident;
    } else {
        f.member.index = index;
        // An unnamed field has no identifier to point at, so member_span returns this anchor for
        // it.
        f.member.span = span;
    }
    f.ty = &node.ty;
    // Must be set before the nesting checks, since the second one runs only for generic types.
    f.contains_generic = scope.intersects(node.ty);
    // Types rustc follows less deep once the implementations use them: a generic one goes into
    // where-clauses, and every field is bound by a pattern.
    const syntax::TokenTree* deep = syntax::type_deeper_than(node.ty, syntax::kMaxTupleNesting, true);
    // The second limit is tried only when the first found nothing, so the first check's token is
    // the one reported.
    if (deep == nullptr && f.contains_generic)
        deep = syntax::type_deeper_than(node.ty, syntax::kMaxBoundTypeNesting);
    // A group is reported at its opening delimiter, any other token at its own span.
    if (deep != nullptr)
        return syntax::Error::at(deep->is_group() ? deep->open : deep->span, syntax::kNestingMessage);
    f.original = &node;
    return {};
}

} // namespace culprix
