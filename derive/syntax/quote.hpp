// The quasi-quote builder: appends tokens written as a template to one output stream.
//
//   Quote q(out);                        // call-site span (write Quote{out}(...) for a
//                                        // temporary: Quote(out)(...) declares a variable)
//   q("impl $0 std::error::Error for $1", {&impl_generics, &ident});
//
// Template syntax: words become identifiers (digits alone become unsuffixed integers), a run of
// punctuation characters becomes joint punctuation with the last one alone ("::", "->", "=>"),
// 'name is a lifetime, ( ) [ ] { } delimit groups, and $0..$9 splice the given token streams (or
// single trees) unchanged. Whitespace only separates tokens. Every token the template spells out
// carries the builder's span; spliced tokens keep theirs.
//
// Splices are numbered in the order they first appear in the template.
//
// An argument passed as `std::move(ts)` is moved out at its last `$n` in the template (copied at
// any earlier one): the way to hand over a stream that the caller builds only to splice it.
//
// Each thread keeps the parsed form of the templates it has used (a fixed number of them), so a
// template is read once rather than on every call.
#pragma once

#include <initializer_list>
#include "base.hpp"

#include "token.hpp"

namespace culprix::syntax {

// One template argument: a stream to copy, or (from an rvalue) one to move from; or a single
// tree to copy, which spares the caller a stream of its own (`TokenStream{tree}` would copy the
// tree twice and allocate).
class Splice {
  public:
    Splice(const TokenStream* ts) : ts_(ts) {}
    Splice(TokenStream&& ts) : ts_(&ts), movable_(&ts) {}
    // A temporary tree lives until the end of the full expression that quotes it.
    Splice(const TokenTree& tree) : tree_(&tree) {}

    CX_INLINE const TokenStream& stream() const { return *ts_; }
    CX_INLINE TokenStream* movable() const { return movable_; }
    CX_INLINE const TokenTree* tree() const { return tree_; }
    CX_INLINE std::size_t size() const { return tree_ != nullptr ? 1 : ts_->size(); }

  private:
    const TokenStream* ts_ = nullptr;
    TokenStream* movable_ = nullptr;
    const TokenTree* tree_ = nullptr;
};

class Quote {
  public:
    explicit Quote(TokenStream& out, SpanId span = call_site) : out_(&out), span_(span) {}

    Quote& operator()(StrView tmpl, std::initializer_list<Splice> args = {});

    // An identifier with the builder's span, for a word a template cannot spell (one known only
    // at run time).
    Quote& ident(StrView text);

  private:
    TokenStream* out_;
    SpanId span_;
};

} // namespace culprix::syntax
