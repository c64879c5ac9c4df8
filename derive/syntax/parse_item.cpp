// Fields, variants and items: the parser's entry point.

#include "parse_internal.hpp"

namespace culprix::syntax::parser {

namespace {

// `{ name: Type, ... }` or `( Type, ... )`, each field with its attributes and visibility.
bool field_list(Cursor& c, Error& e, Fields& f, FieldsKind kind) {
    const bool named = kind == FieldsKind::Named;
    f.kind = kind;
    // The caller has already seen the right delimiter here. Taking the group moves `c` past it at
    // once, so `c` is ready for what follows while `in` walks the contents.
    f.group = c.next();
    Cursor in = c.enter(*f.group);
    while (!in.eof()) {
        f.list.emplace_back();
        Field& fl = f.list.back();
        // Taken before the attributes, so the field's token range covers them and the visibility
        // too.
        const TokenTree* b = in.pos();
        if (!attrs(in, e, fl.attrs) || !visibility(in, e, fl.vis)) return false;
        if (named) {
            const TokenTree* name = in.peek();
            if (!plain_ident(name)) return fail_ident(in, e);
            fl.ident = name;
            in.advance(1);
            // `colon_at` refuses the first half of `::`, so `a::B` fails here and is not read as a
            // field `a` with the type `:B`.
            if (!colon_at(in, 0)) return fail(in, e, "expected `:`");
            in.advance(1);
        }
        if (!type(in, e, true, fl.ty)) return false;
        // The range closes before any default value: for `a: u8 = 3` it holds `a: u8`, and the `3`
        // goes to `default_value` alone.
        fl.tokens = TokenRange{b, in.pos()};
        if (named && punct_at(in, 0, '=')) {
            // a default field value
            in.advance(1);
            if (!skip(in, e, fl.default_value)) return false;
        }
        // Leaving here covers a list without a trailing comma. After `A, B,` the loop condition
        // ends it, and an empty group never enters the loop.
        if (in.eof()) break;
        if (!punct_at(in, 0, ',')) return fail(in, e, "expected `,`");
        in.advance(1);
    }
    return true;
}

bool variants(Cursor& c, Error& e, Vec<Variant>& out) {
    Cursor in = c.enter(*c.next());
    while (!in.eof()) {
        out.emplace_back();
        Variant& v = out.back();
        const TokenTree* b = in.pos();
        if (!attrs(in, e, v.attrs) || !visibility(in, e, v.vis)) return false;
        const TokenTree* name = in.peek();
        if (!plain_ident(name)) return fail_ident(in, e);
        v.ident = name;
        in.advance(1);
        if (group_at(in, 0, Delim::Brace)) {
            if (!field_list(in, e, v.fields, FieldsKind::Named)) return false;
        } else if (group_at(in, 0, Delim::Paren)) {
            if (!field_list(in, e, v.fields, FieldsKind::Unnamed)) return false;
        }
        // Tested after the fields, so `A(u8) = 3` is accepted as well as `A = 3`.
        if (punct_at(in, 0, '=')) {
            // A = 1 << 2
            in.advance(1);
            if (!skip(in, e, v.discriminant)) return false;
        }
        // Unlike a field's range, this one is taken after the value, so it includes `= 3`.
        v.tokens = TokenRange{b, in.pos()};
        if (in.eof()) break;
        if (!punct_at(in, 0, ',')) return fail(in, e, "expected `,`");
        in.advance(1);
    }
    return true;
}

// `{ fields }` or the `;` of a unit struct, `la` expecting what could have come before.
bool named_or_unit(Cursor& c, Error& e, Lookahead& la, Fields& fields) {
    if (group_at(c, 0, Delim::Brace)) return field_list(c, e, fields, FieldsKind::Named);
    // Recorded only once the brace test has failed, so that the error below also names this choice
    // beside those the caller put in `la`.
    la.expect("curly braces");
    if (la.peek_punct(";", "`;`")) {
        c.advance(1);
        return true;
    }
    e = la.error();
    return false;
}

bool struct_body(Cursor& c, Error& e, Item& item) {
    Generics& g = item.generics;
    if (word_at(c, 0, "where")) {
        // a where-clause before the braces or before the ";" of a unit struct
        if (!where_clause(c, e, g.where_clause)) return false;
        // No parentheses are accepted from here on: a tuple struct has its where-clause after the
        // fields, so `struct S where T: X (T);` is an error.
        Lookahead la(c);
        return named_or_unit(c, e, la, item.fields);
    }
    Lookahead la(c);
    la.expect("`where`");
    if (group_at(c, 0, Delim::Paren)) {
        // (fields) where ... ;
        if (!field_list(c, e, item.fields, FieldsKind::Unnamed) || !where_clause(c, e, g.where_clause))
            return false;
        Lookahead after(c);
        // When a clause was parsed, a second `where` cannot follow, so the error then asks for `;`
        // alone.
        if (!g.where_clause) after.expect("`where`");
        if (after.peek_punct(";", "`;`")) {
            c.advance(1);
            return true;
        }
        e = after.error();
        return false;
    }
    la.expect("parentheses");
    return named_or_unit(c, e, la, item.fields);
}

bool item_body(Cursor& c, Error& e, Item& item) {
    if (!attrs(c, e, item.attrs) || !visibility(c, e, item.vis)) return false;
    Lookahead la(c);
    if (la.peek_ident("struct", "`struct`"))
        item.kind = ItemKind::Struct;
    else if (la.peek_ident("enum", "`enum`"))
        item.kind = ItemKind::Enum;
    else if (la.peek_ident("union", "`union`"))
        item.kind = ItemKind::Union;
    else {
        e = la.error();
        return false;
    }
    // The lookahead only peeked, so the keyword is consumed here.
    item.keyword = c.next();
    const TokenTree* name = c.peek();
    if (!plain_ident(name)) return fail_ident(c, e);
    item.ident = name;
    c.advance(1);
    if (punct_at(c, 0, '<') && !params(c, e, item.generics)) return false;
    if (item.kind == ItemKind::Struct) {
        if (!struct_body(c, e, item)) return false;
    } else {
        // Called without testing for `where`: a missing clause counts as success and leaves the
        // option empty.
        if (!where_clause(c, e, item.generics.where_clause)) return false;
        if (!group_at(c, 0, Delim::Brace)) return fail(c, e, "expected curly braces");
        if (item.kind == ItemKind::Enum ? !variants(c, e, item.variants)
                                        : !field_list(c, e, item.fields, FieldsKind::Named))
            return false;
    }
    // The item must use up its input, so `struct A; struct B;` fails at the second `struct`.
    return at_end(c, e);
}

} // namespace
} // namespace culprix::syntax::parser

namespace culprix::syntax {

// The result's token ranges point into `input`, which must therefore outlive the item.
Result<Item> parse_item(const TokenStream& input) {
    const TokenTree* b = input.data();
    const TokenTree* end = b + input.size();
    SpanId end_span = call_site;
    // an item from a macro fragment ($i:item) arrives as one invisible group
    while (end - b == 1 && b->is_group(Delim::None)) {
        // An input that ends too early is then reported at the innermost wrapper's closing
        // delimiter rather than at the call site.
        end_span = b->close;
        const TokenStream& s = b->stream;
        b = s.data();
        end = b + s.size();
    }
    Cursor c(b, end, end_span);
    Item item;
    Error e;
    if (!parser::item_body(c, e, item)) return e;
    // `b` and `end` were moved inside the wrappers, so the range leaves the invisible groups out.
    item.tokens = TokenRange{b, end};
    return item;
}

} // namespace culprix::syntax
