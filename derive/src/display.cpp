// The display record from the attribute's tokens to its output tokens: reading the format
// string and the arguments (with the leading-dot shorthand), the enum's message inherited by its
// variants, `{name}`, `{0}` and `{code:?}` placeholders naming fields rewritten into named
// arguments of the formatting macro bound to the field locals (respecting the `name = value`
// arguments the user already passed, which the shorthand must not shadow), and the call that
// writes it.

#include "display.hpp"

#include <cstddef>
#include <cstdint>

#include "../syntax/base.hpp"
#include "../syntax/literal.hpp"
#include "../syntax/quote.hpp"

#include "../syntax/words.hpp"
#include "scan_expr.hpp"

namespace culprix {

using syntax::Delim;
using syntax::Quote;
using syntax::Spacing;

namespace {
constexpr std::uint32_t kTraitCount = 9;
constexpr const char* kTraitNames[kTraitCount]{
    "Debug", "Display", "Octal", "LowerHex", "UpperHex", "Pointer", "Binary", "LowerExp", "UpperExp",
};
} // namespace

const char* trait_name(Trait t) { return kTraitNames[static_cast<std::size_t>(t)]; }

void trait_tokens(Trait t, TokenStream& out) { Quote{out}("::core::fmt::").ident(trait_name(t)); }

void Display::take_tokens(TokenStream& out) {
    if (!rebindings.empty()) {
        // { <rebindings> <call> }
        TokenStream block = std::move(rebindings);
        rebindings.clear();
        take_tokens(block);
        out.push_back(syntax::make_group(Delim::Brace, std::move(block)));
        return;
    }
    Quote q(out);
    if (needs_format_macro) {
        // ::core::write!(__formatter, "format", args...)
        q("::core::write!($0, $1 $2)", {formatter(), format_string, std::move(arg_tokens)});
    } else {
        // __formatter.write_str("format")
        q("$0.write_str($1)", {formatter(), format_string});
    }
}

// ---------------------------------------------------------------------------------------------
// Reading

Status read_display(const Attribute& attr, const TokenTree& format_string, Cursor& input, Display& display) {
    display.attribute = &attr;
    display.format_string = format_string;
    if (auto lit = syntax::parse_str_lit(format_string.text)) display.format_value = std::move(lit->value);
    const TokenTree* after = input.peek();
    bool only_comma = after != nullptr && after->is_punct(',') && input.peek(1) == nullptr;
    if (!input.eof() && !only_comma) {
        // The arguments go to rustc's expression parser: no deeper than it follows.
        CX_TRY(check_expr_nesting(input.pos(), input.end()));
        CX_TRY_ASSIGN(display.arg_tokens, parse_token_expr(input, false));
    }
    display.needs_format_macro = !display.arg_tokens.empty();
    return {};
}

// ---------------------------------------------------------------------------------------------
// Display arguments: `.field`, `.0` and `.0.1` become the locals `(field)`, `(_0)` and `(_0) . 1`.

namespace {

// A field index from an integer literal's text.
Result<std::uint32_t> field_index(const TokenTree& lit) {
    auto parsed = syntax::parse_int_lit(lit.text);
    if (parsed && !parsed->suffix.empty()) return Error::at(lit.span, "expected unsuffixed integer");
    auto value = parsed ? syntax::int_value_u32(*parsed) : nullopt;
    if (!value) return Error::at(lit.span, "number too large to fit in target type");
    return *value;
}

Opt<std::uint32_t> plain_index(StrView piece) {
    if (piece.empty()) return nullopt;
    auto parsed = syntax::parse_int_lit(piece);
    if (!parsed || !parsed->suffix.empty()) return nullopt;
    return syntax::int_value_u32(*parsed);
}

// The local of positional field `index`, resolved where the display method binds it.
TokenTree local_for(std::uint32_t index, SpanId span) { return local_ident(positional_local(index), span); }

// A field's local in place of the user's `.field`: in parentheses at the user's token. The local
// resolves at the call site, whose span carries the derive crate's edition; an expression joined
// from the user's tokens and one of the call site's takes the call site's span, and with it that
// edition (`if let Some(n) = .total && *n > 0` would be refused as a let chain before 2024). The
// parenthesised expression spans the user's token only, so the expressions around it keep the
// user's edition.
TokenTree in_user_parens(TokenTree local, SpanId user) {
    TokenStream inner;
    inner.push_back(std::move(local));
    return syntax::make_group(Delim::Paren, std::move(inner), user);
}

} // namespace

Result<TokenStream> parse_token_expr(Cursor& input, bool begins_expr) {
    // The groups being rewritten, outermost first: iterative, so that nesting costs heap, not
    // stack. Each level is one group deeper than the one before it.
    struct Level {
        Cursor input;
        TokenStream out;
        bool begins_expr;
        const TokenTree* group; // the group whose contents this level rewrites; none at the top
        char joined;            // the character of a punctuation joined to the next token
    };
    Vec<Level> levels;
    levels.push_back(Level{input, {}, begins_expr, nullptr, '\0'});
    for (;;) {
        Level& level = levels.back();
        if (level.input.eof()) {
            if (levels.size() == 1) break;
            Level done = std::move(levels.back());
            levels.pop_back();
            levels.back().out.push_back(
                syntax::make_group(done.group->delim, std::move(done.out), done.group->span));
            continue;
        }
        Cursor& input = level.input;
        TokenStream& out = level.out;
        bool& begins_expr = level.begins_expr;
        const TokenTree& t = *input.peek();
        // A whole operand was taken: what follows continues it.
        auto took_operand = [&](std::size_t tokens) {
            input.advance(tokens);
            begins_expr = false;
            level.joined = '\0';
        };
        if (t.is_group(Delim::None)) {
            // A macro_rules fragment: taken whole.
            out.push_back(t);
            took_operand(1);
            continue;
        }
        // A `.` joined to a `.` before it is part of an operator (`...`), not a shorthand.
        if (begins_expr && t.is_punct('.') && level.joined != '.') {
            const TokenTree* next = input.peek(1);
            if (next != nullptr && next->is_ident() && syntax::may_name_field(next->text)) {
                // .field: the field's local, resolved where the display method binds it.
                out.push_back(in_user_parens(local_ident(next->text, next->span), next->span));
                took_operand(2);
                continue;
            }
            if (next != nullptr && next->is_literal()) {
                auto kind = syntax::lit_kind(next->text);
                if (kind == syntax::LitKind::Int) {
                    // .0
                    CX_TRY_ASSIGN(std::uint32_t index, field_index(*next));
                    out.push_back(in_user_parens(local_for(index, next->span), next->span));
                    took_operand(2);
                    continue;
                }
                if (kind == syntax::LitKind::Float) {
                    // .0.1 arrives as a dot and the float 0.1.
                    StrView text = next->text;
                    std::size_t dot = text.find('.');
                    if (dot != StrView::npos && text.find('.', dot + 1) == StrView::npos) {
                        auto a = plain_index(text.substr(0, dot));
                        auto b = plain_index(text.substr(dot + 1));
                        if (a && b) {
                            out.push_back(in_user_parens(local_for(*a, next->span), next->span));
                            out.push_back(syntax::make_punct('.', Spacing::Alone, next->span));
                            out.push_back(syntax::make_unsuffixed_int(*b, next->span));
                            took_operand(2);
                            continue;
                        }
                    }
                }
            }
        }
        begins_expr = syntax::operand_may_follow(t, level.joined);
        level.joined = t.is_punct() && t.joint() ? t.ch : '\0';
        input.advance(1);
        if (t.is_group()) {
            // Its contents next, as an expression of their own; `level` is not used past here.
            Cursor inner = input.enter(t);
            if (inner.depth() > syntax::kMaxNesting) return Error::at(t.open, syntax::kNestingMessage);
            levels.push_back(Level{inner, {}, true, &t, '\0'});
        } else {
            out.push_back(t);
        }
    }
    input = levels.front().input;
    return std::move(levels.front().out);
}

// ---------------------------------------------------------------------------------------------
// Inheritance

Message inherited(Message own, Message from_enum) {
    // Enum-level #[error("...")] goes to every variant without its own; enum-level
    // #[error(transparent)] to those left with neither.
    Message m = own;
    if (m.format == nullptr) m.format = from_enum.format;
    if (m.format == nullptr && m.transparent == nullptr) m.transparent = from_enum.transparent;
    return m;
}

Status check_message(Message message) {
    if (message.format != nullptr && message.transparent != nullptr) {
        return message.format->attribute->error(
            "cannot have both #[error(transparent)] and a display attribute");
    }
    return {};
}

// ---------------------------------------------------------------------------------------------
// Placeholders

void FieldNames::add(StrView key, StrView name, SpanId span) {
    bool added = false;
    keys_.insert(key, added);
    // Written twice: the first position stays.
    if (added) entries_.push_back(Entry{name, span, count_});
    ++count_;
}

const FieldNames::Entry* FieldNames::find(StrView key) const {
    const std::uint32_t i = keys_.find(key);
    return i == syntax::TextIndex::npos ? nullptr : &entries_[i];
}

void FieldNames::add_named(StrView ident, SpanId span) { add(ident, ident, span); }
void FieldNames::add_index(std::uint32_t index) { add(to_str(index), {}, syntax::call_site); }
Opt<std::uint32_t> FieldNames::named(StrView ident) const {
    const Entry* e = find(ident);
    return e != nullptr ? Opt<std::uint32_t>(e->position) : nullopt;
}
Opt<std::uint32_t> FieldNames::index(std::uint32_t index) const {
    const Entry* e = find(to_str(index));
    return e != nullptr ? Opt<std::uint32_t>(e->position) : nullopt;
}
Opt<FieldNames::Declared> FieldNames::declared(StrView ident) const {
    const Entry* e = find(ident);
    if (e == nullptr) {
        // The other way of writing the same name.
        Str other;
        if (syntax::is_raw_ident(ident)) {
            other.assign(syntax::unraw(ident));
        } else {
            other.assign("r#");
            other.append(ident);
        }
        e = find(other);
    }
    if (e == nullptr) return nullopt;
    return Declared{e->name, e->span, e->position};
}

namespace {

using syntax::is_digit;
using syntax::is_ident_continue_byte;
using syntax::is_ident_start_byte;

// The longest run of ASCII digits at the front of `rest`, taken off it.
StrView take_int(StrView& rest) {
    std::size_t n = 0;
    while (n < rest.size() && is_digit(rest[n])) ++n;
    StrView digits = rest.substr(0, n);
    rest.remove_prefix(n);
    return digits;
}

// An optional "r#" and the longest run of identifier characters (letters, digits, "_" and
// non-ASCII characters) at the front of `rest`, taken off it. The caller checks that the text is
// an identifier.
StrView take_ident(StrView& rest) {
    std::size_t n = rest.substr(0, 2) == "r#" ? 2 : 0;
    while (n < rest.size() && is_ident_continue_byte(rest[n])) ++n;
    StrView ident = rest.substr(0, n);
    rest.remove_prefix(n);
    return ident;
}

Opt<std::uint32_t> to_u32(StrView digits) {
    std::uint64_t v = 0;
    for (char c : digits) {
        v = v * 10 + static_cast<std::uint64_t>(c - '0');
        if (v > UINT32_MAX) return nullopt;
    }
    return static_cast<std::uint32_t>(v);
}

// The trait that the last character of the formatting options implies.
Trait trait_of_options_end(StrView options) {
    if (options.empty()) return Trait::Display;
    switch (options.back()) {
    case '?': return Trait::Debug;
    case 'o': return Trait::Octal;
    case 'x': return Trait::LowerHex;
    case 'X': return Trait::UpperHex;
    case 'p': return Trait::Pointer;
    case 'b': return Trait::Binary;
    case 'e': return Trait::LowerExp;
    case 'E': return Trait::UpperExp;
    default: return Trait::Display;
    }
}

// Inserts `name` into the sorted set `names`; false when it was already there.
bool insert_name(Vec<Str>& names, Str name) {
    auto it = lower_bound(names.begin(), names.end(), name);
    if (it != names.end() && *it == name) return false;
    names.insert(it, std::move(name));
    return true;
}

// One name a rewritten format string binds: to a field's local, or to a raw identifier that names
// no field (the formatting macro cannot capture those by itself).
struct Binding {
    Str local;                   // the value: the field's local, or the raw identifier
    Opt<std::uint32_t> position; // the field
    bool own = false;            // a field's plain name: the binding keeps it
    Str name;                    // the name the format string uses
    bool adapter = false;        // some placeholder shows the field bare, "{name}"
};

// A placeholder that names a binding: where its name goes in the text without the names.
struct Hole {
    std::size_t at;
    std::uint32_t binding;
};

// Whether `t` is punctuation `c` joined to the next token.
bool joint_punct(const TokenTree& t, char c) { return t.is_punct(c) && t.joint(); }

// Whether the identifier at `i` of `ts` stands where it names a value of its own: not a member
// (`x.code`), not a path's segment (`a::code`, `code::B`), not a macro (`code!()`), not a
// lifetime, not the name of a named argument (`, code = 1`).
bool names_a_value(const TokenStream& ts, std::size_t i, bool top) {
    const TokenTree* prev = i > 0 ? &ts[i - 1] : nullptr;
    const TokenTree* next = i + 1 < ts.size() ? &ts[i + 1] : nullptr;
    if (prev != nullptr && (prev->is_punct('.') || prev->is_punct('\'') ||
                            (prev->is_punct(':') && i > 1 && joint_punct(ts[i - 2], ':'))))
        return false;
    if (next != nullptr && joint_punct(*next, ':')) return false;
    if (next != nullptr && next->is_punct('!') && !next->joint()) return false;
    if (top && prev != nullptr && prev->is_punct(',') && next != nullptr && next->is_punct('=') &&
        !next->joint())
        return false;
    return true;
}

// Lower case, digits and underscores: what rustc's non_snake_case lint lets a variable be called
// (a raw identifier's prefix aside).
bool is_snake_case(StrView name) {
    for (char c : syntax::unraw(name))
        if (c >= 'A' && c <= 'Z') return false;
    return true;
}

// The rebindings for the fields that `args` names bare, as the user wrote the name: `code`, not
// `.code` (whose rewrite is the derive's local already). The pattern binds each field's local at
// the call site, which is where the derive's own tokens find it; a bare name that a macro's
// caller wrote together with the field's name (`#[error("{}", $code)] struct S { $code: u8 }`)
// resolves where that caller's tokens do, and finds it under the field's name:
//   let code = code; let _ = code;
// with the first `code` at the field's name, the second the call site's local. One per field.
TokenStream rebindings_for(const TokenStream& args, const FieldNames& fields) {
    TokenStream out;
    Vec<std::uint32_t> done; // positions
    struct Level {
        const TokenStream* ts;
        std::size_t i;
    };
    Vec<Level> stack;
    stack.push_back(Level{&args, 0});
    while (!stack.empty()) {
        Level& level = stack.back();
        if (level.i == level.ts->size()) {
            stack.pop_back();
            continue;
        }
        const TokenStream& ts = *level.ts;
        const std::size_t i = level.i++;
        const TokenTree& t = ts[i];
        if (t.is_group()) {
            // The arguments were checked against the nesting limit when they were read.
            stack.push_back(Level{&t.stream, 0});
            continue;
        }
        // A user's identifier: the derive's own locals resolve at the call site.
        if (!t.is_ident() || syntax::location_of(t.span) != t.span) continue;
        if (!names_a_value(ts, i, stack.size() == 1)) continue;
        Opt<FieldNames::Declared> field = fields.declared(t.text);
        if (!field) continue;
        bool seen = false;
        for (std::uint32_t p : done) seen = seen || p == field->position;
        if (seen) continue;
        done.push_back(field->position);
        // Read once, so that a name the arguments turn out not to mean is no unused variable; a
        // field named against the naming lint (which its item allows) is allowed here too. No
        // other lint attribute: a crate's `forbid` of the lint would meet it.
        const TokenTree binding = syntax::make_ident(field->ident, field->span);
        if (!is_snake_case(field->ident)) Quote{out}("#[allow(non_snake_case)]");
        Quote{out}("let $0 = $1; let _ = $0;", {binding, local_ident(field->ident, field->span)});
    }
    return out;
}

// Sorted and unique, and without r#: the formatting macro knows an argument by its name alone
// (`r#type = 1` is the argument `type`, which `{type}` shows).
Vec<Str> bare_names(const Vec<Str>& names) {
    Vec<Str> out;
    for (const Str& n : names) insert_name(out, Str(syntax::unraw(n)));
    return out;
}

bool contains_name(const Vec<Str>& sorted, StrView name) {
    const Str* it = lower_bound(sorted.begin(), sorted.end(), name);
    return it != sorted.end() && *it == name;
}

// The placeholder rewrite of one display record, in three steps: scan reads the placeholders of
// the format string (the text without the names they bind, the bindings in the order they first
// appear, the traits each field is shown with); bind names the bindings; write puts the text and
// the arguments ", name = local" into the record. Nothing changes the record before write, but
// for the flag that a placeholder left for the formatting macro sets.
class ShorthandRewrite {
  public:
    ShorthandRewrite(Display& display, const FieldNames& fields, const TokenStream& wrapper)
        : display_(display), fields_(fields), wrapper_(wrapper), span_(display.format_string.span),
          needs_format_macro_(display.needs_format_macro || display.format_value.find('}') != StrView::npos) {
        // Cursor over the arguments as they are.
        Cursor args(display.arg_tokens);
        explicit_names_ = bare_names(explicit_named_args(args).explicit_names);
        bool added = false;
        for (const Str& n : explicit_names_) reserved_.insert(n, added);
    }

