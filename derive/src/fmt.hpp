// Field placeholders in format strings, and the names the user passed explicitly.
#pragma once

#include "../syntax/base.hpp"

#include "ast.hpp"

namespace culprix {

// Rewrites `{field}` placeholders of `display` into named arguments bound to the field locals.
void expand_shorthand(Display& display, const Vec<Field>& fields);

// Identifiers passed as `name = value` among the display arguments, sorted and unique, as written
// (raw identifiers keep r#).
struct FmtArguments {
    Vec<Str> explicit_names;
};
FmtArguments explicit_named_args(Cursor& input);
Result<FmtArguments> try_explicit_named_args(Cursor& input);
FmtArguments fallback_explicit_named_args(Cursor& input);
// Whether our parser offers the full expression grammar (it keeps expressions as tokens: no).
bool parser_has_full_grammar();

} // namespace culprix
