// The struct expansion.
//
// Expansion trusts the validated model and checks what it relies on (CX_CHECK): a transparent
// struct has its one field, every index in a display record's field traits names a field.

#include <utility>

#include "../../syntax/check.hpp"
#include "../../syntax/quote.hpp"
#include "expand.hpp"
#include "../generics.hpp"
#include "../prop.hpp"
#include "../read/span.hpp"

namespace culprix {

using syntax::Quote;

namespace {

// The backtrace statement for the field `&self.backtrace`.
void struct_backtrace_statement(const Field& backtrace, const TokenTree& request, const Paths& paths,
                                TokenStream& out) {
    TokenStream field;
    Quote{field}("&self.$0", {member_token(backtrace.member)});
    syntax::extend(out, backtrace_statement(backtrace, std::move(field), request, paths));
}

TokenStream struct_provide_body(const Struct& input, const Field* backtrace, const TokenTree& request,
                                const Paths& paths) {
    TokenStream body;
    if (input.attrs.transparent_attr) {
        // #[error(transparent)]: what the only field provides, also under #[backtrace].
        const Field& only = input.fields.front();
        const SpanId at = member_span(only.member);
        Quote{body}("use $0 as _;", {paths.runtime("CulprixProvide")});
        Quote(body, at)("$0.$1.culprix_provide($2);", {self_at(at), member_token(only.member), request});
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
            q("if let $0($1) = &$2.$3 { $1.culprix_provide($4); }",
              {rooted_path_at("core::option::Option::Some", at), binding, self, member, request});
        } else {
            q("$0.$1.culprix_provide($2);", {self, member, request});
        }
        // One field that is both source and backtrace is provided by the source alone.
        if (source != backtrace) struct_backtrace_statement(*backtrace, request, paths, body);
    } else {
        struct_backtrace_statement(*backtrace, request, paths, body);
    }
    return body;
}

} // namespace

TokenStream impl_struct(Struct input, const Options& options) {
    const syntax::Generics& generics = *input.generics;
    const ImplHeader h(input.ident, generics, allows_deprecated(input.attrs, input.fields));
    const Paths paths(options, input.attrs.crate_attr.get());
    const bool transparent = static_cast<bool>(input.attrs.transparent_attr);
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
        Quote(source_body, keyword)("$0::source($1.$2.as_dyn_error())",
                                    {paths.error(keyword), self_at(keyword), member});
    } else if (const Field* source = role_field(input.fields, input.roles.source)) {
        if (source->contains_generic) {
            TokenStream bound;
            Quote{bound}("$0 + 'static", {paths.error()});
            error_bounds.insert(unoptional_type(*source->ty), bound);
        }
        const TokenTree member = member_token(source->member);
        const SpanId at = source_span(*source);
        TokenStream dyn_error;
        Quote(dyn_error, at)("$0.$1", {self_at(at), member});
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
            "fn source(&self) -> ::core::option::Option<&(dyn $0 + 'static)> { use $1 as _; $2 }",
            {paths.error(), paths.runtime("AsDynError"), std::move(source_body)});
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
        display = display_impl(h, std::move(display_where), std::move(fn_attrs), std::move(display_body),
                               !display_bounds.empty());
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
