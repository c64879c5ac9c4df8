// Steps over one expression without parsing it, by a table-driven recogniser.
#pragma once

#include "../syntax/parse.hpp"

namespace culprix {

// Advances `input` past exactly one expression, to the "," after it or the end.
syntax::Status scan_expr(syntax::Cursor& input);

} // namespace culprix
