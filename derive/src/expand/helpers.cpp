// The generation helpers both expansions share: names and paths as generated code writes them,
// the pieces of patterns, conversions and types, and the implementations' headers.

#include <utility>

#include "../../syntax/check.hpp"
#include "../../syntax/literal.hpp"
#include "../../syntax/quote.hpp"
#include "expand.hpp"
#include "../generics.hpp"
#include "../read/span.hpp"

namespace culprix {

using syntax::Delim;
using syntax::Quote;
using syntax::Spacing;

// `fields_pat` and the arm that forwards a transparent variant both take the name from here, so
// the pattern and the code that reads it agree: field 0 is `_0` in both.
TokenTree field_binding(const Member& m) {
    if (m.named) return local_ident(m.ident.text, member_span(m));
    return local_ident(positional_local(m.index), member_span(m));
}

TokenTree self_at(SpanId at) { return local_ident("self", at); }

TokenStream deref_place(TokenStream reference, SpanId at) {
    // The parentheses are needed because a method call binds tighter than `*`:
    // `*source.as_dyn_error()` would dereference the call's result, `(*source).as_dyn_error()`
    // calls it on the place.
    TokenStream inner;
    Quote(inner, syntax::call_site_at(at))("*");
    syntax::extend(inner, std::move(reference));
    TokenStream out;
    out.push_back(syntax::make_group(Delim::Paren, std::move(inner), syntax::call_site_at(at)));
    return out;
}

TokenTree derive_site(const TokenTree& name) { return local_ident(name.text, name.span); }

// `path` comes without its leading "::", as in `core::error::Error`; the two parts are quoted
// separately because they take different spans.
TokenStream rooted_path_at(StrView path, SpanId at) {
    TokenStream out;
    Quote{out}("::");
    Quote(out, at)(path);
    return out;
}

// Only a pointer to the attribute's path is kept, so the attribute must outlive this object.
Paths::Paths(const Options& options, const CrateAttr* runtime)
    : core_error_(options.core_error), crate_path_(runtime != nullptr ? &runtime->path : nullptr) {}

TokenStream Paths::error(SpanId span) const {
    return rooted_path_at(core_error_ ? "core::error::Error" : "std::error::Error", span);
}

TokenStream Paths::provide_method(TokenStream body, const TokenTree& request) const {
    TokenStream out;
    Quote{out}("$0! { self $1 { $2 } }", {runtime("provide"), request, std::move(body)});
    return out;
}

// With `crate = a::b`, the name `AsDisplay` gives `a::b::__private::AsDisplay`. No "::" is put
// before the user's path, so it resolves just as it was written.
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
    // `group` and `inner` refer into `out`, so nothing else may be pushed to `out` while the
    // fields are added.
    TokenTree& group = out.emplace_back();
    group.kind = syntax::TokenKind::Group;
    group.delim = positional ? Delim::Paren : Delim::Brace;
    TokenStream& inner = group.stream;
    // Each field takes one token, with a comma between neighbours: three fields make five. Zero is
    // handled apart because `2 * 0 - 1` would wrap around to a huge unsigned size.
    inner.reserve(fields.empty() ? 0 : 2 * fields.size() - 1);
    for (const Field& f : fields) {
        CX_CHECK(f.member.named != positional, "the fields of one list are all named or all positional");
        if (!inner.empty()) inner.push_back(syntax::make_punct(',', Spacing::Alone));
        inner.push_back(field_binding(f.member));
    }
    return out;
}

// Goes by the tokens alone, so an alias of `Option` under another name is taken for an ordinary
// type. The pointer returned refers into `type` and lives no longer than it does; null means the
// type is not an option.
const syntax::Type* type_parameter_of_option(const syntax::Type& type) {
    // A macro_rules `$t:ty` fragment is looked at as the type it holds.
    const syntax::Type& ty = type.peel();
    if (ty.kind != syntax::TypeKind::Path || ty.path.segments.empty()) return nullptr;
    // Only the last segment counts: `Option<T>`, `std::option::Option<T>`, `a::Option<T>`.
    const syntax::PathSegment& last = ty.path.segments.back();
    if (last.ident == nullptr || !last.ident->is_ident("Option")) return nullptr;
    // Exactly one argument in angle brackets, and that a type: a bare `Option` or one with two
    // arguments is not treated as optional.
    if (last.args.kind != syntax::ArgsKind::Angle || last.args.args.size() != 1) return nullptr;
    const syntax::GenericArg& arg = last.args.args.front();
    if (arg.kind != syntax::GenericArgKind::Type) return nullptr;
    return arg.ty.get();
}

bool type_is_option(const syntax::Type& ty) { return type_parameter_of_option(ty) != nullptr; }

// Takes off one layer only: `Option<E>` gives `E`, and `Option<Option<E>>` gives `Option<E>`.
TokenStream unoptional_type(const syntax::Type& ty) {
    if (const syntax::Type* inner = type_parameter_of_option(ty)) return inner->tokens.to_tokens();
    return ty.tokens.to_tokens();
}

TokenStream use_as_display(bool needs_display_adapter, const Paths& paths) {
    TokenStream out;
    // `as _` brings the trait's methods into scope without a name that could clash with one in the
    // generated body.
    if (needs_display_adapter) Quote{out}("use $0 as _;", {paths.runtime("AsDisplay")});
    return out;
}

TokenStream backtrace_statement(const Field& backtrace, TokenStream field, const TokenTree& request,
                                const Paths& paths) {
    TokenStream out;
    // `field` is a reference, so the pattern binds `backtrace` by reference and moves nothing out
    // of the error. A `None` provides nothing.
    if (type_is_option(*backtrace.ty)) {
        Quote{out}("if let ::core::option::Option::Some(backtrace) = $0 { "
                   "$1::<::std::backtrace::Backtrace>($2, backtrace); }",
                   {std::move(field), paths.runtime("provide_ref"), request});
    } else {
        Quote{out}("$0::<::std::backtrace::Backtrace>($1, $2);",
                   {paths.runtime("provide_ref"), request, std::move(field)});
    }
    return out;
}

