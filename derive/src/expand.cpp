// The driver: parse, read, validate, expand; on the first error, that error as a compile error
// followed by the fallback implementations.

#include "expand.hpp"

#include "../syntax/literal.hpp"
#include "../syntax/quote.hpp"
#include "valid.hpp"

namespace culprix {

using syntax::Quote;

// The path carries the start of the error's range, the message and braces its end, so the compiler
// can underline everything between. With braces the invocation stands as an item without a
// semicolon.
void error_to_tokens(const Error& e, TokenStream& out) {
    // ::core::compile_error! { "message" }
    Quote(out, e.start)("::core::compile_error!");
    TokenStream msg;
    msg.push_back(syntax::make_str_lit(e.message, e.end));
    out.push_back(syntax::make_group(syntax::Delim::Brace, std::move(msg), e.end));
}

// A syntax error yields the compile error alone: without a parsed item there is no name to
// implement the traits for.
TokenStream derive_error(const TokenStream& input, Options options) {
    Result<syntax::Item> item = syntax::parse_item(input);
    if (!item) {
        TokenStream out;
        error_to_tokens(item.error(), out);
        return out;
    }
    return derive(*item, options);
}

TokenStream derive(const syntax::Item& item, const Options& options) {
    Result<TokenStream> out = try_expand(item, options);
    if (out) return out.take();
    return fallback(item, std::move(out.error()));
}

Result<TokenStream> try_expand(const syntax::Item& item, const Options& options) {
    CX_TRY_ASSIGN(Input input, Input::from_parsed(item));
    // Must pass before the model is moved into an expansion; a failure here or in reading returns
    // to derive, which builds the fallback.
    CX_TRY(validate(input));
    if (input.kind == Input::Kind::Struct) return impl_struct(std::move(*input.strukt), options);
    return impl_enum(std::move(*input.enm), options);
}

// Works from the parsed item, since reading it into an Input may be what failed. The stub impls
// spare code that uses the type as an error further complaints about missing traits.
TokenStream fallback(const syntax::Item& item, Error error) {
    TokenStream out;
    error_to_tokens(error, out);

    TokenStream ident{*item.ident}, impl_generics, type_generics, where_clause, predicates;
    syntax::impl_generics_tokens(item.generics, impl_generics);
    syntax::type_generics_tokens(item.generics, type_generics);
    syntax::where_clause_tokens(item.generics, where_clause);
    // Another bound follows $3 in the template, so `T: Copy` needs a comma added and `T: Copy,`
    // does not. An empty list stays empty, as a lone comma would not parse.
    if (const auto& wc = item.generics.where_clause; wc && wc->count > 0) {
        wc->predicates.to_tokens(predicates);
        if (!wc->trailing_comma) predicates.push_back(syntax::make_punct(',', syntax::Spacing::Alone));
    }

    Quote q(out);
    q("#[allow(unused_qualifications)] #[automatically_derived] "
      "impl $0 std::error::Error for $1 $2 where $3 for<'workaround> $1 $2 : ::core::fmt::Debug, {}",
      {&impl_generics, &ident, &type_generics, std::move(predicates)});
    // Last use of the generics, hence the moves; the impl above passed them by address.
    q("#[allow(unused_qualifications)] #[automatically_derived] "
      "impl $0 ::core::fmt::Display for $1 $2 $3 { "
      "fn fmt(&self, __formatter: &mut ::core::fmt::Formatter) -> ::core::fmt::Result { "
      "::core::unreachable!() } }",
      {std::move(impl_generics), &ident, std::move(type_generics), std::move(where_clause)});
    return out;
}

} // namespace culprix
