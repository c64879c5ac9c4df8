// The attribute reader: the helper attributes of one node (item, variant or field), read as they
// are written. The display record of #[error("...")] is made by the display stage.
#pragma once

#include "../../syntax/base.hpp"
#include "../../syntax/parse.hpp"
#include "../display.hpp"

namespace culprix {

// #[culprix(crate = path::to::culprix)]: where generated code finds the runtime crate.
struct CrateAttr {
    const Attribute* attribute{};
    TokenStream path; // the path's tokens as written (a leading `::` included), with their spans
};

struct Attrs {
    Opt<Display> display_attr;
    const Attribute* source_attr{};
    const Attribute* backtrace_attr{};
    const Attribute* from_attr{};
    Opt<TransparentMark> transparent_attr;
    Opt<CrateAttr> crate_attr;
    // An #[allow(...)] or #[expect(...)] that names `deprecated`: the node uses deprecated items
    // on purpose, and the generated code that repeats its types does so too.
    bool allows_deprecated = false;

    // The format string's span, else the transparent keyword's, else none.
    Opt<SpanId> span() const;
    // The node's own message: its format string and transparent mark.
    Message message() const;
};

// Reads the helper attributes among `attrs` (one node's, in source order) into `out`, fresh.
Status get(const Vec<Attribute>& attrs, Attrs& out);
Status parse_error_attribute(Attrs& attrs, const Attribute& attr);
Status parse_culprix_attribute(Attrs& attrs, const Attribute& attr);

} // namespace culprix
