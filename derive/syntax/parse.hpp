// The parser of a derivable item (struct, enum or union) and the syntax tree it builds.
//
// Parsing runs over a Cursor into an immutable token stream: a fork is a cursor copy. Syntax
// nodes point into the parsed stream, which the caller keeps alive for as long as the nodes; each
// node keeps the token range it was parsed from, so it prints back to tokens with their spans and
// to text, and anchors an error from its first token to its last.
#pragma once

#include <cstdint>
#include "base.hpp"

#include "error.hpp"
#include "token.hpp"

namespace culprix::syntax {

// Deepest nesting of groups, types, paths and expressions the parser follows; deeper input is an
// error at the token where the limit is reached, never a stack overflow.
inline constexpr std::uint32_t kMaxNesting = 4500;
inline constexpr const char* kNestingMessage = "nesting too deep for #[derive(Error)]";

// A contiguous run [begin, end) of token trees of one stream.
struct TokenRange {
    const TokenTree* begin = nullptr;
    const TokenTree* end = nullptr;

    bool empty() const { return begin == end; }
    std::size_t size() const { return static_cast<std::size_t>(end - begin); }
    void to_tokens(TokenStream& out) const { extend(out, begin, end); }
    TokenStream to_tokens() const { return TokenStream(begin, end); }
    Str text() const { return to_string(begin, end); }
    SpanId first_span() const { return empty() ? call_site : begin->span; }
    Error error(Str message) const { return error_spanning(begin, end, std::move(message)); }
};

class Cursor {
  public:
    Cursor() = default;
    explicit Cursor(const TokenStream& ts, SpanId end_span = call_site)
        : pos_(ts.data()), end_(ts.data() + ts.size()), end_span_(end_span) {}
    Cursor(const TokenTree* begin, const TokenTree* end, SpanId end_span)
        : pos_(begin), end_(end), end_span_(end_span) {}

    bool eof() const noexcept { return pos_ == end_; }
    // The n-th token tree ahead, or nullptr past the end.
    const TokenTree* peek(std::size_t n = 0) const noexcept {
        return static_cast<std::size_t>(end_ - pos_) > n ? pos_ + n : nullptr;
    }
    // peek(), inlined where nothing is optimised: for the parser's token tests, which are leaves.
    // The recursive parsing functions call peek(), since inlining it there widens their frames,
    // which each level of nesting pays.
    CX_INLINE const TokenTree* peek_leaf(std::size_t n) const noexcept {
        return static_cast<std::size_t>(end_ - pos_) > n ? pos_ + n : nullptr;
    }
    // Takes one token tree; nullptr at the end.
    const TokenTree* next() noexcept { return pos_ == end_ ? nullptr : pos_++; }
    void advance(std::size_t n) noexcept { pos_ += n; }
    const TokenTree* pos() const noexcept { return pos_; }
    const TokenTree* end() const noexcept { return end_; }
    void set_pos(const TokenTree* p) noexcept { pos_ = p; }
    // The span of the next token (a group's opening delimiter), or the end span (the closing
    // delimiter of the enclosing group, or the call site at top level) when there is none.
    SpanId span() const noexcept {
        if (pos_ == end_) return end_span_;
        return pos_->is_group() ? pos_->open : pos_->span;
    }
    SpanId end_span() const noexcept { return end_span_; }

    // Punctuation `p`, every character but the last joint to the next.
    bool peek_punct(StrView p, std::size_t offset = 0) const noexcept;
    bool eat_punct(StrView p) noexcept;
    bool peek_ident(StrView word, std::size_t offset = 0) const noexcept;
    bool eat_ident(StrView word) noexcept;
    // An apostrophe joint to an identifier.
    bool peek_lifetime(std::size_t offset = 0) const noexcept;
    // A lifetime where the grammar takes one: `'a`, or an invisible group that holds exactly one
    // (a macro_rules `$lt:lifetime`, perhaps wrapped again by further macros). The number of
    // token trees it takes (2, 1 for the group; 0: no lifetime), and its name without the `'`.
    std::size_t lifetime_len(std::size_t offset = 0) const noexcept;
    StrView lifetime_name(std::size_t offset = 0) const noexcept;

    // A cursor over the contents of group `g`, one nesting level deeper, ending at its close span.
    Cursor enter(const TokenTree& g) const;
    std::uint32_t depth() const noexcept { return depth_; }
    void set_depth(std::uint32_t d) noexcept { depth_ = d; }

    // An error at the next token, or "unexpected end of input, <message>" at the end span.
    Error error(StrView message) const;
    // "unexpected token" at the next token, unless the cursor is at its end.
    Status expect_end() const;

  private:
    const TokenTree* pos_ = nullptr;
    const TokenTree* end_ = nullptr;
    SpanId end_span_;
    std::uint32_t depth_ = 0;
};

// Counts one level of recursion on a cursor for the lifetime of the guard.
class DepthGuard {
  public:
    explicit DepthGuard(Cursor& c) noexcept : c_(c) { c_.set_depth(c_.depth() + 1); }
    ~DepthGuard() noexcept { c_.set_depth(c_.depth() - 1); }
    DepthGuard(const DepthGuard&) = delete;
    DepthGuard& operator=(const DepthGuard&) = delete;
    bool too_deep() const noexcept { return c_.depth() > kMaxNesting; }
    Error error() const { return Error::at(c_.span(), kNestingMessage); }

