// Steps over one expression without parsing it, by a table-driven recogniser.
#pragma once

#include "../syntax/parse.hpp"

namespace culprix {

// Advances `input` past exactly one expression, to the "," after it or the end.
syntax::Status scan_expr(syntax::Cursor& input);

// How deep rustc's parser and the passes after it recurse into expressions the derive hands on
// (display arguments), in units along the path from the outermost level to a token, each
// construct charged by what rustc spends on a level of it:
//
//   kGroupCost    a group (a block, a tuple, an array, call arguments)
//   kPrefixCost   a prefix operator (`&`, `*`, `-`, `!` where an operand starts), and the first
//                 `.` of a prefix range `..x` or `..=x`
//   kChainCost    every other punctuation character, a cast's `as`, a call's or index's group, a
//                 field; the body of an `if`, `match`, `while` or `for` costs what its keyword's
//                 position does, so blocks in blocks and `else if` chains cost no keyword
//   kAssignCost   an assignment, `=` or `+=` and the like, whose right side rustc reads apart
//   kTryCost      a `?` or an `.await`
//   kKeywordCost  `return`, `break`, `yield`, `let`, and `if`, `match`, `while`, `for` while
//                 their condition, scrutinee or iterator lasts
//   kClosureCost  a closure's parameter list (`|...|`, `||`), twice for an async closure
//
// A `;` starts a new chain in its group, a `,` the next element of the innermost list: the
// group's own, or a closure's parameters, or generic arguments. The limit keeps every construct
// below 80% of the depth at which rustc, stable and nightly, overflows its stack on it
// (culprix/tests/deep_probe/probe.py measures it; derive/fuzz/README.md has the figures), and
// far above what display arguments hold.
inline constexpr std::uint32_t kMaxExprUnits = 4096;
inline constexpr std::uint32_t kGroupCost = 8;
inline constexpr std::uint32_t kPrefixCost = 2;
inline constexpr std::uint32_t kChainCost = 1;
inline constexpr std::uint32_t kAssignCost = 3;
inline constexpr std::uint32_t kTryCost = 3;
inline constexpr std::uint32_t kKeywordCost = 6;
inline constexpr std::uint32_t kClosureCost = 6;

// "nesting too deep" at the token of [begin, end) where kMaxExprUnits is passed, if any.
syntax::Status check_expr_nesting(const syntax::TokenTree* begin, const syntax::TokenTree* end);

// The largest cost in units of a token of [begin, end) (of the tokens of a group, for a group).
std::uint32_t expr_nesting_units(const syntax::TokenTree* begin, const syntax::TokenTree* end);

} // namespace culprix
