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
#include <initializer_list>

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

// The binary operators of one character; those of several are words.hpp's joint spellings marked
// binary, tried first, longest first, so that the first match is the longest.
constexpr StrView kSingleBinaryOperators = "+-*/%^&|<>";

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
        for (const syntax::JointPunct& op : syntax::kJointPuncts)
            if (op.binary && c.peek_punct(op.text)) return take(op.text.size());
        if (t != nullptr && t->is_punct() && kSingleBinaryOperators.find(t->ch) != StrView::npos)
            return take(1);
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

namespace {

bool is_word(StrView text, std::initializer_list<StrView> words) {
    for (StrView w : words)
        if (text == w) return true;
    return false;
}

// The keywords whose operand rustc's parser reads as an expression of its own: a value, a
// scrutinee, a condition, a `let`'s or a `for`'s expression.
bool operand_keyword(StrView w) {
    return is_word(w, {"break", "for", "if", "let", "match", "return", "while", "yield"});
}

bool is_punct_at(const syntax::TokenTree* p, const syntax::TokenTree* end, char c) {
    return p != end && p->is_punct(c);
}

// The walk over the tokens of an expression that costs each token by the units above. One level
// per group being walked, iteratively: `base` is the cost up to the group, `run` what its own
// tokens have added so far.
//
// A "," starts the next element of the innermost list the group holds, at the cost where that
// list began: the group's own start, or a mark where a closure's parameters (`|a, b|`) or
// generic arguments (`::<A, B>`, `as T<A, B>`) began. Every `<` that is no `<=` sets a mark and
// every `>` that ends no `->`, `=>` or `>=` takes the last one back: a `<` that compares only
// keeps the rest of the group as costly as the chain before it.
//
// `if`, `match`, `while` and `for` open a condition: the keyword costs what an operand keyword
// does while the condition lasts, and the next brace group outside a pattern is its body, which
// is only as deep as the keyword itself (so that blocks nested in blocks, and `else if` chains,
// which rustc follows far deeper than conditions in conditions, cost no keyword).
class NestingWalk {
  public:
    explicit NestingWalk(std::uint32_t limit) : limit_(limit) {}

    // The largest cost of a token of [begin, end), up to the first token that costs more than
    // the limit, which `over` then points at.
    std::uint32_t walk(const syntax::TokenTree* begin, const syntax::TokenTree* end,
                       const syntax::TokenTree*& over) {
        over = nullptr;
        levels_.push_back(level(begin, end, 0));
        while (!levels_.empty()) {
            Level& l = levels_.back();
            if (l.p == l.end) {
                marks_.resize(l.marks);
                conditions_.resize(l.conditions);
                levels_.pop_back();
                continue;
            }
            const syntax::TokenTree& t = *l.p++;
            const Before before{l.operand_start, l.joint, l.joint2, l.after_else, l.after_dot};
            l.joint2 = before.joint;
            l.joint = t.is_punct() && t.joint() ? t.ch : '\0';
            l.after_else = t.is_ident("else");
            l.after_dot = t.is_punct('.') && !t.joint();
            if (t.is_group()) {
                if (!group(l, t, before)) { // `l` is not used past here: a level may be pushed
                    over = &t;
                    return deepest_;
                }
                continue;
            }
            if (t.is_punct()) {
                if (!punct(l, t, before)) continue;
            } else if (t.is_ident()) {
                ident(l, t, before);
            } else {
                // `x.0.1` reaches rustc as `x`, `.`, `0.1`: two fields
                if (before.dot && t.is_literal() && t.text.find('.') != StrView::npos) l.run += kChainCost;
                l.operand_start = false;
            }
            if (!within(l.base + l.run)) {
                over = &t;
                return deepest_;
            }
        }
        return deepest_;
    }

  private:
    struct Condition {
        std::uint32_t run;   // the run before the keyword
        std::uint32_t marks; // the marks then
    };
    struct Level {
        const syntax::TokenTree* p;
        const syntax::TokenTree* end;
        std::uint32_t base;
        std::uint32_t marks;      // where this group's marks begin in `marks_`
        std::uint32_t conditions; // where this group's open conditions begin in `conditions_`
        std::uint32_t run = 0;
        std::uint32_t params = 0; // while in a closure's parameters: the index of their mark, plus 1
        bool operand_start = true;
        bool pattern = false;    // in the pattern of a `let` (up to its `=`) or a `for` (up to its `in`)
        bool after_else = false; // the last token was `else`, whose block is no condition's body
        bool after_dot = false;  // the last token was a `.` alone: a field or a method follows
        bool arrow = false;      // a `->` since the last group: a closure's return type, its block next
        char joint = '\0';       // the last token's character when it was joint punctuation
        char joint2 = '\0';      // the same for the token before
    };
    // What the tokens before the current one left: where an operand starts, the characters of
    // the joint punctuation just before it, an `else` or a lone `.` just before it.
    struct Before {
        bool starts;
        char joint;
        char joint2;
        bool after_else;
        bool dot;
    };

    Vec<Level> levels_;
    Vec<std::uint32_t> marks_; // the run at which a list inside a group began
    Vec<Condition> conditions_;
    std::uint32_t limit_;
    std::uint32_t deepest_ = 0;

    Level level(const syntax::TokenTree* b, const syntax::TokenTree* e, std::uint32_t base) const {
        return Level{b, e, base, static_cast<std::uint32_t>(marks_.size()),
                     static_cast<std::uint32_t>(conditions_.size())};
    }

    // Records a token's cost: whether it is within the limit.
    bool within(std::uint32_t cost) {
        if (cost > deepest_) deepest_ = cost;
        return cost <= limit_;
    }

