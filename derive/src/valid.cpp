// Validation: where the helper attributes may stand and how they may combine. Every check stops
// at the first broken rule, so the order of the checks below is the order in which problems are
// reported. The model is only read.

#include "valid.hpp"

#include "../syntax/base.hpp"

#include "../syntax/text_index.hpp"
#include "prop.hpp"

namespace culprix {

namespace {

Error at_variant(const Variant& v, Str message) { return v.original->tokens.error(std::move(message)); }

Error at_field(const Field& f, Str message) { return f.original->tokens.error(std::move(message)); }

Error at_type(const Field& f, Str message) { return f.ty->tokens.error(std::move(message)); }

// #[culprix(crate = ...)] names the runtime for the whole item.
Status check_no_crate_attr(const Attrs& attrs) {
    if (attrs.crate_attr) {
        return attrs.crate_attr->attribute->error(
            "not expected here; the #[culprix(...)] attribute belongs on top of a struct or an enum");
    }
    return {};
}

// The field-list part of a struct or variant: the rules across the list, then each field's own.
Status validate_fields(const Vec<Field>& fields) {
    CX_TRY(check_field_attrs(fields));
    for (const Field& f : fields) CX_TRY(validate(f));
    return {};
}

} // namespace

Status validate(const Input& input) {
    if (input.kind == Input::Kind::Struct) return validate(*input.strukt);
    return validate(*input.enm);
}

Status validate(const Struct& s) {
    CX_TRY(check_non_field_attrs(s.attrs, s.attrs.message()));
    if (const auto& transparent = s.attrs.transparent_attr) {
        // #[error(transparent)] forwards source and display to the one field there is.
        if (s.fields.size() != 1) {
            return transparent->attribute->error("#[error(transparent)] requires exactly one field");
        }
        if (const auto& source = s.fields.front().attrs.source_attr) {
            return source->attribute->error("transparent error struct can't contain #[source]");
        }
    }
    return validate_fields(s.fields);
}

Status validate(const Enum& e) {
    CX_TRY(check_non_field_attrs(e.attrs, e.attrs.message()));
    // Once any variant displays, every variant must: the display implementation covers them all.
    const bool displays = has_display(e);
    for (const Variant& v : e.variants) {
        // The variant's message as it will be once the enum's is inherited.
        const Message message = inherited(v.attrs.message(), e.attrs.message());
        CX_TRY(validate(v, message));
        if (displays && message.format == nullptr && message.transparent == nullptr) {
            return at_variant(v, "missing #[error(\"...\")] display attribute");
        }
    }
    // Two From implementations for one source type would conflict. Types are told apart by their
    // printed tokens only; with one #[from] there is nothing to tell apart, and no type is
    // printed.
    std::size_t from_count = 0;
    for (const Variant& v : e.variants)
        if (from_field(v.fields) != nullptr) ++from_count;
    if (from_count < 2) return {};
    syntax::TextIndex from_types;
    for (const Variant& v : e.variants) {
        const Field* from = from_field(v.fields);
        if (from == nullptr) continue;
        bool added = false;
        from_types.insert(from->ty->tokens.text(), added);
        if (!added) {
            return at_field(*from, "cannot derive From because another variant has the same source type");
        }
    }
    return {};
}

Status validate(const Variant& v, Message message) {
    CX_TRY(check_non_field_attrs(v.attrs, message));
    CX_TRY(check_no_crate_attr(v.attrs));
    // Own or inherited from the enum.
    if (message.transparent != nullptr) {
        if (v.fields.size() != 1) {
            return at_variant(v, "#[error(transparent)] requires exactly one field");
        }
        if (const auto& source = v.fields.front().attrs.source_attr) {
            return source->attribute->error("transparent variant can't contain #[source]");
        }
    }
    return validate_fields(v.fields);
}

Status validate(const Field& f) {
    // #[error("...")] on a field
    if (f.attrs.display_attr) {
        return f.attrs.display_attr->attribute->error(
            "not expected here; the #[error(...)] attribute belongs on top of a struct or an enum "
            "variant");
    }
    return check_no_crate_attr(f.attrs);
}

Status check_non_field_attrs(const Attrs& attrs, Message message) {
    if (attrs.from_attr) {
        return attrs.from_attr->attribute->error(
            "not expected here; the #[from] attribute belongs on a specific field");
    }
    if (attrs.source_attr) {
        return attrs.source_attr->attribute->error(
            "not expected here; the #[source] attribute belongs on a specific field");
    }
    if (attrs.backtrace_attr) {
        return attrs.backtrace_attr->attribute->error(
            "not expected here; the #[backtrace] attribute belongs on a specific field");
    }
    return check_message(message);
}

Status check_field_attrs(const Vec<Field>& fields) {
    // The first field carrying each attribute; attribute carriers only, not the roles that names
    // and types can give. A second carrier is the attribute's duplicate, as on one field.
    const Field* from = nullptr;
    const Field* source = nullptr;
    const Field* backtrace = nullptr;
    bool has_backtrace = false;
    for (const Field& f : fields) {
        if (f.attrs.from_attr) {
            if (from != nullptr) return f.attrs.from_attr.duplicate(*f.attrs.from_attr->attribute);
            from = &f;
        }
        if (f.attrs.source_attr) {
            if (source != nullptr) return f.attrs.source_attr.duplicate(*f.attrs.source_attr->attribute);
            source = &f;
        }
        if (f.attrs.backtrace_attr) {
            if (backtrace != nullptr)
                return f.attrs.backtrace_attr.duplicate(*f.attrs.backtrace_attr->attribute);
            backtrace = &f;
            has_backtrace = true;
        }
        if (f.attrs.transparent_attr) {
            return f.attrs.transparent_attr->attribute->error(
                "#[error(transparent)] needs to go outside the enum or struct, not on an "
                "individual field");
        }
        if (is_backtrace(f)) has_backtrace = true;
    }
    // The From implementation fills the source; #[from] elsewhere would leave it unset.
    if (from != nullptr && source != nullptr && from->member != source->member) {
        return from->attrs.from_attr->attribute->error(
            "#[from] is only supported on the source field, not any other field");
    }
    // The From implementation can build the source and a backtrace, nothing else.
    if (from != nullptr) {
        std::size_t max_fields;
        if (backtrace != nullptr) {
            max_fields = from->member == backtrace->member ? 1 : 2;
        } else {
            max_fields = has_backtrace ? 2 : 1;
        }
        if (fields.size() > max_fields) {
            return from->attrs.from_attr->attribute->error(
                "deriving From requires no fields other than source and backtrace");
        }
    }
    // Error::source hands out `&(dyn Error + 'static)`.
    const Field* src = source != nullptr ? source : from;
    if (src != nullptr && contains_non_static_lifetime(*src->ty)) {
        return at_type(*src, "non-static lifetimes are not allowed in the source of an error, because "
                             "std::error::Error requires the source is dyn Error + 'static");
    }
    return {};
}

bool contains_non_static_lifetime(const syntax::Type& type) {
    const syntax::Type& ty = type.peel();
    switch (ty.kind) {
    case syntax::TypeKind::Path: {
        // Only the last segment's arguments: Foo<'a>, Option<&'a E>, not a<'a>::B.
        if (ty.path.segments.empty()) return false;
        const syntax::GenericArgs& args = ty.path.segments.back().args;
        if (args.kind != syntax::ArgsKind::Angle) return false;
        for (const syntax::GenericArg& arg : args.args) {
            if (arg.kind == syntax::GenericArgKind::Lifetime) {
                if (arg.lifetime != "static") return true;
            } else if (arg.kind == syntax::GenericArgKind::Type && arg.ty) {
                if (contains_non_static_lifetime(*arg.ty)) return true;
            }
        }
        return false;
    }
    case syntax::TypeKind::Reference:
        // &'a T; the referenced type is not looked at.
        return !ty.lifetime.empty() && ty.lifetime != "static";
    default: return false;
    }
}

} // namespace culprix