  private:
    Cursor& c_;
};

// Collects what was looked for, to word "expected X or Y" (or "expected X, Y, or Z").
class Lookahead {
  public:
    explicit Lookahead(const Cursor& c) : c_(c) {}
    bool peek_punct(StrView p, StrView display);
    bool peek_ident(StrView word, StrView display);
    bool peek_literal(StrView display); // any literal
    bool peek_str_lit(StrView display); // a plain or raw string literal
    void expect(StrView display) { expected_.push_back(display); }
    Error error() const;

  private:
    const Cursor& c_;
    Vec<StrView> expected_;
};

// ---------------------------------------------------------------------------------------------
// Syntax tree.

struct Type;

enum class GenericArgKind : std::uint8_t {
    Lifetime,   // 'a
    Type,       // T
    Const,      // 3, -3, { N + 1 }
    AssocType,  // Item = T, Item<'a> = T
    AssocConst, // N = 3
    Constraint, // Item: Bound
};

struct GenericArg {
    GenericArgKind kind = GenericArgKind::Type;
    TokenRange tokens;
    Str lifetime;             // Lifetime: the name without the apostrophe ("a", "static")
    const TokenTree* ident{}; // AssocType, AssocConst, Constraint: the associated item's name
    Box<Type> ty;             // Type: the type; AssocType: the bound type
};

enum class ArgsKind : std::uint8_t { None, Angle, Paren };

struct GenericArgs {
    ArgsKind kind = ArgsKind::None;
    TokenRange tokens;    // from "<" or "::<" to ">", or the parenthesised group and output
    Vec<GenericArg> args; // Angle: every argument; Paren: the inputs, each of kind Type
    Box<Type> output;     // Paren: the type after "->", if any
};

struct PathSegment {
    const TokenTree* ident{};
    GenericArgs args;
};

struct Path {
    TokenRange tokens;
    bool leading_colon = false;
    Vec<PathSegment> segments;
    // Exactly one identifier: no leading "::", one segment, no arguments.
    const TokenTree* single_ident() const;
};

enum class TypeKind : std::uint8_t {
    Path,        // a::B<C>, <T as Trait>::Assoc
    Reference,   // &'a mut T
    Ptr,         // *const T, *mut T
    Slice,       // [T]
    Array,       // [T; N]
    Tuple,       // (), (A,), (A, B)
    Never,       // !
    Infer,       // _
    BareFn,      // for<'a> unsafe extern "C" fn(A) -> B
    TraitObject, // dyn A + B, A + 'a (without dyn)
    ImplTrait,   // impl A + B
    Macro,       // m!(...)
    Paren,       // (T)
    Group,       // an invisible group from macro_rules substitution
};

struct Type {
    TypeKind kind = TypeKind::Path;
    TokenRange tokens;
    // Path: the qualified self type of `<T as Trait>::Assoc` or `<T>::Assoc`, if any.
    Box<Type> qself;
    // Path and Macro: the path (for a qualified path, the segments after the self type).
    Path path;
    // Reference: the lifetime's name without the apostrophe, empty when omitted.
    Str lifetime;
    // Reference, Ptr, Slice, Array, Paren, Group: [0] the inner type. Tuple: the elements.
    Vec<Type> elems;

    // The type with invisible groups around it removed.
    const Type& peel() const;

    Type() = default;
    Type(const Type&) = default;
    Type(Type&&) noexcept = default;
    Type& operator=(const Type&) = default;
    Type& operator=(Type&&) noexcept = default;
    // Takes the nested types apart from a work list, so that dropping a type nested thousands
    // deep costs heap, not stack.
    ~Type();
};

// A type the derive copies into a bound is one that rustc follows less deep than the types of
// an item, once a where-clause repeats it: the derive refuses generic field types nested deeper
// than this, below the depth at which rustc overflows its stack there (derive/fuzz/README.md has
// the figures).
inline constexpr std::uint32_t kMaxBoundTypeNesting = 2304;
// Tuples cost rustc more: the display implementation's `let Self(..) = self` binds every field,
// and rustc overflows on fewer nested tuple types there than on other types: the derive refuses
// field types with tuples nested deeper than this.
inline constexpr std::uint32_t kMaxTupleNesting = 2816;
// The first token of the first type nested more than `levels` deep in `t` (`t` itself is at
// level 1), or null; with `tuples`, only tuple types count as levels. Iterative.
const TokenTree* type_deeper_than(const Type& t, std::uint32_t levels, bool tuples = false);

enum class AttrForm : std::uint8_t { Path, List, NameValue };

struct Attribute {
    const TokenTree* pound{};
    const TokenTree* bracket{}; // the [...] group
    TokenRange path;            // the path's tokens inside the brackets
    const TokenTree* ident{};   // the path when it is exactly one identifier, else nullptr
    AttrForm form = AttrForm::Path;
    const TokenTree* list{}; // List: the delimited group after the path
    const TokenTree* eq{};   // NameValue: the "=" token
    TokenRange value;        // NameValue: the tokens after "="

