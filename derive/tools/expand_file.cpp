// The C++ half of culprix-expand: lexes one source text, finds the items that derive Error, runs
// the derive on each, and lays out what it generates (or words the derive's error with the
// offending source line). The Rust half (src/main.rs) reads the input, formats the code pieces
// with rustfmt when it can, and writes everything out.
//
// Output of a successful call (status 0 or 1) is a run of chunks, each
//   kind byte ('T': text, written as is; 'C': generated code in the plain layout, which rustfmt
//   may reformat) then the decimal byte length, ':' and that many bytes.
// With status 2 (the text does not lex, or an internal failure) the output is one message for
// standard error, without chunk framing.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "../src/bridge.hpp" // CULPRIX_EXPORT
#include "../src/expand/expand.hpp"
#include "../syntax/items.hpp"
#include "../syntax/lex.hpp"
#include "../syntax/literal.hpp"
#include "../syntax/words.hpp"

namespace culprix::tool {

using syntax::Delim;
using syntax::SourceMap;
using syntax::SourcePos;
using syntax::SpanId;
using syntax::TokenStream;
using syntax::TokenTree;

namespace {

// ---------------------------------------------------------------------------------------------
// The plain layout: tokens as Rust text, a line break after `;`, `{` and `}` of a block, one
// match arm per line, and four spaces of indentation per block. Spaces go wherever leaving them
// out could join two tokens into one; elsewhere they follow the usual style (`a::b`, `f(x)`,
// `Vec<T>`, `&self`, `x.0`, `#[attr]`).

bool is_block_keyword(StrView w) {
    static constexpr StrView kWords[] = {"fn",     "impl", "trait", "mod",    "match",
                                         "if",     "else", "loop",  "while",  "unsafe",
                                         "struct", "enum", "union", "extern", "async"};
    for (StrView k : kWords)
        if (w == k) return true;
    return false;
}

// Keywords after which a path separator, a parenthesis or a bracket starts something new: the
// keywords of the 2015 and 2018 editions (words.hpp), but for the path roots, `true` and `false`,
// those a parenthesis belongs to (`fn(u8)`, `pub(crate)`) and `await` and `try`, which name
// functions in code of the 2015 edition.
bool is_spaced_keyword(StrView w) {
    const syntax::Word* k = syntax::find_word(w);
    if (k == nullptr || k->role != syntax::WordRole::Keyword) return false;
    if (k->since != syntax::Since::E2015 && k->since != syntax::Since::E2018) return false;
    return w != "fn" && w != "pub" && w != "await" && w != "try";
}

class Layout {
  public:
    explicit Layout(const TokenStream& ts) { flatten(ts); }

    Str run() {
        frames_.push_back(Frame{Delim::Brace, true, false, false, {}});
        for (std::size_t i = 0; i < ps_.size(); ++i) piece(i);
        if (!out_.empty()) out_ += '\n';
        return std::move(out_);
    }

  private:
    enum class Kind : std::uint8_t { Leaf, Open, Close };
    struct Piece {
        Kind kind;
        const TokenTree* t;
    };
    struct Frame {
        Delim delim;
        bool block;       // a brace group laid out over lines (the top level too)
        bool arms;        // holds `=>`: one entry per line
        bool saw_keyword; // a keyword that takes a block came since the last break
        Vec<bool> angles; // open `<`, each marked when it follows `impl` or `for`
    };

    Vec<Piece> ps_;
    Vec<Frame> frames_;
    Str out_;
    std::size_t newlines_ = 0;    // line breaks owed before the next piece
    std::size_t attr_frames_ = 0; // an attribute began a line in the frame this deep
    // Per printed piece: a `<` that opened generics, a `>` that closed them, or one that closed
    // those of `impl<...>` or `for<...>`.
    enum class Angle : std::uint8_t { None, Opened, Closed, ClosedBinder };
    Vec<Angle> angle_;
    bool pound_began_line_ = false; // the last piece was a `#` at the start of a line

    // Invisible groups print their contents only.
    void flatten(const TokenStream& ts) {
        for (const TokenTree& t : ts) {
            if (t.is_group(Delim::None)) {
                flatten(t.stream);
            } else if (t.is_group()) {
                ps_.push_back({Kind::Open, &t});
                flatten(t.stream);
                ps_.push_back({Kind::Close, &t});
            } else {
                ps_.push_back({Kind::Leaf, &t});
            }
        }
    }