    // A group: its contents as the next level, unless the group itself is past the limit.
    bool group(Level& l, const syntax::TokenTree& t, const Before& before) {
        // The body of the innermost open condition: a block after an operand, where no block of
        // its own (an `else`'s, a closure's after its `-> T`) and no pattern's braces stand. A
        // block where an operand starts is one (`if { c } {}`, `if || { c } {}`).
        const bool arrow = l.arrow;
        l.arrow = false;
        if (t.is_group(Delim::Brace) && !before.starts && !l.pattern && !before.after_else && !arrow &&
            conditions_.size() > l.conditions) {
            l.run = conditions_.back().run;
            marks_.resize(conditions_.back().marks);
            conditions_.pop_back();
        }
        if (!before.starts) l.run += kChainCost; // a call's arguments, an index
        l.operand_start = false;
        const std::uint32_t inner = l.base + l.run + kGroupCost;
        if (!within(inner)) return false;
        levels_.push_back(level(t.stream.data(), t.stream.data() + t.stream.size(), inner));
        return true;
    }

    // A punctuation character: whether its cost counts (a separator's does not).
    bool punct(Level& l, const syntax::TokenTree& t, const Before& before) {
        const char prev = before.joint;
        l.operand_start = syntax::operand_may_follow(t, prev);
        if (t.ch == ';') { // a statement ends everything open in the group
            marks_.resize(l.marks);
            conditions_.resize(l.conditions);
            l.run = 0;
            l.params = 0;
            l.pattern = false;
            l.arrow = false;
            return false;
        }
        if (t.ch == ',') {
            l.run = marks_.size() > l.marks ? marks_.back() : 0;
            return false;
        }
        if (t.ch == '|' && l.params != 0) { // the end of a closure's parameters
            marks_.resize(l.params - 1);
            l.params = 0;
            return false;
        }
        const bool next_is_eq = t.joint() && is_punct_at(l.p, l.end, '=');
        if (t.ch == '|' && before.starts && !next_is_eq) { // a closure's parameters
            l.run += kClosureCost;
            marks_.push_back(l.run);
            l.params = static_cast<std::uint32_t>(marks_.size());
        } else if (t.ch == '=') {
            equals(l, t, prev, before.joint2);
        } else if (t.ch == '?') {
            l.run += kTryCost;
        } else {
            // a prefix operator, or a prefix range `..x` (its first `.`)
            const bool prefix = before.starts && StrView("&*-!.").find(t.ch) != StrView::npos && prev != '.';
            l.run += prefix ? kPrefixCost : kChainCost;
            if (t.ch == '<' && !next_is_eq) {
                marks_.push_back(l.run);
            } else if (t.ch == '>' && prev != '-' && prev != '=' && !next_is_eq && marks_.size() > l.marks &&
                       marks_.size() != l.params) {
                marks_.pop_back();
            }
            if (t.ch == '>' && prev == '-') l.arrow = true;
        }
        return true;
    }

    // An `=`, after the characters joined to it before (`prev`, and `prev2` before that).
    static void equals(Level& l, const syntax::TokenTree& t, char prev, char prev2) {
        const bool continued = t.joint() && (is_punct_at(l.p, l.end, '=') || is_punct_at(l.p, l.end, '>'));
        // `+=` and the like: a binary operator before the `=`, `<<=` and `>>=` with theirs doubled
        const bool compound = prev != '\0' && kSingleBinaryOperators.find(prev) != StrView::npos &&
                              ((prev != '<' && prev != '>') || prev2 == prev);
        if (prev == '.') {
            // `..=` costs what `..` does
        } else if (continued || (prev != '\0' && !compound)) {
            l.run += kChainCost; // `==`, `=>`, `!=`, `<=`, `>=`
        } else {
            // an assignment: rustc reads the right side, to the end of the chain, in a call of
            // its own; for `+=` and the like the `+` has cost its share already
            l.run += compound ? kAssignCost - kChainCost : kAssignCost;
            if (prev == '\0') l.pattern = false;
        }
    }

    void ident(Level& l, const syntax::TokenTree& t, const Before& before) {
        const bool binder = t.text == "for" && is_punct_at(l.p, l.end, '<'); // `for<'a> |x| ...`
        if (!binder && is_word(t.text, {"if", "match", "while", "for"}))
            conditions_.push_back(Condition{l.run, static_cast<std::uint32_t>(marks_.size())});
        if (!binder && operand_keyword(t.text)) l.run += kKeywordCost;
        if (t.text == "as") l.run += kChainCost;
        if (t.text == "await" && before.dot) l.run += kTryCost - kChainCost; // `.await`, as `?`
        if ((t.text == "let" || t.text == "for") && !binder) l.pattern = true;
        if (t.text == "in") l.pattern = false;
        // an async closure costs a closure more than a closure
        if (t.text == "async" && (is_punct_at(l.p, l.end, '|') || (l.p != l.end && l.p->is_ident("move") &&
                                                                   is_punct_at(l.p + 1, l.end, '|'))))
            l.run += kClosureCost;
        l.operand_start = syntax::operand_may_follow(t, before.joint);
    }
};

} // namespace

Status check_expr_nesting(const syntax::TokenTree* begin, const syntax::TokenTree* end) {
    const syntax::TokenTree* over = nullptr;
    NestingWalk(kMaxExprUnits).walk(begin, end, over);
    if (over == nullptr) return {};
    return Error::at(over->is_group() ? over->open : over->span, syntax::kNestingMessage);
}

std::uint32_t expr_nesting_units(const syntax::TokenTree* begin, const syntax::TokenTree* end) {
    const syntax::TokenTree* over = nullptr;
    return NestingWalk(static_cast<std::uint32_t>(-1)).walk(begin, end, over);
}

} // namespace culprix