    // From "#" to the closing "]".
    SpanId first_span() const { return pound->span; }
    SpanId last_span() const { return bracket->span; }
    Error error(Str message) const { return Error::over(first_span(), last_span(), std::move(message)); }
};

enum class GenericParamKind : std::uint8_t { Lifetime, Type, Const };

struct GenericParam {
    GenericParamKind kind = GenericParamKind::Type;
    Vec<Attribute> attrs;
    TokenRange name;          // Lifetime: apostrophe and identifier; Type and Const: the identifier
    TokenRange decl;          // attributes to the end of the bounds (or of a const's type)
    TokenRange default_value; // after "=", empty when there is no default
    Str name_text;            // "T", "N", "'a"
};

struct WhereClause {
    const TokenTree* where_token{};
    TokenRange predicates;       // every token after "where" as written, separators included
    std::size_t count = 0;       // number of predicates
    bool trailing_comma = false; // the last predicate is followed by ","
};

struct Generics {
    const TokenTree* lt{}; // "<", or nullptr without a parameter list
    const TokenTree* gt{}; // ">"
    Vec<GenericParam> params;
    Opt<WhereClause> where_clause;

    bool has_type_params() const;
};

// The three pieces of generics for an implementation header (all keep the input spans):
// "<" lifetimes, then type and const parameters, without defaults ">"; "<" names ">"; and
// "where" with the predicates, nothing when there are none.
void impl_generics_tokens(const Generics& g, TokenStream& out);
void type_generics_tokens(const Generics& g, TokenStream& out);
void where_clause_tokens(const Generics& g, TokenStream& out);

struct Field {
    Vec<Attribute> attrs;
    TokenRange vis;
    const TokenTree* ident{}; // nullptr for a tuple field
    Type ty;
    TokenRange default_value; // `= expr` after a named field's type, empty when none
    TokenRange tokens;        // attributes to the end of the type
};

enum class FieldsKind : std::uint8_t { Named, Unnamed, Unit };

struct Fields {
    FieldsKind kind = FieldsKind::Unit;
    const TokenTree* group{}; // the { } or ( ) group, nullptr for unit
    Vec<Field> list;
};

struct Variant {
    Vec<Attribute> attrs;
    TokenRange vis;
    const TokenTree* ident{};
    Fields fields;
    TokenRange discriminant; // the expression after "=", empty when none
    TokenRange tokens;       // first attribute to the end of the discriminant
};

enum class ItemKind : std::uint8_t { Struct, Enum, Union };

struct Item {
    Vec<Attribute> attrs;
    TokenRange vis;
    ItemKind kind = ItemKind::Struct;
    const TokenTree* keyword{}; // struct, enum or union
    const TokenTree* ident{};
    Generics generics;
    Fields fields;         // Struct, Union
    Vec<Variant> variants; // Enum
    TokenRange tokens;     // the whole item
};

// ---------------------------------------------------------------------------------------------
// Parsing.

// The whole stream as one struct, enum or union; every token must be consumed. An input that is
// one invisible group is read through it.
Result<Item> parse_item(const TokenStream& input);

Result<Vec<Attribute>> parse_outer_attrs(Cursor& c);
Status parse_visibility(Cursor& c, TokenRange& out);
Result<Generics> parse_generics(Cursor& c); // optional "<...>"; no where-clause
Result<Opt<WhereClause>> parse_where_clause(Cursor& c);
// A type; `allow_plus` says whether "A + B" bounds may follow a path or trait object.
Result<Type> parse_type(Cursor& c, bool allow_plus = true);
Result<Path> parse_type_path(Cursor& c); // a path in type position
// An expression path: an optional "<T as Trait>::" or "<T>::" prefix or a leading "::", then
// segments separated by "::", each optionally followed by "::<...>".
Status parse_expr_path(Cursor& c);
// "<...>" generic arguments (after a "::" the caller has taken).
Result<GenericArgs> parse_angle_args(Cursor& c);
// Skips one expression up to a top-level "," (or the end), following "::<...>" and `as` types.
Status skip_expr(Cursor& c, TokenRange& out);

// Whether an operand may start right after `t` in an expression, where `joined_before` is the
// character of the punctuation joined to `t` from before ('\0' when none): after an operator or
// a separator but `?` and a field's or method's `.` (the last `.` of `..` is a range's), and after
// a keyword that takes an operand (`return`, `in`, `mut`, ...), `async` and `as`. Not after a
// name, a literal or a group: what follows those continues the operand.
inline bool operand_may_follow(const TokenTree& t, char joined_before) {
    if (t.is_punct()) return t.ch == '.' ? joined_before == '.' : t.ch != '?';
    if (t.is_ident()) return is_prefix_keyword(t.text) || t.text == "async" || t.text == "as";
    return false;
}

} // namespace culprix::syntax