    // False when a placeholder is left for the formatting macro, which then reports it: the
    // record keeps its text and arguments.
    bool scan() {
        StrView rest = display_.format_value;
        for (;;) {
            std::size_t open = rest.find('{');
            if (open == StrView::npos) break;
            needs_format_macro_ = true;
            skeleton_.append(rest.substr(0, open + 1));
            rest.remove_prefix(open + 1);
            if (!rest.empty() && rest.front() == '{') { // "{{"
                skeleton_ += '{';
                rest.remove_prefix(1);
                continue;
            }
            if (rest.empty() || !placeholder(rest)) { // "...{", or unclosed
                display_.needs_format_macro = needs_format_macro_;
                return false;
            }
        }
        skeleton_.append(rest);
        return true;
    }

    // A field's plain name is its own binding (unless an explicit argument of that name takes
    // the placeholder); any other binding gets a name that stands for nothing else, and one the
    // bridge can carry: ASCII, or a non-ASCII identifier the input had.
    void bind() {
        bool added = false;
        for (Binding& b : bindings_) {
            if (b.own) {
                b.name = b.local;
                continue;
            }
            Str name;
            if (!syntax::is_raw_ident(b.local)) {
                name = b.local; // "_0"
            } else if (syntax::is_ascii(b.local)) {
                name = "r_" + b.local.substr(2); // "r_type"
            } else {
                name = "r_" + to_str(*b.position); // a non-ASCII field's position
            }
            for (;;) {
                reserved_.insert(name, added);
                if (added) break;
                name += '_';
            }
            b.name = std::move(name);
        }
    }

