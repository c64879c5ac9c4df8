// Validation: where helper attributes may stand and how they may combine.
#pragma once

#include "read/ast.hpp"

namespace culprix {

Status validate(const Input& input);
Status validate(const Struct& s);
Status validate(const Enum& e);
// `message`: the variant's own, with what it inherits from the enum.
Status validate(const Variant& v, Message message);
Status validate(const Field& f);
// `message`: the node's own, or for a variant what it will be once the enum's is inherited.
Status check_non_field_attrs(const Attrs& attrs, Message message);
Status check_field_attrs(const Vec<Field>& fields);
bool contains_non_static_lifetime(const syntax::Type& ty);

} // namespace culprix