    const Piece* at(std::size_t i) const { return i < ps_.size() ? &ps_[i] : nullptr; }
    static bool punct(const Piece* p, char c) { return p && p->kind == Kind::Leaf && p->t->is_punct(c); }
    static bool joint_punct(const Piece* p, char c) { return punct(p, c) && p->t->joint(); }
    static bool any_punct(const Piece* p) { return p && p->kind == Kind::Leaf && p->t->is_punct(); }
    static bool ident(const Piece* p) { return p && p->kind == Kind::Leaf && p->t->is_ident(); }
    static bool ident(const Piece* p, StrView w) { return ident(p) && p->t->text == w; }
    static bool open(const Piece* p, Delim d) { return p && p->kind == Kind::Open && p->t->delim == d; }
    static bool close(const Piece* p) { return p && p->kind == Kind::Close; }

    // Whether a brace group's contents need lines of their own: statements, match arms or
    // nested braces.
    static bool busy(const TokenStream& ts) {
        for (std::size_t i = 0; i < ts.size(); ++i) {
            const TokenTree& t = ts[i];
            if (t.is_punct(';') || t.is_group(Delim::Brace)) return true;
            if (t.is_punct('=') && t.joint() && i + 1 < ts.size() && ts[i + 1].is_punct('>')) return true;
            if (t.is_group(Delim::None) && busy(t.stream)) return true;
        }
        return false;
    }
    static bool has_arms(const TokenStream& ts) {
        for (std::size_t i = 0; i + 1 < ts.size(); ++i)
            if (ts[i].is_punct('=') && ts[i].joint() && ts[i + 1].is_punct('>')) return true;
        return false;
    }

    Angle angle(std::size_t i) const { return i < angle_.size() ? angle_[i] : Angle::None; }
    bool closed_angle(std::size_t i) const {
        return angle(i) == Angle::Closed || angle(i) == Angle::ClosedBinder;
    }

    // The `-`, `&`, `*` or `?` at i is a prefix operator: nothing that ends an operand comes
    // before it (`&x`, `-> &T`, `for<'a> &'a T`, `?Sized`).
    bool unary(std::size_t i) const {
        if (i == 0) return true;
        const Piece* p = at(i - 1);
        if (p->kind == Kind::Open) return true;
        if (p->kind == Kind::Close) return false;
        if (closed_angle(i - 1)) return angle(i - 1) == Angle::ClosedBinder;
        if (p->t->is_punct()) return true;
        if (p->t->is_ident()) return is_spaced_keyword(p->t->text) || p->t->text == "return";
        return false;
    }

    // The `.` at i sits between an integer and a digit: `x.0 .1` must not read as `x.0.1`'s float.
    bool int_before_digit(std::size_t i) const {
        const Piece* a = i > 0 ? at(i - 1) : nullptr;
        const Piece* c = at(i + 1);
        auto digits = [](const Piece* p) {
            return p && p->kind == Kind::Leaf && p->t->is_literal() && !p->t->text.empty() &&
                   p->t->text[0] >= '0' && p->t->text[0] <= '9';
        };
        return digits(a) && digits(c) && a->t->text.find_first_not_of("0123456789_") == Str::npos;
    }

    // `::` starts at i, or ends at i.
    bool path_sep_start(std::size_t i) const { return joint_punct(at(i), ':') && punct(at(i + 1), ':'); }
    bool path_sep_end(std::size_t i) const {
        return i > 0 && punct(at(i), ':') && !at(i)->t->joint() && joint_punct(at(i - 1), ':');
    }

    // The `<` at i begins `<=` or `<-`.
    bool two_char_lt(std::size_t i) const {
        return joint_punct(at(i), '<') && (punct(at(i + 1), '=') || punct(at(i + 1), '-'));
    }

    // The `>` at i closes generics opened in the innermost group (it is not the end of `->` or
    // `=>`).
    bool closing_angle(std::size_t i) const {
        if (frames_.back().angles.empty()) return false;
        const Piece* a = i > 0 ? at(i - 1) : nullptr;
        return !(joint_punct(a, '-') || joint_punct(a, '='));
    }

    // Two separate punctuation tokens at i-1 and i that would read as one if written together
    // (`>>` may: the compiler splits it where generics close).
    bool would_join(std::size_t i) const {
        const Piece* a = at(i - 1);
        const Piece* b = at(i);
        if (!any_punct(a) || !any_punct(b) || a->t->joint()) return false;
        if (syntax::starts_comment(a->t->ch, b->t->ch)) return true;
        const char pair[] = {a->t->ch, b->t->ch};
        const StrView two(pair, 2);
        if (two == ">>") return false;
        for (const syntax::JointPunct& p : syntax::kJointPuncts)
            if (p.text == two) return true;
        return false;
    }

