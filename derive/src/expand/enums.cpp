// The enum expansion: every method is one match over `self` with one arm per variant, in
// declaration order, which binds the fields it needs in the variant's pattern.
//
// Expansion trusts the validated model and checks what it relies on (CX_CHECK): every variant of
// a displaying enum has a display record or a transparent mark, a transparent variant has exactly
// one field, every index in a display record's field traits names a field of its variant.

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

// About the number of trees an arm of each method takes at its top level, so that the arms of a
// wide enum are not moved over and over as their stream grows.
constexpr std::size_t kSourceArmTokens = 20;
constexpr std::size_t kProvideArmTokens = 8;
constexpr std::size_t kDisplayArmTokens = 16;

// E::V {0: transparent} => std::error::Error::source(transparent.as_dyn_error()),
// E::V {source: source, ..} => ::core::option::Option::Some(source.as_dyn_error()),
// E::V {..} => ::core::option::Option::None,
void source_arm(const TokenTree& ident, const Variant& v, const Paths& paths, InferredBounds& error_bounds,
                TokenStream& out) {
    const TokenTree variant = derive_site(v.ident);
    if (v.attrs.transparent_attr) {
        // Tested first: a transparent variant forwards even when its field counts as a source.
        CX_CHECK(v.fields.size() == 1, "a transparent variant has exactly one field");
        const Field& only = v.fields.front();
        if (only.contains_generic) {
            error_bounds.insert(only.ty->tokens.to_tokens(), paths.error());
        }
        const TokenTree member = member_token(only.member);
        // The binding read where the keyword stands, resolved where the pattern binds it.
        const SpanId keyword = v.attrs.transparent_attr->keyword_span;
        const TokenTree binding = syntax::make_ident("transparent", syntax::call_site_at(keyword));
        TokenStream forward;
        Quote(forward, keyword)("$0::source($1.as_dyn_error())", {paths.error(keyword), binding});
        Quote{out}("$0::$1 {$2: transparent} => $3,", {ident, variant, member, std::move(forward)});
        return;
    }
    if (const Field* source = role_field(v.fields, v.roles.source)) {
        if (source->contains_generic) {
            TokenStream bound;
            Quote{bound}("$0 + 'static", {paths.error()});
            error_bounds.insert(unoptional_type(*source->ty), bound);
        }
        const TokenTree member = member_token(source->member);
        // The binding is a reference to the field: the error is what it points to, so that a
        // field that holds a reference gives the error it refers to, as in a struct.
        TokenStream place;
        Quote{place}("source");
        if (type_is_option(*source->ty)) Quote(place, member_span(source->member))(".as_ref()?");
        TokenStream dyn_error = deref_place(std::move(place), member_span(source->member));
        Quote(dyn_error, source_span(*source))(".as_dyn_error()");
        Quote{out}("$0::$1 {$2: source, ..} => ::core::option::Option::Some($3),",
                   {ident, variant, member, std::move(dyn_error)});
        return;
    }
    Quote{out}("$0::$1 {..} => ::core::option::Option::None,", {ident, variant});
}

// The backtrace statement for the arm's binding `backtrace`, a reference to the field.
TokenStream backtrace_provide(const Field& backtrace, const TokenTree& request, const Paths& paths) {
    TokenStream binding;
    Quote{binding}("backtrace");
    return backtrace_statement(backtrace, std::move(binding), request, paths);
}

// source.culprix_provide(request); at the span of the member `span_of` names, except the
// binding `source` that is read and `request`.
TokenStream source_provide(const Field& source, const Member& span_of, const TokenTree& request) {
    const TokenTree binding = syntax::make_ident("source");
    TokenStream out;
    const SpanId at = member_span(span_of);
    Quote q(out, at);
    if (type_is_option(*source.ty)) {
        const TokenTree inner = syntax::make_ident("source", syntax::call_site_at(at));
        q("if let $0($1) = $2 { $1.culprix_provide($3); }",
          {rooted_path_at("core::option::Option::Some", at), inner, binding, request});
    } else {
        q("$0.culprix_provide($1);", {binding, request});
    }
    return out;
}

void provide_arm(const TokenTree& ident, const Variant& v, const Paths& paths, const TokenTree& request,
                 TokenStream& out) {
    const TokenTree variant = derive_site(v.ident);
    if (v.attrs.transparent_attr) {
        // #[error(transparent)]: what the only field provides, also under #[backtrace].
        CX_CHECK(v.fields.size() == 1, "a transparent variant has exactly one field");
        const Field& only = v.fields.front();
        const SpanId at = member_span(only.member);
        const TokenTree binding = syntax::make_ident("transparent", syntax::call_site_at(at));
        TokenStream forward;
        Quote(forward, at)("$0.culprix_provide($1);", {binding, request});
        Quote{out}(
            "$0::$1 {$2: transparent} => { use $3 as _; $4 }",
            {ident, variant, member_token(only.member), paths.runtime("CulprixProvide"), std::move(forward)});
        return;
    }
    const Field* backtrace = role_field(v.fields, v.roles.backtrace);
    const Field* source = role_field(v.fields, v.roles.source);
    if (backtrace == nullptr) {
        Quote{out}("$0::$1 {..} => {}", {ident, variant});
        return;
    }
    const TokenTree backtrace_member = member_token(backtrace->member);
    if (source != nullptr && !backtrace->attrs.backtrace_attr) {
        // A backtrace found by its type beside a source: the source provides first, then ours.
        const TokenTree source_member = member_token(source->member);
        TokenStream from_source = source_provide(*source, source->member, request);
        TokenStream own = backtrace_provide(*backtrace, request, paths);
        Quote{out}("$0::$1 {$2: backtrace, $3: source, ..} => { use $4 as _; $5 $6 }",
                   {ident, variant, backtrace_member, source_member, paths.runtime("CulprixProvide"),
                    std::move(from_source), std::move(own)});
        return;
    }
    if (source != nullptr && backtrace == source) {
        // #[backtrace] on the source itself: the source provides.
        TokenStream from_source = source_provide(*source, backtrace->member, request);
        Quote{out}(
            "$0::$1 {$2: source, ..} => { use $3 as _; $4 }",
            {ident, variant, backtrace_member, paths.runtime("CulprixProvide"), std::move(from_source)});
        return;
    }
    // Our own backtrace only, also when a #[backtrace] field stands beside a different source.
    TokenStream own = backtrace_provide(*backtrace, request, paths);
    Quote{out}("$0::$1 {$2: backtrace, ..} => { $3 }", {ident, variant, backtrace_member, std::move(own)});
}

