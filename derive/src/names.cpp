// The names generated code binds and reads.

#include "names.hpp"

#include "../syntax/words.hpp"

namespace culprix {

TokenTree local_ident(StrView name, SpanId at) {
    const SpanId span = syntax::call_site_at(at);
    // `async` becomes `r#async`; `self` stays plain because Rust rejects `r#self`, and an already
    // raw name gets no second prefix.
    if (!syntax::is_raw_ident(name) && syntax::is_keyword(name) &&
        !syntax::is_keyword_in_every_edition(name)) {
        Str raw("r#");
        raw.append(name);
        return syntax::make_ident(raw, span);
    }
    return syntax::make_ident(name, span);
}

// Must match the spelling `expand_shorthand` builds itself: index 0 gives `_0`.
Str positional_local(std::uint32_t index) { return "_" + to_str(index); }

TokenTree formatter() { return syntax::make_ident("__formatter", syntax::mixed_site_at()); }

} // namespace culprix