    // Whether a space goes between pieces i-1 and i (on one line).
    bool space_before(std::size_t i) const {
        const Piece* a = at(i - 1);
        const Piece* b = at(i);
        if (a->kind == Kind::Open) return a->t->delim == Delim::Brace && !close(b); // `{ x`, `{}`
        if (b->kind == Kind::Close) return b->t->delim == Delim::Brace;
        const Str& ta = a->t->text;
        if (any_punct(a) && a->t->joint()) return false; // `::`, `->`, `'a`, `&&`
        if (punct(b, ',') || punct(b, ';')) return false;
        if (punct(b, '.')) return any_punct(a) || int_before_digit(i); // `x.y`, `f().y`, `x.0 .1`
        if (punct(a, '.')) return any_punct(b);                        // `.y`, `..x`
        if (path_sep_start(i)) {                                       // `a::b`, `Vec::<T>::new`, `<::a::B>`
            if (ident(a)) return is_spaced_keyword(ta);
            if (closed_angle(i - 1)) return angle(i - 1) == Angle::ClosedBinder;
            return angle(i - 1) != Angle::Opened;
        }
        if (path_sep_end(i - 1)) return false;
        if (punct(b, ':') && !punct(a, ':')) return false; // `x: T`, `T: Bound`, `'a: 'b`
        if (punct(b, '<') && !two_char_lt(i)) {            // `Vec<`, `impl<`, `for<`
            if (ident(a)) return is_spaced_keyword(ta) && ta != "impl" && ta != "for";
            return true;
        }
        if (angle(i - 1) == Angle::Opened)
            return any_punct(b) && !punct(b, '\'') && !punct(b, '&') && !punct(b, '*');
        if (punct(b, '>') && closing_angle(i)) return false;
        if (closed_angle(i - 1)) {
            if (punct(b, '>')) return false;
            if (open(b, Delim::Paren)) return angle(i - 1) == Angle::ClosedBinder;
            return true;
        }
        if (punct(b, '!') && !b->t->joint() && ident(a) && !syntax::is_keyword(ta)) return false; // `m!`
        if (punct(a, '!')) {
            bool macro = i >= 2 && ident(at(i - 2)) && !syntax::is_keyword(at(i - 2)->t->text);
            if (macro) return !(open(b, Delim::Paren) || open(b, Delim::Bracket));
            return any_punct(b); // `!x`
        }
        if (punct(b, '?')) return any_punct(a); // `x?`, `T: ?Sized`
        if ((punct(a, '&') || punct(a, '*') || punct(a, '-') || punct(a, '?')) && unary(i - 1)) {
            if (!any_punct(b)) return false; // `&self`, `*x`, `-1`
            return !(punct(a, '&') && (punct(b, '\'') || punct(b, '*')));
        }
        if (punct(a, '#') && (open(b, Delim::Bracket) || punct(b, '!'))) return false;
        if (open(b, Delim::Paren) || open(b, Delim::Bracket)) { // `f(x)`, `a[i]`, `pub(crate)`
            if (ident(a)) return is_spaced_keyword(ta);
            if (close(a)) return a->t->delim == Delim::Brace;
            return true;
        }
        return true;
    }

    void text(const Piece& p) {
        if (p.kind == Kind::Leaf) {
            syntax::print(*p.t, out_);
            return;
        }
        static constexpr char kOpen[] = {'(', '{', '['};
        static constexpr char kClose[] = {')', '}', ']'};
        auto d = static_cast<std::size_t>(p.t->delim);
        out_ += p.kind == Kind::Open ? kOpen[d] : kClose[d];
    }

    std::size_t indent() const {
        std::size_t n = 0;
        for (std::size_t k = 1; k < frames_.size(); ++k) n += frames_[k].block ? 1 : 0;
        return n;
    }

