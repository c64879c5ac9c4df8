// The struct expansion and the generation helpers that the enum expansion shares.
//
// Expansion trusts the validated model and checks what it relies on (CX_CHECK): a transparent
// struct has its one field, the fields of one list are all named or all positional, every index
// in a display record's field traits names a field.

#include <utility>

#include "../../syntax/check.hpp"
#include "../../syntax/literal.hpp"
#include "../../syntax/quote.hpp"
#include "expand.hpp"
#include "../generics.hpp"
#include "../prop.hpp"
#include "../read/span.hpp"

namespace culprix {

using syntax::Delim;
using syntax::Quote;
using syntax::Spacing;

namespace {

// ::culprix::__private::provide_ref::<::std::backtrace::Backtrace>(request, &self.backtrace);
void struct_backtrace_statement(const Field& backtrace, const TokenTree& request, const Paths& paths,
                                TokenStream& out) {
    const TokenTree member = member_token(backtrace.member);
    Quote q(out);
    if (type_is_option(*backtrace.ty)) {
        q("if let ::core::option::Option::Some(backtrace) = &self.$0 { "
          "$2::<::std::backtrace::Backtrace>($1, backtrace); }",
          {member, request, paths.runtime("provide_ref")});
    } else {
        q("$2::<::std::backtrace::Backtrace>($1, &self.$0);",
          {member, request, paths.runtime("provide_ref")});
    }
}

TokenStream struct_provide_body(const Struct& input, const Field* backtrace, const TokenTree& request,
                                const Paths& paths) {
    TokenStream body;
    if (input.attrs.transparent_attr) {
        // #[error(transparent)]: what the only field provides, also under #[backtrace].
        const Field& only = input.fields.front();
        const SpanId at = member_span(only.member);
        Quote{body}("use $0 as _;", {paths.runtime("CulprixProvide")});
        Quote(body, at)("$2.$0.culprix_provide($1);", {member_token(only.member), request, self_at(at)});
        return body;
    }
    CX_CHECK(backtrace != nullptr, "a provide method has a backtrace to offer, or a transparent field");
    if (const Field* source = role_field(input.fields, input.roles.source)) {
        // The source is offered the request before our own backtrace.
        Quote{body}("use $0 as _;", {paths.runtime("CulprixProvide")});
        const TokenTree member = member_token(source->member);
        const SpanId at = member_span(source->member);
        const TokenTree self = self_at(at);
        Quote q(body, at);
        if (type_is_option(*source->ty)) {
            const TokenTree binding = syntax::make_ident("source", syntax::call_site_at(at));
            q("if let $4($3) = &$2.$0 { $3.culprix_provide($1); }",
              {member, request, self, binding, rooted_path_at("core::option::Option::Some", at)});
        } else {
            q("$2.$0.culprix_provide($1);", {member, request, self});
        }
        // One field that is both source and backtrace is provided by the source alone.
        if (source->member != backtrace->member) struct_backtrace_statement(*backtrace, request, paths, body);
    } else {
        struct_backtrace_statement(*backtrace, request, paths, body);
    }
    return body;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Generation helpers

TokenTree field_binding(const Member& m) {
    if (m.named) return local_ident(m.ident.text, member_span(m));
    return local_ident(positional_local(m.index), member_span(m));
}

TokenTree self_at(SpanId at) { return local_ident("self", at); }

TokenStream deref_place(TokenStream reference, SpanId at) {
    TokenStream inner;
    Quote(inner, syntax::call_site_at(at))("*");
    syntax::extend(inner, std::move(reference));
    TokenStream out;
    out.push_back(syntax::make_group(Delim::Paren, std::move(inner), syntax::call_site_at(at)));
    return out;
}

TokenTree derive_site(const TokenTree& name) { return local_ident(name.text, name.span); }

TokenStream rooted_path_at(StrView path, SpanId at) {
    TokenStream out;
    Quote{out}("::");
    Quote(out, at)(path);
    return out;
}

Paths::Paths(const Options& options, const Opt<CrateAttr>& runtime)
    : core_error_(options.core_error), crate_path_(runtime ? &runtime->path : nullptr) {}

TokenStream Paths::error(SpanId span) const {
    return rooted_path_at(core_error_ ? "core::error::Error" : "std::error::Error", span);
}

TokenStream Paths::provide_method(TokenStream body, const TokenTree& request) const {
    TokenStream out;
    Quote{out}("$0! { self $1 { $2 } }", {runtime("provide"), request, std::move(body)});
    return out;
}

TokenStream Paths::runtime(StrView name) const {
    TokenStream out;
    if (crate_path_ != nullptr) {
        Quote{out}("$0::__private::", {crate_path_}).ident(name);
    } else {
        Quote{out}("::culprix::__private::").ident(name);
    }
    return out;
}

TokenStream fields_pat(const Vec<Field>& fields) {
    // {} for no fields, { a, b } for named ones, (_0, _1) for positional ones. The group is built
    // in place, its stream sized once.
    const bool positional = !fields.empty() && !fields.front().member.named;
    TokenStream out;
    TokenTree& group = out.emplace_back();
    group.kind = syntax::TokenKind::Group;
    group.delim = positional ? Delim::Paren : Delim::Brace;
    TokenStream& inner = group.stream;
    inner.reserve(fields.empty() ? 0 : 2 * fields.size() - 1);
    for (const Field& f : fields) {
        CX_CHECK(f.member.named != positional, "the fields of one list are all named or all positional");
        if (!inner.empty()) inner.push_back(syntax::make_punct(',', Spacing::Alone));
        inner.push_back(field_binding(f.member));
    }
    return out;
}

const syntax::Type* type_parameter_of_option(const syntax::Type& type) {
    // A macro_rules `$t:ty` fragment is looked at as the type it holds.
    const syntax::Type& ty = type.peel();
    if (ty.kind != syntax::TypeKind::Path || ty.path.segments.empty()) return nullptr;
    // Only the last segment counts: `Option<T>`, `std::option::Option<T>`, `a::Option<T>`.
    const syntax::PathSegment& last = ty.path.segments.back();
    if (last.ident == nullptr || !last.ident->is_ident("Option")) return nullptr;
    if (last.args.kind != syntax::ArgsKind::Angle || last.args.args.size() != 1) return nullptr;
    const syntax::GenericArg& arg = last.args.args.front();
    if (arg.kind != syntax::GenericArgKind::Type || arg.ty.empty()) return nullptr;
    return &arg.ty.front();
}

bool type_is_option(const syntax::Type& ty) { return type_parameter_of_option(ty) != nullptr; }

TokenStream unoptional_type(const syntax::Type& ty) {
    if (const syntax::Type* inner = type_parameter_of_option(ty)) return inner->tokens.to_tokens();
    return ty.tokens.to_tokens();
}

TokenStream use_as_display(bool needs_display_adapter, const Paths& paths) {
    TokenStream out;
    if (needs_display_adapter) Quote{out}("use $0 as _;", {paths.runtime("AsDisplay")});
    return out;
}

TokenStream from_initializer(const Field& from_field, const Field* backtrace_field) {
    // { source: source, backtrace:
    // ::core::convert::From::from(::std::backtrace::Backtrace::capture()), }
    const TokenTree from_member = member_token(from_field.member);
    TokenStream source_value;
    if (type_is_option(*from_field.ty)) {
        Quote{source_value}("::core::option::Option::Some(source)");
    } else {
        Quote{source_value}("source");
    }
    TokenStream backtrace_init;
    if (backtrace_field != nullptr) {
        const TokenTree member = member_token(backtrace_field->member);
        if (type_is_option(*backtrace_field->ty)) {
            Quote{backtrace_init}("$0: ::core::option::Option::Some(::std::backtrace::Backtrace::capture()),",
                                  {member});
        } else {
            Quote{backtrace_init}("$0: ::core::convert::From::from(::std::backtrace::Backtrace::capture()),",
                                  {member});
        }
    }
    TokenStream out;
    Quote{out}("{ $0: $1, $2 }", {from_member, std::move(source_value), std::move(backtrace_init)});
    return out;
}

ImplHeader::ImplHeader(const TokenTree& item_ident, const syntax::Generics& generics, bool allow_deprecated)
    : ident(derive_site(item_ident)), allow_deprecated(allow_deprecated) {
    syntax::impl_generics_tokens(generics, impl_generics);
    syntax::type_generics_tokens(generics, type_generics);
    syntax::where_clause_tokens(generics, where_clause);
}

void ImplHeader::attributes(TokenStream& out) const {
    Quote q(out);
    q("#[automatically_derived]");
    if (allow_deprecated) q("#[allow(deprecated)]");
}

bool allows_deprecated(const Attrs& item, const Vec<Field>& fields) {
    if (item.allows_deprecated) return true;
    for (const Field& f : fields)
        if (f.attrs.allows_deprecated) return true;
    return false;
}

TokenTree member_token(const Member& m) {
    if (m.named) return derive_site(m.ident);
    return syntax::make_unsuffixed_int(m.index, syntax::call_site_at(m.span));
}

TokenStream trait_bound(Trait t) {
    TokenStream out;
    trait_tokens(t, out);
    return out;
}

void insert_display_bounds(InferredBounds& bounds, const Vec<Field>& fields,
                           const Vec<FieldTrait>& field_traits) {
    for (const auto& [index, t] : field_traits) {
        CX_CHECK(index < fields.size(), "a display record's field traits name fields of its own list");
        const Field& f = fields[index];
        if (f.contains_generic) bounds.insert(f.ty->tokens.to_tokens(), trait_bound(t));
    }
}

TokenStream error_impl(const ImplHeader& h, const Paths& paths, const syntax::Generics& generics,
                       InferredBounds& error_bounds, TokenStream source_method, TokenStream provide_method) {
    // After the field predicates, so those come first in the where-clause.
    if (generics.has_type_params()) {
        const TokenStream self_key{syntax::make_ident("Self")};
        error_bounds.insert(self_key, trait_bound(Trait::Debug));
        error_bounds.insert(self_key, trait_bound(Trait::Display));
    }
    TokenStream error_where = error_bounds.augment_where_clause(generics);
    TokenStream out;
    h.attributes(out);
    Quote q(out);
    q("impl $0 $6 for $1 $2 $3 { $4 $5 }",
      {&h.impl_generics, h.ident, &h.type_generics, std::move(error_where), std::move(source_method),
       std::move(provide_method), paths.error()});
    return out;
}

TokenStream display_impl(const ImplHeader& h, TokenStream where_clause, TokenStream fn_attrs,
                         TokenStream body) {
    TokenStream out;
    const TokenTree f = formatter();
    h.attributes(out);
    Quote q(out);
    q("impl $0 ::core::fmt::Display for $1 $2 $3 { "
      "$4 fn fmt(&self, $6: &mut ::core::fmt::Formatter) -> ::core::fmt::Result { $5 } }",
      {&h.impl_generics, h.ident, &h.type_generics, std::move(where_clause), std::move(fn_attrs),
       std::move(body), f});
    return out;
}

TokenStream from_impl(const ImplHeader& h, const Field& from, const TokenStream& constructor,
                      const Field* backtrace) {
    TokenStream from_type = unoptional_type(*from.ty);
    TokenStream initializer = from_initializer(from, backtrace);
    TokenStream out;
    h.attributes(out);
    Quote q(out);
    q("impl $0 ::core::convert::From<$1> for $2 $3 $4 { "
      "fn from(source: $1) -> Self { $5 $6 } }",
      {&h.impl_generics, std::move(from_type), h.ident, &h.type_generics, &h.where_clause, &constructor,
       std::move(initializer)});
    return out;
}

// ---------------------------------------------------------------------------------------------
// Struct expansion

TokenStream impl_struct(Struct input, const Options& options) {
    const syntax::Generics& generics = *input.generics;
    const ImplHeader h(input.ident, generics, allows_deprecated(input.attrs, input.fields));
    const Paths paths(options, input.attrs.crate_attr);
    const bool transparent = input.attrs.transparent_attr.has_value();
    CX_CHECK(!transparent || input.fields.size() == 1, "a transparent struct has exactly one field");
    const Field* first = input.fields.empty() ? nullptr : &input.fields.front();

    InferredBounds error_bounds;

    // The body of `source`.
    TokenStream source_body;
    if (transparent) {
        // #[error(transparent)]: the only field's own source.
        if (first->contains_generic) {
            error_bounds.insert(first->ty->tokens.to_tokens(), paths.error());
        }
        const TokenTree member = member_token(first->member);
        const SpanId keyword = input.attrs.transparent_attr->keyword_span;
        Quote(source_body, keyword)("$1::source($2.$0.as_dyn_error())",
                                    {member, paths.error(keyword), self_at(keyword)});
    } else if (const Field* source = role_field(input.fields, input.roles.source)) {
        if (source->contains_generic) {
            TokenStream bound;
            Quote{bound}("$0 + 'static", {paths.error()});
            error_bounds.insert(unoptional_type(*source->ty), bound);
        }
        const TokenTree member = member_token(source->member);
        const SpanId at = source_span(*source);
        TokenStream dyn_error;
        Quote(dyn_error, at)("$1.$0", {member, self_at(at)});
        if (type_is_option(*source->ty)) {
            // An absent optional source makes `source` return None through `?`; the error is
            // what the reference to the content points to.
            Quote(dyn_error, member_span(source->member))(".as_ref()?");
            dyn_error = deref_place(std::move(dyn_error), member_span(source->member));
        }
        Quote(dyn_error, at)(".as_dyn_error()");
        Quote{source_body}("::core::option::Option::Some($0)", {std::move(dyn_error)});
    }

    TokenStream source_method;
    if (!source_body.empty()) {
        Quote{source_method}(
            "fn source(&self) -> ::core::option::Option<&(dyn $1 + 'static)> { use $2 as _; $0 }",
            {std::move(source_body), paths.error(), paths.runtime("AsDynError")});
    }

    // `provide`: where the compiler has it, for a backtrace field or to forward to what a
    // transparent struct wraps.
    TokenStream provide_method;
    const Field* backtrace = role_field(input.fields, input.roles.backtrace);
    if (options.provide && (transparent || backtrace != nullptr)) {
        // One call-site identifier serves the parameter and every statement.
        const TokenTree request = syntax::make_ident("request");
        provide_method = paths.provide_method(struct_provide_body(input, backtrace, request, paths), request);
    }

    // The body of `fmt`, and which field is formatted with which trait.
    TokenStream display_body;
    Vec<FieldTrait> field_traits;
    if (transparent) {
        // #[error(transparent)]
        field_traits.emplace_back(0, Trait::Display);
        const TokenTree member = member_token(first->member);
        Quote{display_body}("::core::fmt::Display::fmt(&self.$0, $1)", {member, formatter()});
    } else if (auto& display = input.attrs.display_attr) {
        // #[error("...", args...)]
        field_traits = display->field_traits;
        TokenStream use = use_as_display(display->needs_display_adapter, paths);
        TokenStream pattern = fields_pat(input.fields);
        TokenStream write;
        display->take_tokens(write);
        Quote{display_body}("$0 let Self $1 = self; $2",
                            {std::move(use), std::move(pattern), std::move(write)});
    }

    TokenStream display;
    if (!display_body.empty()) {
        InferredBounds display_bounds;
        insert_display_bounds(display_bounds, input.fields, field_traits);
        TokenStream display_where = display_bounds.augment_where_clause(generics);
        TokenStream fn_attrs;
        Quote{fn_attrs}("#[allow(clippy::used_underscore_binding)]");
        display = display_impl(h, std::move(display_where), std::move(fn_attrs), std::move(display_body));
    }

    // The conversion repeats the struct's own where-clause only.
    TokenStream conversion;
    if (const Field* from = role_field(input.fields, input.roles.from))
        conversion = from_impl(h, *from, TokenStream{h.ident},
                               role_field(input.fields, input.roles.distinct_backtrace));

    TokenStream out =
        error_impl(h, paths, generics, error_bounds, std::move(source_method), std::move(provide_method));
    syntax::extend(out, std::move(display));
    syntax::extend(out, std::move(conversion));
    return out;
}

} // namespace culprix
