// Steps over one expression without parsing it, by a table-driven recogniser.
#pragma once

#include "../syntax/parse.hpp"

namespace culprix {

// Advances `input` past exactly one expression, to the "," after it or the end.
syntax::Status scan_expr(syntax::Cursor& input);

// How deep rustc's parser and the passes after it recurse into expressions the derive hands on
// (display arguments), in units: a group costs kGroupCost, a prefix operator (`&`, `*`, `-`, `!`
// where an operand starts) kPrefixCost, every other punctuation character, a cast's `as` and a
// call's or index's group kChainCost, along the path from the outermost level to a token; a
// `,` or `;` starts a new chain in its group. rustc (stable and nightly, 8 MiB of stack)
// overflows from about 728 groups, 3,373 prefix operators and 5,335 operators in a chain: the
// limit keeps each below 80% of that (512 groups, 2,048 prefix operators, 4,096 operators) and
// far above what display arguments hold.
inline constexpr std::uint32_t kMaxExprUnits = 4096;
inline constexpr std::uint32_t kGroupCost = 8;
inline constexpr std::uint32_t kPrefixCost = 2;
inline constexpr std::uint32_t kChainCost = 1;

// "nesting too deep" at the token of [begin, end) where kMaxExprUnits is passed, if any.
syntax::Status check_expr_nesting(const syntax::TokenTree* begin, const syntax::TokenTree* end);

} // namespace culprix
