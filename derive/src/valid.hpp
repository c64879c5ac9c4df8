// Validation: where helper attributes may stand and how they may combine.
#pragma once

#include "ast.hpp"

namespace culprix {

Status validate(const Input& input);
Status validate(const Struct& s);
Status validate(const Enum& e);
Status validate(const Variant& v);
Status validate(const Field& f);
Status check_non_field_attrs(const Attrs& attrs);
Status check_field_attrs(const Vec<Field>& fields);
bool same_member(const Field& a, const Field& b);
bool contains_non_static_lifetime(const syntax::Type& ty);

} // namespace culprix