// E::V {a, b} => ::core::write!(__formatter, ...),
// E::V(_0) => ::core::fmt::Display::fmt(_0, __formatter),
void display_arm(const TokenTree& ident, Variant& v, InferredBounds& display_bounds, TokenStream& out) {
    const TokenTree variant = derive_site(v.ident);
    TokenStream pattern = fields_pat(v.fields);
    if (auto& display = v.attrs.display_attr) {
        TokenStream write;
        display->take_tokens(write);
        Quote{out}("$0::$1 $2 => $3,", {ident, variant, std::move(pattern), std::move(write)});
        insert_display_bounds(display_bounds, v.fields, display->field_traits);
        return;
    }
    // Transparent: forward to the only field's binding, which is already a reference.
    CX_CHECK(v.attrs.transparent_attr && v.fields.size() == 1,
             "a variant of a displaying enum has a display record, or is transparent with "
             "exactly one field");
    const TokenTree binding = field_binding(v.fields.front().member);
    Quote{out}("$0::$1 $2 => ::core::fmt::Display::fmt($3, $4),",
               {ident, variant, std::move(pattern), binding, formatter()});
    Vec<FieldTrait> field_traits;
    field_traits.emplace_back(0, Trait::Display);
    insert_display_bounds(display_bounds, v.fields, field_traits);
}

} // namespace

TokenStream impl_enum(Enum input, const Options& options) {
    const syntax::Generics& generics = *input.generics;
    bool allow_deprecated = input.attrs.allows_deprecated;
    for (const Variant& v : input.variants)
        if (allows_deprecated(v.attrs, v.fields)) allow_deprecated = true;
    const ImplHeader h(input.ident, generics, allow_deprecated);
    const TokenTree& ident = h.ident;
    const Paths paths(options, input.attrs.crate_attr.get());

    InferredBounds error_bounds;

    TokenStream source_method;
    if (has_source(input)) {
        TokenStream arms;
        arms.reserve(input.variants.size() * kSourceArmTokens);
        for (const Variant& v : input.variants) source_arm(ident, v, paths, error_bounds, arms);
        Quote{source_method}("fn source(&self) -> ::core::option::Option<&(dyn $0 + 'static)> { "
                             "use $1 as _; match self { $2 } }",
                             {paths.error(), paths.runtime("AsDynError"), std::move(arms)});
    }

    TokenStream provide_method;
    if (options.provide && has_provide(input)) {
        // One call-site identifier serves the parameter and every arm.
        const TokenTree request = syntax::make_ident("request");
        TokenStream arms;
        arms.reserve(input.variants.size() * kProvideArmTokens);
        for (const Variant& v : input.variants) provide_arm(ident, v, paths, request, arms);
        TokenStream body;
        Quote{body}("match self { $0 }", {std::move(arms)});
        provide_method = paths.provide_method(std::move(body), request);
    }

    TokenStream display;
    if (has_display(input)) {
        InferredBounds display_bounds;
        bool needs_adapter = false;
        for (const Variant& v : input.variants)
            if (v.attrs.display_attr && v.attrs.display_attr->needs_display_adapter) needs_adapter = true;
        TokenStream use = use_as_display(needs_adapter, paths);
        // `match *self {}` for an enum without variants.
        TokenStream deref;
        if (input.variants.empty()) Quote{deref}("*");
        TokenStream arms;
        arms.reserve(input.variants.size() * kDisplayArmTokens);
        for (Variant& v : input.variants) display_arm(ident, v, display_bounds, arms);
        TokenStream display_where = display_bounds.augment_where_clause(generics);
        TokenStream body;
        Quote{body}("$0 #[allow(clippy::used_underscore_binding)] "
                    "match $1 self { $2 }",
                    {std::move(use), std::move(deref), std::move(arms)});
        display = display_impl(h, std::move(display_where), {}, std::move(body), !display_bounds.empty());
    }

    // The conversions repeat the enum's own where-clause only.
    TokenStream conversions;
    for (const Variant& v : input.variants) {
        if (const Field* from = role_field(v.fields, v.roles.from)) {
            TokenStream constructor;
            Quote{constructor}("$0::$1", {ident, derive_site(v.ident)});
            syntax::extend(conversions, from_impl(h, *from, constructor,
                                                  role_field(v.fields, v.roles.distinct_backtrace)));
        }
    }

    TokenStream out =
        error_impl(h, paths, generics, error_bounds, std::move(source_method), std::move(provide_method));
    syntax::extend(out, std::move(display));
    syntax::extend(out, std::move(conversions));
    return out;
}

} // namespace culprix
