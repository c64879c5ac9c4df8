// The expression scanner: steps over one expression with a set of static state tables and one
// counter of open conditions, without building anything.
//
// Each table is an ordered list of (test, action) entries; the first entry whose test succeeds is
// taken. A test that fails consumes nothing. Conditions ("if", "match", "while", the "in" of a
// "for") raise the counter; the brace group that ends a condition is only recognised while the
// counter is above zero, so outside a condition a brace group after an operand belongs to the
// operand (a struct literal's fields).

#include "scan_expr.hpp"

#include "../syntax/base.hpp"
#include <cstddef>
#include <cstdint>

#include "../syntax/literal.hpp"

namespace culprix {

namespace {

using syntax::Cursor;
using syntax::Delim;
using syntax::Error;
using syntax::Status;

enum class Test : std::uint8_t {
    Word,            // the identifier `text` (not raw)
    Punctuation,     // the punctuation `text`, all but the last character joint
    AnyToken,        // any one token tree
    BinaryOperator,  // the longest binary operator
    Block,           // a brace group
    AnyGroup,        // a group with any delimiter, invisible ones included
    Identifier,      // an identifier that may name a field or method
    Lifetime,        // 'name
    Literal,         // a literal, true, false, or "-" and a numeric literal
    ConditionBlock,  // inside a condition: a brace group
    Path,            // an expression path; its parse error ends the scan
    Turbofish,       // an optional "::<...>"; its parse error ends the scan
    Type,            // a type without "+" bounds; its parse error ends the scan
    ExpressionStart, // what follows can begin an expression; consumes nothing
    Always,          // consumes nothing
    End,             // the end of the input or ","; consumes nothing
};

enum class Action : std::uint8_t { Goto, Enter, Leave, Finish };

enum class Table : std::uint8_t {
    Init,
    Path,
    Postfix,
    Pattern,
    Closure,
    ClosureArgs,
    ClosureRet,
    Range,
    Async,
    Block,
    BreakLabel,
    BreakValue,
    Const,
    Continue,
    Dot,
    For,
    IfElse,
    IfThen,
    Method,
    Raw,
    Reference,
    Return,
    CastType,
    ArrowType,
    Attribute,
    Label,
    Count_,
};

struct Entry {
    Test test;
    StrView text; // Word and Punctuation
    Action action;
    Table target; // Goto
};

constexpr Entry go(Test t, Table target) { return {t, {}, Action::Goto, target}; }
constexpr Entry go(Test t, StrView text, Table target) { return {t, text, Action::Goto, target}; }
constexpr Entry act(Test t, Action a) { return {t, {}, a, Table::Init}; }
constexpr Entry act(Test t, StrView text, Action a) { return {t, text, a, Table::Init}; }

using T = Test;
using Tb = Table;

constexpr Entry kInit[] = {
    go(T::AnyGroup, Tb::Postfix),
    go(T::Word, "async", Tb::Async),
    go(T::Word, "break", Tb::BreakLabel),
    go(T::Word, "const", Tb::Const),
    go(T::Word, "continue", Tb::Continue),
    go(T::Word, "for", Tb::For),
    act(T::Word, "if", Action::Enter),
    go(T::Word, "let", Tb::Pattern),
    go(T::Word, "loop", Tb::Block),
    act(T::Word, "match", Action::Enter),
    go(T::Word, "move", Tb::Closure),
    go(T::Word, "return", Tb::Return),
    go(T::Word, "static", Tb::Closure),
    go(T::Word, "unsafe", Tb::Block),
    act(T::Word, "while", Action::Enter),
    go(T::Word, "yield", Tb::Return),
    go(T::Word, "_", Tb::Postfix),
    go(T::Punctuation, "!", Tb::Init),
    go(T::Punctuation, "#", Tb::Attribute),
    go(T::Punctuation, "&", Tb::Reference),
    go(T::Punctuation, "*", Tb::Init),
    go(T::Punctuation, "-", Tb::Init),
    go(T::Punctuation, "..=", Tb::Init),
    go(T::Punctuation, "..", Tb::Range),
    go(T::Punctuation, "|", Tb::ClosureArgs),
    go(T::Lifetime, Tb::Label),
    go(T::Literal, Tb::Postfix),
    go(T::Path, Tb::Path),
};

constexpr Entry kPath[] = {
    go(T::Punctuation, "!=", Tb::Init),
    go(T::Punctuation, "!", Tb::Init),
    go(T::ConditionBlock, Tb::IfThen),
    go(T::Always, Tb::Postfix),
};

constexpr Entry kPostfix[] = {
    go(T::Word, "as", Tb::CastType),      go(T::Punctuation, "..=", Tb::Init),
    go(T::Punctuation, "..", Tb::Range),  go(T::Punctuation, ".", Tb::Dot),
    go(T::Punctuation, "?", Tb::Postfix), go(T::BinaryOperator, Tb::Init),
    go(T::Punctuation, "=", Tb::Init),    go(T::ConditionBlock, Tb::IfThen),
    go(T::AnyGroup, Tb::Postfix),         act(T::End, Action::Finish),
};

constexpr Entry kPattern[] = {
    go(T::AnyGroup, Tb::Pattern),
    go(T::Word, "box", Tb::Pattern),
    act(T::Word, "in", Action::Enter),
    go(T::Word, "mut", Tb::Pattern),
    go(T::Word, "ref", Tb::Pattern),
    go(T::Word, "_", Tb::Pattern),
    go(T::Punctuation, "!", Tb::Pattern),
    go(T::Punctuation, "&", Tb::Pattern),
    go(T::Punctuation, "..=", Tb::Pattern),
    go(T::Punctuation, "..", Tb::Pattern),
    go(T::Punctuation, "=", Tb::Init),
    go(T::Punctuation, "@", Tb::Pattern),
    go(T::Punctuation, "|", Tb::Pattern),
    go(T::Literal, Tb::Pattern),
    go(T::Path, Tb::Pattern),
};

constexpr Entry kClosure[] = {
    go(T::Word, "async", Tb::Closure),        go(T::Word, "move", Tb::Closure),
    go(T::Punctuation, ",", Tb::Closure),     go(T::Punctuation, ">", Tb::Closure),
    go(T::Punctuation, "|", Tb::ClosureArgs), go(T::Lifetime, Tb::Closure),
};

constexpr Entry kClosureArgs[] = {
    go(T::Punctuation, "|", Tb::ClosureRet),
    go(T::AnyToken, Tb::ClosureArgs),
};

constexpr Entry kClosureRet[] = {
    go(T::Punctuation, "->", Tb::ArrowType),
    go(T::Always, Tb::Init),
};

constexpr Entry kRange[] = {
    go(T::Punctuation, "..=", Tb::Init), go(T::Punctuation, "..", Tb::Range),
    go(T::Punctuation, ".", Tb::Dot),    go(T::ConditionBlock, Tb::IfThen),
    act(T::End, Action::Finish),         go(T::Always, Tb::Init),
};

constexpr Entry kAsync[] = {
    go(T::Word, "move", Tb::Async),
    go(T::Punctuation, "|", Tb::ClosureArgs),
    go(T::Block, Tb::Postfix),
};

constexpr Entry kBlock[] = {
    go(T::Block, Tb::Postfix),
};

constexpr Entry kBreakLabel[] = {
    go(T::Lifetime, Tb::BreakValue),
    go(T::Always, Tb::BreakValue),
};

constexpr Entry kBreakValue[] = {
    go(T::ConditionBlock, Tb::IfThen),
    go(T::ExpressionStart, Tb::Init),
    go(T::Always, Tb::Postfix),
};

constexpr Entry kConst[] = {
    go(T::Punctuation, "|", Tb::ClosureArgs),
    go(T::Block, Tb::Postfix),
};

constexpr Entry kContinue[] = {
    go(T::Lifetime, Tb::Postfix),
    go(T::Always, Tb::Postfix),
};

constexpr Entry kDot[] = {
    go(T::Word, "await", Tb::Postfix),
    go(T::Identifier, Tb::Method),
    go(T::Literal, Tb::Postfix),
};

constexpr Entry kFor[] = {
    go(T::Punctuation, "<", Tb::Closure),
    go(T::Always, Tb::Pattern),
};

constexpr Entry kIfElse[] = {
    go(T::Word, "if", Tb::Init),
    act(T::Block, Action::Leave),
};

constexpr Entry kIfThen[] = {
    go(T::Word, "else", Tb::IfElse),
    act(T::Always, Action::Leave),
};

constexpr Entry kMethod[] = {
    go(T::Turbofish, Tb::Postfix),
};

constexpr Entry kRaw[] = {
    go(T::Word, "const", Tb::Init),
    go(T::Word, "mut", Tb::Init),
    go(T::Always, Tb::Postfix),
};

constexpr Entry kReference[] = {
    go(T::Word, "mut", Tb::Init),
    go(T::Word, "raw", Tb::Raw),
    go(T::Always, Tb::Init),
};

constexpr Entry kReturn[] = {
    go(T::ExpressionStart, Tb::Init),
    go(T::Always, Tb::Postfix),
};

constexpr Entry kCastType[] = {
    go(T::Type, Tb::Postfix),
};

constexpr Entry kArrowType[] = {
    go(T::Type, Tb::Block),
};

constexpr Entry kAttribute[] = {
    go(T::AnyGroup, Tb::Init),
};

constexpr Entry kLabel[] = {
    go(T::Punctuation, ":", Tb::Init),
};

struct TableRef {
    const Entry* entries;
    std::size_t size;
};

template <std::size_t N>
constexpr TableRef ref(const Entry (&e)[N]) {
    return {e, N};
}

// Indexed by Table.
constexpr TableRef kTables[static_cast<std::size_t>(Table::Count_)]{
    ref(kInit),       ref(kPath),     ref(kPostfix),   ref(kPattern), ref(kClosure),    ref(kClosureArgs),
    ref(kClosureRet), ref(kRange),    ref(kAsync),     ref(kBlock),   ref(kBreakLabel), ref(kBreakValue),
    ref(kConst),      ref(kContinue), ref(kDot),       ref(kFor),     ref(kIfElse),     ref(kIfThen),
    ref(kMethod),     ref(kRaw),      ref(kReference), ref(kReturn),  ref(kCastType),   ref(kArrowType),
    ref(kAttribute),  ref(kLabel),
};
static_assert(sizeof kTables / sizeof kTables[0] == 26);
static_assert(sizeof kInit / sizeof kInit[0] == 28 && sizeof kPostfix / sizeof kPostfix[0] == 10 &&
              sizeof kPattern / sizeof kPattern[0] == 15);

// The 28 binary operators, longest first so that the first match is the longest.
constexpr StrView kBinaryOperators[28]{
    "<<=", ">>=",                                                                   //
    "&&",  "||",  "<<", ">>", "==", "<=", "!=", ">=", "+=", "-=", "*=", "/=", "%=", //
    "^=",  "&=",  "|=",                                                             //
    "+",   "-",   "*",  "/",  "%",  "^",  "&",  "|",  "<",  ">",
};

bool is_numeric_literal(const syntax::TokenTree* t) {
    if (t == nullptr || !t->is_literal()) return false;
    syntax::LitKind k = syntax::lit_kind(t->text);
    return k == syntax::LitKind::Int || k == syntax::LitKind::Float;
}

// Length in token trees of the literal at the cursor (0 when there is none).
std::size_t literal_len(const Cursor& c) {
    const syntax::TokenTree* t = c.peek();
    if (t == nullptr) return 0;
    if (t->is_literal() || t->is_ident("true") || t->is_ident("false")) return 1;
    if (t->is_punct('-') && is_numeric_literal(c.peek(1))) return 2;
    return 0;
}

bool expression_start(const Cursor& c) {
    const syntax::TokenTree* t = c.peek();
    if (t == nullptr) return false;
    if (t->is_ident()) return t->text != "as";
    if (t->is_group()) return t->delim != Delim::None;
    if (literal_len(c) != 0) return true;
    if (c.peek_punct("!")) return !c.peek_punct("!=");
    if (c.peek_punct("-")) return !c.peek_punct("-=") && !c.peek_punct("->");
    if (c.peek_punct("*")) return !c.peek_punct("*=");
    if (c.peek_punct("|")) return !c.peek_punct("|=");
    if (c.peek_punct("&")) return !c.peek_punct("&=");
    if (c.peek_punct("..")) return true;
    if (c.peek_punct("<")) return !c.peek_punct("<=") && !c.peek_punct("<<=");
    return c.peek_punct("::") || c.peek_lifetime() || c.peek_punct("#");
}

enum class Outcome : std::uint8_t { Matched, Failed, Error };

// Runs one test. Failed consumes nothing; Error (only from Path, Turbofish and Type) stores the
// parser's error in `err`.
Outcome run_test(const Entry& e, Cursor& c, std::uint32_t depth, Error& err) {
    auto take = [&](std::size_t n) {
        if (n == 0) return Outcome::Failed;
        c.advance(n);
        return Outcome::Matched;
    };
    const syntax::TokenTree* t = c.peek();
    switch (e.test) {
    case Test::Word: return take(t != nullptr && t->is_ident(e.text) ? 1 : 0);
    case Test::Punctuation: return take(c.peek_punct(e.text) ? e.text.size() : 0);
    case Test::AnyToken: return take(t != nullptr ? 1 : 0);
    case Test::BinaryOperator:
        for (StrView op : kBinaryOperators)
            if (c.peek_punct(op)) return take(op.size());
        return Outcome::Failed;
    case Test::Block: return take(t != nullptr && t->is_group(Delim::Brace) ? 1 : 0);
    case Test::AnyGroup: return take(t != nullptr && t->is_group() ? 1 : 0);
    case Test::Identifier:
        return take(t != nullptr && t->is_ident() && syntax::may_name_field(t->text) ? 1 : 0);
    case Test::Lifetime: return take(c.peek_lifetime() ? 2 : 0);
    case Test::Literal: return take(literal_len(c));
    case Test::ConditionBlock:
        if (depth == 0) return Outcome::Failed;
        return take(t != nullptr && t->is_group(Delim::Brace) ? 1 : 0);
    case Test::Path: {
        Status s = syntax::parse_expr_path(c);
        if (s.ok()) return Outcome::Matched;
        err = std::move(s.error());
        return Outcome::Error;
    }
    case Test::Turbofish: {
        if (!c.peek_punct("::")) return Outcome::Matched;
        c.advance(2);
        auto args = syntax::parse_angle_args(c);
        if (args.ok()) return Outcome::Matched;
        err = std::move(args.error());
        return Outcome::Error;
    }
    case Test::Type: {
        auto ty = syntax::parse_type(c, /*allow_plus=*/false);
        if (ty.ok()) return Outcome::Matched;
        err = std::move(ty.error());
        return Outcome::Error;
    }
    case Test::ExpressionStart: return expression_start(c) ? Outcome::Matched : Outcome::Failed;
    case Test::Always: return Outcome::Matched;
    case Test::End: return t == nullptr || t->is_punct(',') ? Outcome::Matched : Outcome::Failed;
    }
    return Outcome::Failed;
}

constexpr const char* kUnsupported = "unsupported expression";

} // namespace

Status scan_expr(Cursor& input) {
    Table table = Table::Init;
    std::uint32_t depth = 0;
    // Every step either consumes input or, within at most two steps, reaches a table whose
    // entries all consume or finish, so the loop ends after a number of steps linear in the input.
    for (;;) {
        const TableRef& tr = kTables[static_cast<std::size_t>(table)];
        const Entry* taken = nullptr;
        Error err;
        for (std::size_t i = 0; i < tr.size && taken == nullptr; ++i) {
            switch (run_test(tr.entries[i], input, depth, err)) {
            case Outcome::Matched: taken = &tr.entries[i]; break;
            case Outcome::Failed: break;
            case Outcome::Error: return err;
            }
        }
        if (taken == nullptr) return Error::at(input.span(), kUnsupported);
        switch (taken->action) {
        case Action::Goto: table = taken->target; break;
        case Action::Enter:
            ++depth;
            table = Table::Init;
            break;
        case Action::Leave:
            --depth;
            table = Table::Postfix;
            break;
        case Action::Finish:
            if (depth == 0) return {};
            return Error::at(input.span(), kUnsupported);
        }
    }
}

Status check_expr_nesting(const syntax::TokenTree* begin, const syntax::TokenTree* end) {
    // One level per group being walked, iteratively: `base` is the cost up to the group, `run`
    // what its own tokens have added so far.
    struct Level {
        const syntax::TokenTree* p;
        const syntax::TokenTree* end;
        std::uint32_t base;
        std::uint32_t run;
        bool operand_start;
    };
    Vec<Level> levels;
    levels.push_back(Level{begin, end, 0, 0, true});
    while (!levels.empty()) {
        Level& l = levels.back();
        if (l.p == l.end) {
            levels.pop_back();
            continue;
        }
        const syntax::TokenTree& t = *l.p++;
        const bool starts = l.operand_start;
        if (t.is_group()) {
            if (!starts) l.run += kChainCost; // a call's arguments, an index
            l.operand_start = false;
            const std::uint32_t inner = l.base + l.run + kGroupCost;
            if (inner > kMaxExprUnits) return Error::at(t.open, syntax::kNestingMessage);
            levels.push_back(Level{t.stream.data(), t.stream.data() + t.stream.size(), inner, 0, true});
            continue;
        }
        if (t.is_punct()) {
            if (t.ch == ',' || t.ch == ';') {
                l.run = 0;
                l.operand_start = true;
                continue;
            }
            const bool prefix = starts && (t.ch == '&' || t.ch == '*' || t.ch == '-' || t.ch == '!');
            l.run += prefix ? kPrefixCost : kChainCost;
            l.operand_start = t.ch != '?';
        } else if (t.is_ident("as")) {
            l.run += kChainCost;
            l.operand_start = true;
        } else {
            l.operand_start = t.is_ident() && syntax::is_prefix_keyword(t.text);
        }
        if (l.base + l.run > kMaxExprUnits) return Error::at(t.span, syntax::kNestingMessage);
    }
    return {};
}

} // namespace culprix
