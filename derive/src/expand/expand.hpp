// The driver, the fallback, and the struct and enum expansions with their helpers.
#pragma once

#include "../../syntax/base.hpp"

#include "../read/ast.hpp"
#include "../generics.hpp"

namespace culprix {

// What the compiler that will build the generated code supports.
struct Options {
    // The error member-access feature: without it, `provide` methods are left out.
    bool provide = true;
    // `core::error::Error` (Rust 1.81 on): the error trait and provide's request type are named
    // in core, so that `no_std` crates can derive; without it, in std.
    bool core_error = true;
};

// The paths of generated code that depend on the compiler or on the item.
class Paths {
  public:
    // `runtime`: the item's #[culprix(crate = ...)], if any.
    Paths(const Options& options, const CrateAttr* runtime);

    // "::core::error::Error", or "::std::error::Error" without `core_error`; at `span` but for the
    // leading "::", which stays at the call site (it decides the edition the path resolves in).
    TokenStream error(SpanId span = syntax::call_site) const;
    // The `provide` method with this body, `request` its parameter: written by the runtime's
    // macro, "::culprix::__private::provide! { self request { body } }".
    TokenStream provide_method(TokenStream body, const TokenTree& request) const;
    // "::culprix::__private::<name>", or "<path>::__private::<name>" after
    // #[culprix(crate = path)], the path's tokens with their own spans.
    TokenStream runtime(StrView name) const;

  private:
    bool core_error_;
    const TokenStream* crate_path_;
};

// Renders an error as "::core::compile_error! { "message" }", path at the start span and the
// literal and braces at the end span, all resolved at the call site: `::core` then means the core
// crate in every edition (at a span of an edition 2015 crate it would name the crate root's).
void error_to_tokens(const Error& e, TokenStream& out);

TokenStream derive(const syntax::Item& item, const Options& options = {});
// Reads, validates, resolves the display records and expands.
Result<TokenStream> try_expand(const syntax::Item& item, const Options& options = {});
// After validation: each variant inherits the enum's message where it has none of its own, and
// every format string's placeholders are resolved against its fields.
void resolve_display(Input& input);
TokenStream fallback(const syntax::Item& item, Error error, const Options& options = {});

// The whole entry: parse, then derive; a parse error alone when the input is not an item.
TokenStream derive_error(const TokenStream& input, Options options = {});

TokenStream impl_struct(Struct input, const Options& options = {});
TokenStream impl_enum(Enum input, const Options& options = {});

// Generation helpers shared by both expansions.
// The local a pattern binds a field to (its name, or "_N"), resolved at the call site where the
// display code reads it, located at the member.
TokenTree field_binding(const Member& m);
// `self`, resolved at the call site where the method's receiver is, located at `at`.
TokenTree self_at(SpanId at);
// A name of the item's (its identifier, a variant's) as generated code writes it: at its token,
// resolved at the call site, so that rustc sees the use as the derive's own.
TokenTree derive_site(const TokenTree& name);
// "(*<reference>)": the place a reference points to, so that method lookup starts at the
// referenced type (a field that holds a reference to an error gives that error).
TokenStream deref_place(TokenStream reference, SpanId at);
// "::<path>" at `at`, but for the leading "::", which stays at the call site: it decides the
// edition the path resolves in (`::core` at a span of an edition 2015 crate fails).
TokenStream rooted_path_at(StrView path, SpanId at);
TokenStream fields_pat(const Vec<Field>& fields);
const syntax::Type* type_parameter_of_option(const syntax::Type& ty);
bool type_is_option(const syntax::Type& ty);
TokenStream unoptional_type(const syntax::Type& ty);
TokenStream use_as_display(bool needs_display_adapter, const Paths& paths);
TokenStream from_initializer(const Field& from_field, const Field* backtrace_field);
// ::culprix::__private::provide_ref::<::std::backtrace::Backtrace>(request, <field>); for an
// optional backtrace the same of what it holds. `field` is a reference to the backtrace field.
TokenStream backtrace_statement(const Field& backtrace, TokenStream field, const TokenTree& request,
                                const Paths& paths);

// Pieces of the implementations both expansions write.

// The item's identifier and its generics split for an implementation header.
struct ImplHeader {
    TokenTree ident;
    TokenStream impl_generics, type_generics, where_clause;
    // The item allows deprecated items somewhere (allows_deprecated of its attributes).
    bool allow_deprecated = false;
    ImplHeader(const TokenTree& item_ident, const syntax::Generics& generics, bool allow_deprecated = false);
    // "#[automatically_derived]", which every implementation starts with, and #[allow(deprecated)]
    // where the item allows deprecated items: generated code repeats the item's types. Its own
    // names of the item, variants and fields are the derive's to rustc, which does not warn
    // about them, so no other rustc lint attribute is written (one would meet a crate's
    // `forbid`). With `inferred_bounds`, clippy's trait_duplication_in_bounds is allowed: an
    // inferred bound may repeat one that the item's own parameter declares (`K: Debug`), which
    // only the compiler can tell.
    void attributes(TokenStream& out, bool inferred_bounds = false) const;
};
// Whether the item, a variant or a field allows deprecated items.
bool allows_deprecated(const Attrs& item, const Vec<Field>& fields);
// A member as generated code names it: its identifier, or its index as an unsuffixed integer.
TokenTree member_token(const Member& m);
// "::core::fmt::<Trait>".
TokenStream trait_bound(Trait t);
// Each (field, trait) pair whose field mentions a type parameter becomes a bound on its type.
void insert_display_bounds(InferredBounds& bounds, const Vec<Field>& fields,
                           const Vec<FieldTrait>& field_traits);
// "impl ... std::error::Error for ... { methods }"; the predicates on `Self` are added after
// those already collected when the item declares a type parameter.
TokenStream error_impl(const ImplHeader& header, const Paths& paths, const syntax::Generics& generics,
                       InferredBounds& error_bounds, TokenStream source_method, TokenStream provide_method);
// "impl ... ::core::fmt::Display for ... <where_clause> { <fn_attrs> fn fmt(...) { <body> } }".
TokenStream display_impl(const ImplHeader& header, TokenStream where_clause, TokenStream fn_attrs,
                         TokenStream body, bool inferred_bounds = false);
// "impl ... ::core::convert::From<T> for ..." constructing `constructor` from `source`; the
// item's own where-clause only.
TokenStream from_impl(const ImplHeader& header, const Field& from, const TokenStream& constructor,
                      const Field* backtrace);

} // namespace culprix
