// The driver: parse, read, validate, resolve the display records, expand; on the first error,
// that error as a compile error followed by the fallback implementations.

#include "expand.hpp"

#include "../../syntax/literal.hpp"
#include "../../syntax/quote.hpp"
#include "../prop.hpp"
#include "../valid.hpp"

namespace culprix {

using syntax::Quote;

void error_to_tokens(const Error& e, TokenStream& out) {
    // ::core::compile_error! { "message" }
    Quote(out, syntax::call_site_at(e.start))("::core::compile_error!");
    // The braces let the macro call stand as an item without a trailing semicolon, so the
    // fallback's implementations can follow it in the same stream.
    TokenStream msg;
    msg.push_back(syntax::make_str_lit(e.message, syntax::call_site_at(e.end)));
    out.push_back(syntax::make_group(syntax::Delim::Brace, std::move(msg), syntax::call_site_at(e.end)));
}

// An input that fails to parse leaves no name or generics to write implementations for, so here
// the compile error stands alone. Any later error has an item and goes through `derive` to
// `fallback`.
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
    return fallback(item, std::move(out.error()), options);
}

// The order matters: the expansions trust a validated model and read the resolved roles and
// expanded display records, so all three steps run first. The struct or enum is then moved out of
// `input`, which must not be read afterwards.
Result<TokenStream> try_expand(const syntax::Item& item, const Options& options) {
    CX_TRY_ASSIGN(Input input, Input::from_parsed(item));
    CX_TRY(validate(input));
    resolve_roles(input);
    resolve_display(input);
    if (input.kind == Input::Kind::Struct) return impl_struct(std::move(*input.strukt), options);
    return impl_enum(std::move(*input.enm), options);
}

void resolve_display(Input& input) {
    // The runtime's display adapter, where the item's #[culprix(crate = ...)] puts the runtime.
    const auto wrapper = [](const Slot<CrateAttr>& runtime) {
        // Default options are enough here, because `runtime` reads only the crate path.
        return Paths(Options{}, runtime.get()).runtime("Displayed");
    };
    if (input.kind == Input::Kind::Struct) {
        Struct& s = *input.strukt;
        if (s.attrs.display_attr)
            expand_shorthand(*s.attrs.display_attr, field_names(s.fields), wrapper(s.attrs.crate_attr));
        return;
    }
    Enum& e = *input.enm;
    const TokenStream enum_wrapper = wrapper(e.attrs.crate_attr);
    const Message from_enum = e.attrs.message();
    for (Variant& v : e.variants) {
        const Message m = inherited(v.attrs.message(), from_enum);
        // The variant's own record wins and the enum's fills only an empty slot. This has to come
        // before the expansion below, which looks at the slot.
        if (!v.attrs.display_attr && m.format != nullptr) v.attrs.display_attr.inherit(*m.format);
        if (!v.attrs.transparent_attr && m.transparent != nullptr)
            v.attrs.transparent_attr.inherit(*m.transparent);
        // Expanded against this variant's fields, also when the format string is the enum's.
        if (v.attrs.display_attr)
            expand_shorthand(*v.attrs.display_attr, field_names(v.fields), enum_wrapper);
    }
}

TokenStream fallback(const syntax::Item& item, Error error, const Options& options) {
    TokenStream out;
    error_to_tokens(error, out);

    const ImplHeader h(*item.ident, item.generics);
    TokenStream predicates;
    // The predicates must end in exactly one comma, since another predicate follows them: `where
    // T: Clone` becomes `T: Clone,` while `where T: Clone,` stays as it is.
    if (const auto& wc = item.generics.where_clause; wc && wc->count > 0) {
        wc->predicates.to_tokens(predicates);
        if (!wc->trailing_comma) predicates.push_back(syntax::make_punct(',', syntax::Spacing::Alone));
    }

    // The fallback names no runtime path: the item's #[culprix(crate = ...)] may be what failed.
    const Paths paths(options, nullptr);
    h.attributes(out);
    Quote q(out);
    // `Error` requires `Debug`, which the item may lack. A plain bound on a concrete type that
    // does not hold is itself an error; the higher-ranked lifetime makes rustc accept it, so no
    // second error joins the reported one.
    q("impl $0 $1 for $2 $3 where $4 for<'workaround> $2 $3 : "
      "::core::fmt::Debug, {}",
      {&h.impl_generics, paths.error(), h.ident, &h.type_generics, std::move(predicates)});
    TokenStream body;
    Quote{body}("::core::unreachable!()");
    syntax::extend(out, display_impl(h, h.where_clause, {}, std::move(body)));
    return out;
}

} // namespace culprix