    void piece(std::size_t i) {
        const Piece& p = ps_[i];
        const Piece* next = at(i + 1);

        bool block_close = p.kind == Kind::Close && frames_.back().block;
        if (block_close) {
            if (ps_[i - 1].kind != Kind::Open) newlines_ = 1;
            frames_.pop_back();
        }

        // The separator.
        bool line_start = out_.empty() || newlines_ > 0;
        if (out_.empty()) {
            newlines_ = 0;
        } else if (newlines_ > 0) {
            out_.append(newlines_, '\n');
            out_.append(indent() * 4, ' ');
            newlines_ = 0;
        } else if (space_before(i) || would_join(i)) {
            out_ += ' ';
        }

        // Generics: a `<` opens them unless it follows an operand or begins `<=` or `<-`; a `>`
        // closes the innermost.
        Angle mark = Angle::None;
        if (punct(&p, '<')) {
            const Piece* a = i > 0 ? at(i - 1) : nullptr;
            bool after_operand = close(a) || (a && a->kind == Kind::Leaf && a->t->is_literal());
            if (!two_char_lt(i) && !after_operand) {
                frames_.back().angles.push_back(ident(a, "impl") || ident(a, "for"));
                mark = Angle::Opened;
            }
        } else if (punct(&p, '>') && closing_angle(i)) {
            mark = frames_.back().angles.back() ? Angle::ClosedBinder : Angle::Closed;
            frames_.back().angles.pop_back();
        }
        angle_.push_back(mark);

        text(p);

        Frame& top = frames_.back();
        switch (p.kind) {
        case Kind::Open: {
            // An attribute that begins a line gets the line to itself.
            if (p.t->delim == Delim::Bracket && i > 0 && punct(at(i - 1), '#') && top.block &&
                attr_frames_ == 0 && pound_began_line_)
                attr_frames_ = frames_.size();
            bool block = p.t->delim == Delim::Brace && (top.saw_keyword || busy(p.t->stream));
            if (p.t->delim == Delim::Brace) top.saw_keyword = false;
            frames_.push_back(Frame{p.t->delim, block, block && has_arms(p.t->stream), false, {}});
            if (block && !close(next)) newlines_ = 1;
            break;
        }
        case Kind::Close:
            if (!block_close) {
                frames_.pop_back();
                if (p.t->delim == Delim::Bracket && attr_frames_ == frames_.size()) {
                    attr_frames_ = 0;
                    if (next) newlines_ = 1;
                }
                break;
            }
            top.saw_keyword = false;
            if (next && !(punct(next, ',') || punct(next, ';') || punct(next, '.') || punct(next, '?') ||
                          close(next) || ident(next, "else")))
                newlines_ = frames_.size() == 1 ? 2 : 1;
            break;
        case Kind::Leaf:
            if (p.t->is_ident() && is_block_keyword(p.t->text)) top.saw_keyword = true;
            if (p.t->is_ident("for") && !punct(next, '<')) top.saw_keyword = true;
            if (!top.block) break;
            if (p.t->is_punct(';')) {
                top.saw_keyword = false;
                if (next) newlines_ = frames_.size() == 1 ? 2 : 1;
            } else if (p.t->is_punct(',') && top.arms) {
                top.saw_keyword = false;
                if (next && !close(next)) newlines_ = 1;
            } else if (p.t->is_punct('>') && i > 0 && joint_punct(at(i - 1), '=')) {
                top.saw_keyword = false; // after `=>`
            }
            break;
        }
        pound_began_line_ = punct(&p, '#') && line_start;
    }
};

// ---------------------------------------------------------------------------------------------
// Diagnostics.

class Lines {
  public:
    explicit Lines(StrView src) : src_(src) {
        // Line 1 starts after a byte order mark, as the lexer counts it.
        std::size_t start = src.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
        starts_.push_back(start);
        for (std::size_t i = start; i < src.size(); ++i)
            if (src[i] == '\n') starts_.push_back(i + 1);
    }
    // The text of 1-based line n without its line end; empty past the end.
    StrView line(std::uint32_t n) const {
        if (n == 0 || n > starts_.size()) return {};
        std::size_t b = starts_[n - 1];
        std::size_t e = n < starts_.size() ? starts_[n] - 1 : src_.size();
        StrView s = src_.substr(b, e - b);
        if (!s.empty() && s.back() == '\r') s.remove_suffix(1);
        return s;
    }