    // The text with the bindings' names and the arguments: the locals resolve where the display
    // method binds them, located at the format string.
    void write() {
        Str out;
        std::size_t from = 0;
        for (const Hole& h : holes_) {
            out.append(StrView(skeleton_).substr(from, h.at - from));
            out += bindings_[h.binding].name;
            from = h.at;
        }
        out.append(StrView(skeleton_).substr(from));

        TokenStream extra;
        bool adapter_used = false;
        bool comma_pending = !display_.arg_tokens.empty() && display_.arg_tokens.back().is_punct(',');
        for (const Binding& b : bindings_) {
            // An explicit argument of the field's own name takes its placeholders.
            if (b.own && contains_name(explicit_names_, b.name)) continue;
            if (!comma_pending) extra.push_back(syntax::make_punct(',', Spacing::Alone, span_));
            extra.push_back(syntax::make_ident(b.name, span_));
            extra.push_back(syntax::make_punct('=', Spacing::Alone, span_));
            if (b.adapter) {
                adapter_used = true;
                write_adapter(b.local, extra);
            } else {
                extra.push_back(local_ident(b.local, span_));
            }
            comma_pending = false;
        }

        // The user's own literal where the text stays as it was, so that the compiler can point
        // inside it; else a new one at its span.
        if (out != display_.format_value) display_.format_string = syntax::make_str_lit(out, span_);
        display_.format_value = std::move(out);
        syntax::extend(display_.arg_tokens, std::move(extra));
        display_.needs_format_macro = needs_format_macro_;
        display_.needs_display_adapter = adapter_used;
        // By field, then in the order of the traits.
        display_.field_traits.clear();
        for (std::size_t i = 0; i < traits_by_position_.size(); ++i) {
            for (std::uint32_t t = 0; t < kTraitCount; ++t)
                if ((traits_by_position_[i] >> t) & 1u)
                    display_.field_traits.push_back(
                        FieldTrait{static_cast<std::uint32_t>(i), static_cast<Trait>(t)});
        }
    }

