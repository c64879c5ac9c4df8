// The span under which generated code names a member.
#pragma once

#include "ast.hpp"

namespace culprix {

// The identifier's span for a named member, the index's span for an unnamed one.
inline SpanId member_span(const Member& m) { return m.named ? m.ident.span : m.span; }

} // namespace culprix
