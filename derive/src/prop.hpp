// Which field plays which role: source, from, backtrace.
#pragma once

#include "../syntax/base.hpp"

#include "read/ast.hpp"

namespace culprix {

// Picks fields by role from one field list, returning a pointer into that list or null when none
// qualifies, and answers for a whole enum what its variants supply.
const Field* from_field(const Vec<Field>& fields);
const Field* source_field(const Vec<Field>& fields);
const Field* backtrace_field(const Vec<Field>& fields);
const Field* distinct_backtrace_field(const Vec<Field>& fields);

bool type_is_backtrace(const syntax::Type& ty);
bool is_backtrace(const Field& field);
SpanId source_span(const Field& field);

bool has_source(const Enum& e);
bool has_backtrace(const Enum& e);
bool has_display(const Enum& e);

} // namespace culprix