  private:
    // One placeholder, `rest` the text after its "{": false when it is not closed. A placeholder
    // of a field is its own binding only as the field's plain name; "{0}" and "{r#type}" need a
    // binding the derive names.
    bool placeholder(StrView& rest) {
        bind_counts(rest.substr(0, rest.find('}')));
        Opt<std::uint32_t> position;
        Str local;
        const char c = rest.front();
        if (is_digit(c)) {
            // {0}, {1:x}
            StrView digits = take_int(rest);
            Opt<std::uint32_t> index = to_u32(digits);
            if (!index) return false; // does not fit: left for the formatting macro
            position = fields_.index(*index);
            if (!position) {
                // No such field: a positional reference to the explicit arguments.
                skeleton_.append(digits);
                return true;
            }
            local = positional_local(*index);
        } else if (is_ident_start_byte(c)) {
            // {name}, {r#type}
            StrView probe = rest;
            StrView ident = take_ident(probe);
            if (!syntax::is_valid_ident(ident)) return true; // "r#" alone, "r#1", "r#self": untouched
            rest = probe;
            position = fields_.named(ident);
            const StrView bare = syntax::unraw(ident);
            if (contains_name(explicit_names_, bare)) {
                // An explicit argument of this name shows here, raw or not ("{r#type}" with
                // `r#type = 1`); the format string names it without r#, as the macro wants.
                if (position && !record_trait(*position, rest)) return false;
                skeleton_.append(bare);
                return true;
            }
            local.assign(ident);
            // A plain name stands for itself: a field's (bound under its own name), or whatever
            // the formatting macro finds in scope, which it then points at inside the string.
            bool added = false;
            if (!syntax::is_raw_ident(ident)) reserved_.insert(ident, added);
            if (!syntax::is_raw_ident(ident) && !position) {
                skeleton_ += local;
                return true;
            }
        } else {
            return true; // "{}", "{:?}", "{ x}": left for the formatting macro
        }

        if (!position && !syntax::is_ascii(local)) {
            // A non-ASCII raw name of no field: left for the formatting macro, since the bridge
            // only passes on non-ASCII identifiers that the input had.
            skeleton_ += local;
            return true;
        }
        if (position && !record_trait(*position, rest)) return false;
        bool added = false;
        const std::uint32_t b = binding_of_local_.insert(local, added);
        if (added) {
            const bool own = !is_digit(c) && !syntax::is_raw_ident(local);
            bindings_.push_back(Binding{local, position, own, {}, false});
        }
        if (position && !rest.empty() && rest.front() == '}') bindings_[b].adapter = true;
        holes_.push_back(Hole{skeleton_.size(), b});
        return true;
    }