  private:
    StrView src_;
    Vec<std::size_t> starts_;
};

// "path:line:col: error: message", then the source line and carets under start..end (to the end
// of the line when the range goes on to later lines).
void diagnostic(Str& out, StrView path, const Lines& lines, SourcePos start, SourcePos end, StrView message) {
    out.append(path);
    out += ':' + to_str(start.line) + ':' + to_str(start.column) + ": error: ";
    out.append(message);
    out += '\n';
    if (start.line == 0) return; // no place in the text
    StrView text = lines.line(start.line);
    Str num = to_str(start.line);
    Str gutter(num.size(), ' ');
    out += ' ' + gutter + " |\n";
    out += ' ' + num + " | ";
    out.append(text);
    out += '\n';
    out += ' ' + gutter + " | ";
    // Walk the line to the start column, keeping tabs so the carets line up.
    std::size_t col = 1, i = 0;
    while (i < text.size() && col < start.column) {
        out += text[i] == '\t' ? '\t' : ' ';
        ++i;
        while (i < text.size() && syntax::utf8_continuation(text[i])) ++i;
        ++col;
    }
    std::size_t width = 1;
    std::size_t line_chars = syntax::utf8_length(text);
    if (end.line == start.line && end.column > start.column) {
        width = end.column - start.column;
    } else if (end.line > start.line && line_chars >= start.column) {
        width = line_chars - start.column + 1;
    }
    out.append(width, '^');
    out += '\n';
}

// ---------------------------------------------------------------------------------------------
// The run over one file.

void chunk(Str& out, char kind, StrView bytes) {
    out += kind;
    out += to_str(bytes.size());
    out += ':';
    out.append(bytes);
}

// The first `::core::compile_error! { "message" }` at the top of the derive's output.
bool find_compile_error(const TokenStream& ts, Str& message, SpanId& start, SpanId& end) {
    for (std::size_t i = 0; i + 7 < ts.size(); ++i) {
        if (!(ts[i].is_punct(':') && ts[i + 1].is_punct(':') && ts[i + 2].is_ident("core") &&
              ts[i + 3].is_punct(':') && ts[i + 4].is_punct(':') && ts[i + 5].is_ident("compile_error") &&
              ts[i + 6].is_punct('!') && ts[i + 7].is_group(Delim::Brace)))
            continue;
        const TokenStream& body = ts[i + 7].stream;
        if (body.size() != 1 || !body[0].is_literal()) continue;
        auto lit = syntax::parse_str_lit(body[0].text);
        message = lit ? lit->value : body[0].text;
        start = ts[i].span;
        end = ts[i + 7].span;
        return true;
    }
    return false;
}

int run(StrView path, StrView src, const Options& options, Str& out) {
    SourceMap map;
    Lines lines(src);
    auto lexed = syntax::lex(src, map);
    if (!lexed) {
        const syntax::Error& e = lexed.error();
        diagnostic(out, path, lines, map.start(e.start), map.end(e.end), e.message);
        return 2;
    }
    const TokenStream& tokens = *lexed;
    const Vec<syntax::FoundItem> items = syntax::find_items(tokens, syntax::FindItems{});

    int status = 0;
    bool first = true;
    for (const syntax::FoundItem& item : items) {
        Str head = first ? "" : "\n";
        first = false;
        head += "// ---- " + item.name + " (" + Str(path) + ":" + to_str(map.start(item.ident->span).line) +
                ") ----\n";
        chunk(out, 'T', head);

        TokenStream generated = derive_error(item.tokens, options);
        Str message;
        SpanId start, end;
        if (find_compile_error(generated, message, start, end)) {
            // The call site is the derive's path in the attribute, as the compiler reports it.
            if (start == syntax::call_site) {
                start = item.derive_first->span;
                end = item.derive_last->span;
            }
            if (end == syntax::call_site) end = start;
            Str text;
            diagnostic(text, path, lines, map.start(start), map.end(end), message);
            chunk(out, 'T', text);
            status = 1;
            continue;
        }
        chunk(out, 'C', Layout(generated).run());
    }
    return status;
}

} // namespace

} // namespace culprix::tool

extern "C" {

// Expands every derived item of `src` (`len` bytes; `path` names it in messages). Flag bit 0 of
// `flags`: generate `provide` methods (the compiler accepts the error member-access feature);
// bit 1: name the error trait in core (the compiler has `core::error::Error`).
// Returns the exit status (0: all expanded, 1: a derive error, 2: no lexable text or an internal
// failure) and the output in *out (see the top of this file), to be freed with
// culprix_expand_free; *out is null only when no memory was left for it.
CULPRIX_EXPORT int culprix_expand_source(const char* path, const char* src, std::size_t len, unsigned flags,
                                         char** out, std::size_t* out_len) noexcept {
    *out = nullptr;
    *out_len = 0;
    int status = 2;
    culprix::Str text;
    try {
        culprix::Options options;
        options.provide = (flags & 1U) != 0;
        options.core_error = (flags & 2U) != 0;
        status = culprix::tool::run(path ? path : "<input>", culprix::StrView(src ? src : "", src ? len : 0),
                                    options, text);
    } catch (const std::bad_alloc&) {
        status = 2;
        text = "culprix-expand: out of memory\n";
    } catch (...) {
        status = 2;
        text = "culprix-expand: internal error\n";
    }
    char* buf = static_cast<char*>(std::malloc(text.size() ? text.size() : 1));
    if (buf == nullptr) return 2;
    std::memcpy(buf, text.data(), text.size());
    *out = buf;
    *out_len = text.size();
    return status;
}

CULPRIX_EXPORT void culprix_expand_free(char* out) noexcept { std::free(out); }

} // extern "C"
