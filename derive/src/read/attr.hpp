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

// The place of one kind of helper attribute on a node: empty, or what was read of the one
// attribute of the kind. It words the kind's duplicate error: a second attribute on the node
// is reported with it (and validation reports a second field that carries the kind with it).
template <class T>
class Slot {
  public:
    explicit Slot(const char* duplicate) : duplicate_(duplicate) {}

    explicit operator bool() const { return value_.has_value(); }
    const T& operator*() const { return *value_; }
    T& operator*() { return *value_; }
    const T* operator->() const { return &*value_; }
    T* operator->() { return &*value_; }
    // What the slot holds, or nullptr.
    const T* get() const { return value_ ? &*value_ : nullptr; }

    // Fills the slot with what `attr` says; a second attribute is the duplicate error.
    Status set(const Attribute& attr, T value) {
        if (value_) return duplicate(attr);
        value_ = std::move(value);
        return {};
    }
    // In place, for records that are read into the slot.
    T& emplace() { return value_.emplace(); }
    // Inheritance: a copy of what another node's slot holds.
    void inherit(const T& value) { value_ = value; }
    Error duplicate(const Attribute& attr) const { return attr.error(duplicate_); }

  private:
    Opt<T> value_;
    const char* duplicate_;
};

// A helper attribute that takes no arguments: #[source], #[backtrace], #[from].
struct Flag {
    const Attribute* attribute{};
};

struct Attrs {
    Slot<Display> display_attr{"only one #[error(...)] attribute is allowed"};
    Slot<Flag> source_attr{"duplicate #[source] attribute"};
    Slot<Flag> backtrace_attr{"duplicate #[backtrace] attribute"};
    Slot<Flag> from_attr{"duplicate #[from] attribute"};
    Slot<TransparentMark> transparent_attr{"duplicate #[error(transparent)] attribute"};
    Slot<CrateAttr> crate_attr{"duplicate #[culprix(crate = ...)] attribute"};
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