    // Records the trait the placeholder of field `position` asks for, which the rest of the text
    // `rest` (after its name) says; false when the placeholder is not closed, which leaves the
    // string for the formatting macro.
    bool record_trait(std::uint32_t position, StrView rest) {
        std::size_t close = rest.find('}');
        if (close == StrView::npos) return false;
        // The last character before the first "}" picks the trait: {x:?} Debug, {x} Display.
        if (position >= traits_by_position_.size()) // doubling: fields in order stay linear
            traits_by_position_.resize(std::size_t{position} + 1 + traits_by_position_.size());
        traits_by_position_[position] |= static_cast<std::uint16_t>(
            1u << static_cast<unsigned>(trait_of_options_end(rest.substr(0, close))));
        return true;
    }

    // A width or precision taken from a field, "{code:>width$}" or "{ratio:.digits$}", keeps its
    // name in the text and gets a binding: the formatting macro would look for the name where the
    // string was written, which need not be where the display method binds the field.
    void bind_counts(StrView placeholder) {
        std::size_t colon = placeholder.find(':');
        if (colon == StrView::npos) return;
        StrView options = placeholder.substr(colon + 1);
        bool added = false;
        for (std::size_t dollar = options.find('$'); dollar != StrView::npos;
             dollar = options.find('$', dollar + 1)) {
            std::size_t start = dollar;
            while (start > 0 && is_ident_continue_byte(options[start - 1])) --start;
            StrView name = options.substr(start, dollar - start);
            if (name.empty() || !is_ident_start_byte(name.front()) || !syntax::is_valid_ident(name))
                continue; // "1$": a positional argument
            reserved_.insert(name, added);
            Opt<std::uint32_t> position = fields_.named(name);
            if (!position) continue; // whatever the formatting macro finds in scope
            binding_of_local_.insert(name, added);
            if (added) bindings_.push_back(Binding{Str(name), position, true, {}, false});
        }
    }

