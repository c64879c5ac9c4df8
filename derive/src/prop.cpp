// Field roles. Attributes beat names and types; among fields that qualify by the same rule the
// first in declaration order wins. Conflicting attributes are validation's concern, not ours.

#include "prop.hpp"

#include "../syntax/check.hpp"
#include "read/span.hpp"

namespace culprix {

const Field* from_field(const Vec<Field>& fields) {
    for (const Field& f : fields)
        if (f.attrs.from_attr) return &f;
    return nullptr;
}

const Field* source_field(const Vec<Field>& fields) {
    // #[from] implies #[source].
    for (const Field& f : fields)
        if (f.attrs.from_attr || f.attrs.source_attr) return &f;
    // A named field called `source`; a positional field never is a source by name.
    for (const Field& f : fields)
        if (f.member.named && f.member.ident.text == "source") return &f;
    return nullptr;
}

const Field* backtrace_field(const Vec<Field>& fields) {
    for (const Field& f : fields)
        if (f.attrs.backtrace_attr) return &f;
    for (const Field& f : fields)
        if (is_backtrace(f)) return &f;
    return nullptr;
}

bool type_is_backtrace(const syntax::Type& type) {
    // A macro_rules `$t:ty` fragment is looked at as the type it holds.
    const syntax::Type& ty = type.peel();
    if (ty.kind != syntax::TypeKind::Path || ty.path.segments.empty()) return false;
    // `Backtrace`, `std::backtrace::Backtrace`, `Backtrace<>`; not `Backtrace<T>`. The other
    // segments and any qualified-self prefix are not compared.
    const syntax::PathSegment& last = ty.path.segments.back();
    if (last.ident == nullptr || !last.ident->is_ident("Backtrace")) return false;
    switch (last.args.kind) {
    case syntax::ArgsKind::None: return true;
    case syntax::ArgsKind::Angle: return last.args.args.empty();
    case syntax::ArgsKind::Paren: return false;
    }
    return false;
}

bool is_backtrace(const Field& field) { return field.ty != nullptr && type_is_backtrace(*field.ty); }

namespace {
// The span of the attribute's name: `source` in #[source], `from` in #[from].
SpanId name_span(const Attribute& attr) {
    return attr.ident != nullptr ? attr.ident->span : attr.path.first_span();
}
} // namespace

SpanId source_span(const Field& field) {
    if (field.attrs.source_attr) return name_span(*field.attrs.source_attr->attribute);
    if (field.attrs.from_attr) return name_span(*field.attrs.from_attr->attribute);
    return member_span(field.member);
}

namespace {
Opt<std::uint32_t> position(const Vec<Field>& fields, const Field* f) {
    if (f == nullptr) return nullopt;
    return static_cast<std::uint32_t>(f - fields.begin());
}
} // namespace

Roles roles_of(const Vec<Field>& fields) {
    const Field* from = from_field(fields);
    const Field* backtrace = backtrace_field(fields);
    Roles r;
    r.source = position(fields, source_field(fields));
    r.from = position(fields, from);
    r.backtrace = position(fields, backtrace);
    // A #[from] field that is also the backtrace is filled by the conversion itself.
    if (backtrace != from) r.distinct_backtrace = r.backtrace;
    return r;
}

void resolve_roles(Input& input) {
    if (input.kind == Input::Kind::Struct) {
        input.strukt->roles = roles_of(input.strukt->fields);
        return;
    }
    for (Variant& v : input.enm->variants) v.roles = roles_of(v.fields);
}

const Field* role_field(const Vec<Field>& fields, const Opt<std::uint32_t>& at) {
    if (!at) return nullptr;
    CX_CHECK(*at < fields.size(), "a role names a field of its own list");
    return &fields[*at];
}

bool has_source(const Enum& e) {
    for (const Variant& v : e.variants)
        if (v.attrs.transparent_attr || v.roles.source) return true;
    return false;
}

bool has_backtrace(const Enum& e) {
    for (const Variant& v : e.variants)
        if (v.roles.backtrace) return true;
    return false;
}

bool has_provide(const Enum& e) {
    if (has_backtrace(e)) return true;
    for (const Variant& v : e.variants)
        if (v.attrs.transparent_attr) return true;
    return false;
}

bool has_display(const Enum& e) {
    if (e.attrs.display_attr || e.attrs.transparent_attr) return true;
    bool all_transparent = true; // so an enum without variants has a display
    for (const Variant& v : e.variants) {
        if (v.attrs.display_attr) return true;
        if (!v.attrs.transparent_attr) all_transparent = false;
    }
    return all_transparent;
}

} // namespace culprix
