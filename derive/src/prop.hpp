// Which field plays which role: source, from, backtrace.
#pragma once

#include "../syntax/base.hpp"

#include "read/ast.hpp"

namespace culprix {

const Field* from_field(const Vec<Field>& fields);
const Field* source_field(const Vec<Field>& fields);
const Field* backtrace_field(const Vec<Field>& fields);

bool type_is_backtrace(const syntax::Type& ty);
bool is_backtrace(const Field& field);
SpanId source_span(const Field& field);

// After validation: the roles of every field list of the input, which expansion reads.
Roles roles_of(const Vec<Field>& fields);
void resolve_roles(Input& input);
// The field at a role's position, or nullptr when no field plays it.
const Field* role_field(const Vec<Field>& fields, const Opt<std::uint32_t>& at);

// Of an enum whose roles are resolved: a variant has a source (or is transparent), a backtrace.
bool has_source(const Enum& e);
bool has_backtrace(const Enum& e);
// Whether the enum gets a `provide` method (where the compiler has one): a variant has a
// backtrace, or is transparent and forwards the request.
bool has_provide(const Enum& e);
bool has_display(const Enum& e);

} // namespace culprix