    // (&&&<wrapper>(local)).as_display(): the runtime's adapter picks how the field shows by the
    // reference it is reached through (see Displayed in the runtime). The references and the
    // path at the call site, where the bridge passes them on as text; the groups at the format
    // string, where rustc reports the call.
    void write_adapter(StrView local, TokenStream& out) const {
        TokenStream receiver;
        Quote{receiver}("&&&$0", {&wrapper_});
        TokenStream wrapped;
        wrapped.push_back(local_ident(local, span_));
        receiver.push_back(syntax::make_group(Delim::Paren, std::move(wrapped), span_));
        out.push_back(syntax::make_group(Delim::Paren, std::move(receiver), span_));
        out.push_back(syntax::make_punct('.', Spacing::Alone, span_));
        out.push_back(syntax::make_ident("as_display", span_));
        out.push_back(syntax::make_group(Delim::Paren, {}, span_));
    }

    Display& display_;
    const FieldNames& fields_;
    const TokenStream& wrapper_;
    const SpanId span_;
    bool needs_format_macro_;
    Vec<Str> explicit_names_;
    syntax::TextIndex reserved_; // names that stand for something already
    Str skeleton_;
    Vec<Hole> holes_;
    Vec<Binding> bindings_;
    syntax::TextIndex binding_of_local_;    // numbered as `bindings_`
    Vec<std::uint16_t> traits_by_position_; // a bit per Trait
};

} // namespace

void expand_shorthand(Display& display, const FieldNames& fields, const TokenStream& wrapper) {
    display.rebindings = rebindings_for(display.arg_tokens, fields);
    const StrView value = display.format_value;
    if (value.find('{') == StrView::npos) {
        // No placeholder: the text and the arguments stay as they are (what the steps come to
        // for such a string, without their setting up; most messages are plain).
        display.needs_format_macro = display.needs_format_macro || value.find('}') != StrView::npos;
        display.needs_display_adapter = false;
        display.field_traits.clear();
        return;
    }
    ShorthandRewrite rewrite(display, fields, wrapper);
    if (!rewrite.scan()) return;
    rewrite.bind();
    rewrite.write();
}

FmtArguments explicit_named_args(Cursor& input) {
    Cursor fork = input;
    Result<FmtArguments> precise = try_explicit_named_args(fork);
    if (precise.ok()) {
        input = fork;
        return precise.take();
    }
    fork = input;
    FmtArguments crude = fallback_explicit_named_args(fork);
    input = fork;
    return crude;
}

namespace {

// The next two tokens are an identifier (any, keywords included) and "=" that is not "==".
bool peek_named_arg(const Cursor& c, std::size_t offset) {
    const TokenTree* name = c.peek(offset);
    const TokenTree* eq = c.peek(offset + 1);
    return name != nullptr && name->is_ident() && eq != nullptr && eq->is_punct('=') &&
           !c.peek_punct("==", offset + 1);
}

} // namespace

Result<FmtArguments> try_explicit_named_args(Cursor& input) {
    FmtArguments result;
    while (!input.eof()) {
        if (!input.eat_punct(",")) return input.error("expected `,`");
        if (input.eof()) break; // trailing comma
        if (peek_named_arg(input, 0)) {
            insert_name(result.explicit_names, input.peek()->text);
            input.advance(2);
        }
        // The parser keeps expressions as tokens, so the scanner decides where the value ends.
        CX_TRY(scan_expr(input));
    }
    return result;
}

FmtArguments fallback_explicit_named_args(Cursor& input) {
    FmtArguments result;
    while (!input.eof()) {
        const TokenTree* t = input.peek();
        if (t->is_punct(',') && peek_named_arg(input, 1)) {
            insert_name(result.explicit_names, input.peek(1)->text);
            input.advance(3);
        } else {
            input.advance(1);
        }
    }
    return result;
}

} // namespace culprix
