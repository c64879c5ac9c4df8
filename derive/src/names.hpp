// The names generated code binds and reads: the locals of the fields (by their own name, or
// "_<index>"), `self`, and the display method's formatter. The display stage writes them into
// the arguments it rewrites, and the expansions bind them, so both take them from here.
#pragma once

#include <cstdint>

#include "../syntax/base.hpp"
#include "../syntax/token.hpp"

namespace culprix {

using syntax::SpanId;
using syntax::TokenTree;

// A local that the derive binds (a field's, or `self`), resolved at the call site where the
// derive binds it and located at `at`, the user's token. A word that only later editions reserve
// (`dyn`, `async`, ...) is written raw: the call site's edition may reserve it.
TokenTree local_ident(StrView name, SpanId at);

// The local that display code binds positional field `index` to: "_<index>".
Str positional_local(std::uint32_t index);

// The display method's formatter parameter, `__formatter`: resolved at the mixed site, so that
// no binding of the user's (a field of that name) can shadow it; located at the call site.
TokenTree formatter();

} // namespace culprix
