// The input model: the item read into structs, enums, variants and fields with their helper
// attributes. Records point into the parsed item, which outlives them.
#pragma once

#include <cstdint>
#include "../../syntax/base.hpp"

#include "attr.hpp"

namespace culprix {

// How generated code names a field: its identifier, or its position.
struct Member {
    bool named = false;
    TokenTree ident;         // named: a copy of the field's identifier
    std::uint32_t index = 0; // unnamed: zero-based position
    SpanId span;             // unnamed: the anchor span the field was read with

    friend bool operator==(const Member& a, const Member& b);
    friend bool operator!=(const Member& a, const Member& b) { return !(a == b); }
};

struct Field {
    const syntax::Field* original{};
    Attrs attrs;
    Member member;
    const syntax::Type* ty{};
    bool contains_generic = false;
};

// The index of a field list by member, for the display record's placeholders.
FieldNames field_names(const Vec<Field>& fields);

// Which fields of one list are the source, the `From` field and the backtrace (prop.hpp says how
// they are chosen), as positions in the list. Resolved once, after validation; expansion reads
// them.
struct Roles {
    Opt<std::uint32_t> source, from, backtrace;
    // The backtrace unless it is the #[from] field itself, which the conversion fills.
    Opt<std::uint32_t> distinct_backtrace;
};

struct Variant {
    const syntax::Variant* original{};
    Attrs attrs;
    TokenTree ident;
    Vec<Field> fields;
    Roles roles;
};

struct Struct {
    Attrs attrs;
    TokenTree ident;
    const syntax::Generics* generics{};
    Vec<Field> fields;
    Roles roles;
};

struct Enum {
    Attrs attrs;
    TokenTree ident;
    const syntax::Generics* generics{};
    Vec<Variant> variants;
};

struct Input {
    enum class Kind : std::uint8_t { Struct, Enum } kind = Kind::Struct;
    Opt<Struct> strukt; // Kind::Struct
    Opt<Enum> enm;      // Kind::Enum

    static Result<Input> from_parsed(const syntax::Item& item);
};

class ParamsInScope;

// Each reads one node into `out`, a fresh record, in place, so that the record is not moved into
// its parent afterwards.
Status struct_from_parsed(const syntax::Item& item, Struct& out);
Status enum_from_parsed(const syntax::Item& item, Enum& out);
Status variant_from_parsed(const syntax::Variant& node, const ParamsInScope& scope, SpanId parent_span,
                           Variant& out);
Status fields_from_parsed(const syntax::Fields& node, const ParamsInScope& scope, SpanId span,
                          Vec<Field>& out);
Status field_from_parsed(std::uint32_t index, const syntax::Field& node, const ParamsInScope& scope,
                         SpanId span, Field& out);

} // namespace culprix