TokenStream from_initializer(const Field& from_field, const Field* backtrace_field) {
    // { source: source, backtrace:
    // ::core::convert::From::from(::std::backtrace::Backtrace::capture()), }
    const TokenTree from_member = member_token(from_field.member);
    TokenStream source_value;
    // Pairs with `unoptional_type` in `from_impl`: for a field of type `Option<E>` the conversion
    // takes a plain `E`, and the `Some` is put back here.
    if (type_is_option(*from_field.ty)) {
        Quote{source_value}("::core::option::Option::Some(source)");
    } else {
        Quote{source_value}("source");
    }
    TokenStream backtrace_init;
    // Must be null when the `from` field is also the backtrace, because an initializer that names
    // a field twice does not compile.
    if (backtrace_field != nullptr) {
        const TokenTree member = member_token(backtrace_field->member);
        if (type_is_option(*backtrace_field->ty)) {
            Quote{backtrace_init}("$0: ::core::option::Option::Some(::std::backtrace::Backtrace::capture()),",
                                  {member});
        } else {
            // `From::from` lets the field hold the backtrace itself or a type that converts from
            // it, such as `Arc<Backtrace>`.
            Quote{backtrace_init}("$0: ::core::convert::From::from(::std::backtrace::Backtrace::capture()),",
                                  {member});
        }
    }
    TokenStream out;
    // Braces serve tuple items too, as `{ 0: source, }` is valid Rust for them. Without a
    // backtrace `$2` is empty and the comma before it is merely a trailing one.
    Quote{out}("{ $0: $1, $2 }", {from_member, std::move(source_value), std::move(backtrace_init)});
    return out;
}

// The pieces are built once and reused by each implementation of the item, so the writers below
// borrow them and never move them out.
ImplHeader::ImplHeader(const TokenTree& item_ident, const syntax::Generics& generics, bool allow_deprecated)
    : ident(derive_site(item_ident)), allow_deprecated(allow_deprecated) {
    syntax::impl_generics_tokens(generics, impl_generics);
    syntax::type_generics_tokens(generics, type_generics);
    syntax::where_clause_tokens(generics, where_clause);
}

void ImplHeader::attributes(TokenStream& out, bool inferred_bounds) const {
    Quote q(out);
    q("#[automatically_derived]");
    if (allow_deprecated) q("#[allow(deprecated)]");
    if (inferred_bounds) q("#[allow(clippy::trait_duplication_in_bounds)]");
}

bool allows_deprecated(const Attrs& item, const Vec<Field>& fields) {
    if (item.allows_deprecated) return true;
    for (const Field& f : fields)
        if (f.attrs.allows_deprecated) return true;
    return false;
}

TokenTree member_token(const Member& m) {
    if (m.named) return derive_site(m.ident);
    // A suffixed literal such as `0usize` is not accepted as a field name, hence the unsuffixed
    // form.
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
        // A field without type parameters needs no bound, as the compiler checks its type
        // directly. For fields `(u8, T)`, the pair (1, Display) adds `T: Display` and (0, Display)
        // adds nothing.
        if (f.contains_generic) bounds.insert(f.ty->tokens.to_tokens(), trait_bound(t));
    }
}

TokenStream error_impl(const ImplHeader& h, const Paths& paths, const syntax::Generics& generics,
                       InferredBounds& error_bounds, TokenStream source_method, TokenStream provide_method) {
    // Read before the `Self` predicates go in; afterwards any item with a type parameter would
    // count as having inferred bounds and get the clippy attribute.
    const bool inferred = !error_bounds.empty();
    // After the field predicates, so those come first in the where-clause.
    if (generics.has_type_params()) {
        const TokenStream self_key{syntax::make_ident("Self")};
        error_bounds.insert(self_key, trait_bound(Trait::Debug));
        error_bounds.insert(self_key, trait_bound(Trait::Display));
    }
    TokenStream error_where = error_bounds.augment_where_clause(generics);
    TokenStream out;
    h.attributes(out, inferred);
    Quote q(out);
    // A method stream may be empty; the trait's default method then applies.
    q("impl $0 $1 for $2 $3 $4 { $5 $6 }",
      {&h.impl_generics, paths.error(), h.ident, &h.type_generics, std::move(error_where),
       std::move(source_method), std::move(provide_method)});
    return out;
}

TokenStream display_impl(const ImplHeader& h, TokenStream where_clause, TokenStream fn_attrs,
                         TokenStream body, bool inferred_bounds) {
    TokenStream out;
    // Display code writes to the parameter by name, so both sides must get that identifier from
    // `formatter()`.
    const TokenTree f = formatter();
    h.attributes(out, inferred_bounds);
    Quote q(out);
    q("impl $0 ::core::fmt::Display for $1 $2 $3 { "
      "$4 fn fmt(&self, $5: &mut ::core::fmt::Formatter) -> ::core::fmt::Result { $6 } }",
      {&h.impl_generics, h.ident, &h.type_generics, std::move(where_clause), std::move(fn_attrs), f,
       std::move(body)});
    return out;
}

TokenStream from_impl(const ImplHeader& h, const Field& from, const TokenStream& constructor,
                      const Field* backtrace) {
    // Used twice below, as the argument of `From` and as the parameter's type, which have to be
    // the same. The conversion only moves the value into place, so it needs no inferred bounds.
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

} // namespace culprix
