// Source text to token trees, with line:column spans. The derive itself never lexes (the compiler
// hands it tokens); the lexer serves the unit tests, the fuzzer and the expand tool.
#pragma once

#include <cstdint>
#include "base.hpp"

#include "error.hpp"
#include "parse.hpp" // kMaxNesting, kNestingMessage
#include "token.hpp"

namespace culprix::syntax {

struct SourcePos {
    std::uint32_t line = 0;   // 1-based; 0 for the call site
    std::uint32_t column = 0; // 1-based, in characters
};

// The span table behind the ids the lexer hands out. Id 0 is the call site.
class SourceMap {
  public:
    SourceMap() {
        starts_.push_back({});
        ends_.push_back({});
    }
    SpanId add(SourcePos start, SourcePos end) {
        starts_.push_back(start);
        ends_.push_back(end);
        return SpanId{static_cast<std::uint32_t>(starts_.size() - 1)};
    }
    SourcePos start(SpanId s) const { return s.id < starts_.size() ? starts_[s.id] : SourcePos{}; }
    SourcePos end(SpanId s) const { return s.id < ends_.size() ? ends_[s.id] : SourcePos{}; }
    std::size_t size() const { return starts_.size(); }

  private:
    Vec<SourcePos> starts_, ends_;
};

// Lexes a whole source text. Doc comments become `#[doc = "..."]` (outer) or `#![doc = "..."]`
// (inner) attributes; other comments and whitespace are dropped. Nesting deeper than
// `max_depth` groups is an error (kNestingMessage) at the opening delimiter of the group that
// passes the limit.
Result<TokenStream> lex(StrView source, SourceMap& map, std::size_t max_depth = kMaxNesting);

} // namespace culprix::syntax
