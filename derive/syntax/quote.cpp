// The quote builder (quote.hpp): templates read once per thread into ops, and written out.

#include "quote.hpp"

#include "check.hpp"
#include "words.hpp"

namespace culprix::syntax {

namespace {

// Punctuation a template spells: `$` splices and `'` starts a lifetime.
bool is_template_punct(char c) { return c != '$' && is_operator_char(c); }

// A template read once: its tokens in order, a group as an Open op, its contents and a Close op.
struct TemplateOp {
    enum class Kind : std::uint8_t { Ident, Literal, Punct, Open, Close, Splice };
    Kind kind = Kind::Ident;
    char ch = 0;                      // Punct
    Spacing spacing = Spacing::Alone; // Punct
    Delim delim = Delim::None;        // Open
    bool last_use = false;            // Splice: no later $n names the same argument
    std::uint8_t arg = 0;             // Splice: n
    std::uint32_t begin = 0;          // Ident, Literal: the text's offset in the template
    std::uint32_t size = 0;           // Ident, Literal: the text's length
    // Open (and the template as a whole): the tokens spelled out directly inside, and a bit per
    // argument spliced directly inside; together they size the stream before it is filled.
    std::uint32_t own = 0;
    std::uint16_t spliced = 0;
};

struct ParsedTemplate {
    Str text; // the template itself, which the ops' texts point into
    Vec<TemplateOp> ops;
    std::uint32_t own = 0;
    std::uint16_t spliced = 0;
    bool valid = false;
};

// Template text to ops, reading exactly as the template syntax above describes.
class TemplateParser {
  public:
    explicit TemplateParser(ParsedTemplate& p) : p_(p), t_(p.text) {}

    void parse() {
        read(0, p_.own, p_.spliced);
        // Splices are visited from the end so that the first one seen for an argument is its last.
        std::uint16_t seen = 0;
        for (std::size_t k = p_.ops.size(); k-- > 0;) {
            TemplateOp& op = p_.ops[k];
            if (op.kind != TemplateOp::Kind::Splice) continue;
            const auto bit = static_cast<std::uint16_t>(1u << op.arg);
            op.last_use = (seen & bit) == 0;
            seen |= bit;
        }
    }

  private:
    ParsedTemplate& p_;
    StrView t_;
    std::size_t i_ = 0;

    TemplateOp& push(TemplateOp::Kind kind) {
        TemplateOp& op = p_.ops.emplace_back();
        op.kind = kind;
        return op;
    }
    void word(TemplateOp::Kind kind, std::size_t begin, std::uint32_t& own) {
        TemplateOp& op = push(kind);
        op.begin = static_cast<std::uint32_t>(begin);
        op.size = static_cast<std::uint32_t>(i_ - begin);
        ++own;
    }

    // Reads ops until the closing delimiter `close` (or the end for 0), counting what it reads
    // directly in `own` and `spliced`.
    void read(char close, std::uint32_t& own, std::uint16_t& spliced) {
        for (;;) {
            if (i_ == t_.size()) {
                CX_CHECK(close == 0, "quote template: a group left open");
                return;
            }
            char c = t_[i_];
            if (c == ' ' || c == '\n' || c == '\t') {
                ++i_;
                continue;
            }
            if (c == close) {
                ++i_;
                return;
            }
            CX_CHECK(c != ')' && c != ']' && c != '}', "quote template: a delimiter closes no open group");
            if (c == '(' || c == '[' || c == '{') {
                ++i_;
                const std::size_t open = p_.ops.size();
                push(TemplateOp::Kind::Open).delim = c == '('   ? Delim::Paren
                                                     : c == '[' ? Delim::Bracket
                                                                : Delim::Brace;
                std::uint32_t inner_own = 0;
                std::uint16_t inner_spliced = 0;
                read(c == '(' ? ')' : c == '[' ? ']' : '}', inner_own, inner_spliced);
                p_.ops[open].own = inner_own;
                p_.ops[open].spliced = inner_spliced;
                push(TemplateOp::Kind::Close);
                ++own;
                continue;
            }
            if (c == '$') {
                ++i_;
                CX_CHECK(i_ < t_.size() && is_digit(static_cast<unsigned char>(t_[i_])),
                         "quote template: `$` before a non-digit");
                const auto n = static_cast<unsigned char>(t_[i_++] - '0');
                push(TemplateOp::Kind::Splice).arg = n;
                spliced = static_cast<std::uint16_t>(spliced | 1u << n);
                continue;
            }
            if (c == '\'') {
                ++i_;
                TemplateOp& tick = push(TemplateOp::Kind::Punct);
                tick.ch = '\'';
                tick.spacing = Spacing::Joint;
                ++own;
                std::size_t s = i_;
                while (i_ < t_.size() && is_ident_continue_byte(t_[i_])) ++i_;
                CX_CHECK(i_ > s, "quote template: a lifetime without a name");
                word(TemplateOp::Kind::Ident, s, own);
                continue;
            }
            if (is_template_punct(c)) {
                while (i_ < t_.size() && is_template_punct(t_[i_])) {
                    bool last = i_ + 1 >= t_.size() || !is_template_punct(t_[i_ + 1]);
                    TemplateOp& op = push(TemplateOp::Kind::Punct);
                    op.ch = t_[i_];
                    op.spacing = last ? Spacing::Alone : Spacing::Joint;
                    ++own;
                    ++i_;
                }
                continue;
            }
            std::size_t s = i_;
            while (i_ < t_.size() && is_ident_continue_byte(t_[i_])) ++i_;
            CX_CHECK(i_ > s, "quote template: a character templates do not spell");
            word(t_[s] >= '0' && t_[s] <= '9' ? TemplateOp::Kind::Literal : TemplateOp::Kind::Ident, s, own);
        }
    }
};

// The parsed templates of one thread, found by the template's address and size with linear
// probing; a slot holds a copy of its template's text, compared in full before it is used. The
// table holds far more slots than the derive has templates, so each is read once per thread; were
// it ever full, the template's first slot is read again.
class TemplateCache {
  public:
    const ParsedTemplate& get(StrView tmpl) {
        const auto address = reinterpret_cast<std::uintptr_t>(tmpl.data());
        const std::size_t home = (address ^ address >> 9 ^ tmpl.size()) % kSlots;
        for (std::size_t probe = 0; probe < kSlots; ++probe) {
            ParsedTemplate& slot = slots_[(home + probe) % kSlots];
            if (!slot.valid) return parse_into(slot, tmpl);
            if (slot.text == tmpl) return slot;
        }
        return parse_into(slots_[home], tmpl);
    }

  private:
    static constexpr std::size_t kSlots = 1024;
    ParsedTemplate slots_[kSlots];

    static const ParsedTemplate& parse_into(ParsedTemplate& slot, StrView tmpl) {
        slot.valid = false; // until parsed in full
        slot.text.assign(tmpl);
        slot.ops.clear();
        slot.own = 0;
        slot.spliced = 0;
        TemplateParser(slot).parse();
        slot.valid = true;
        return slot;
    }
};

// Appends a parsed template's tokens to a stream.
class TemplateWriter {
  public:
    TemplateWriter(const ParsedTemplate& p, SpanId span, std::initializer_list<Splice> args)
        : p_(p), span_(span), args_(args.begin()), nargs_(args.size()) {}

    void write(TokenStream& out) {
        make_room(out, p_.own, p_.spliced);
        write_until_close(out);
    }

  private:
    const ParsedTemplate& p_;
    SpanId span_;
    const Splice* args_;
    std::size_t nargs_;
    std::size_t i_ = 0;

    // Grows `out` for what one level of the template adds, geometrically, since a stream
    // is often filled by many calls. A stream to move from is left out: spliced into an empty
    // stream, it hands over its whole buffer.
    void make_room(TokenStream& out, std::uint32_t own, std::uint16_t spliced) const {
        std::size_t need = out.size() + own;
        for (std::size_t n = 0; n < nargs_ && spliced != 0; ++n, spliced >>= 1)
            if ((spliced & 1) != 0 && args_[n].movable() == nullptr) need += args_[n].stream().size();
        if (need <= out.capacity()) return;
        const std::size_t doubled = 2 * out.capacity();
        out.reserve(need > doubled ? need : doubled);
    }

    void write_until_close(TokenStream& out) {
        const Str& text = p_.text;
        // Raw pointers: at -O0 each vector access would be a call.
        const TemplateOp* const ops = p_.ops.data();
        const std::size_t nops = p_.ops.size();
        while (i_ < nops) {
            const TemplateOp& op = ops[i_++];
            switch (op.kind) {
            case TemplateOp::Kind::Close: return;
            case TemplateOp::Kind::Splice: {
                CX_CHECK(op.arg < nargs_, "quote template: `$n` without an argument");
                const Splice& a = args_[op.arg];
                if (op.last_use && a.movable() != nullptr) {
                    extend(out, std::move(*a.movable()));
                } else {
                    extend(out, a.stream());
                }
                break;
            }
            case TemplateOp::Kind::Open: {
                TokenTree& g = out.emplace_back();
                g.kind = TokenKind::Group;
                g.delim = op.delim;
                g.span = g.open = g.close = span_;
                make_room(g.stream, op.own, op.spliced);
                write_until_close(g.stream);
                break;
            }
            case TemplateOp::Kind::Punct: {
                TokenTree& t = out.emplace_back();
                t.kind = TokenKind::Punct;
                t.ch = op.ch;
                t.spacing = op.spacing;
                t.span = span_;
                break;
            }
            case TemplateOp::Kind::Ident:
            case TemplateOp::Kind::Literal: {
                TokenTree& t = out.emplace_back();
                t.kind = op.kind == TemplateOp::Kind::Ident ? TokenKind::Ident : TokenKind::Literal;
                t.text.assign(text.data() + op.begin, op.size);
                t.span = span_;
                break;
            }
            }
        }
    }
};

} // namespace

Quote& Quote::operator()(StrView tmpl, std::initializer_list<Splice> args) {
    static thread_local TemplateCache cache;
    TemplateWriter(cache.get(tmpl), span_, args).write(*out_);
    return *this;
}

Quote& Quote::ident(StrView text) { return ident(text, span_); }
Quote& Quote::ident(StrView text, SpanId span) {
    out_->push_back(make_ident(text, span));
    return *this;
}
Quote& Quote::punct(char c, Spacing spacing) {
    out_->push_back(make_punct(c, spacing, span_));
    return *this;
}
Quote& Quote::tokens(const TokenStream& ts) {
    extend(*out_, ts);
    return *this;
}
Quote& Quote::token(const TokenTree& tt) {
    out_->push_back(tt);
    return *this;
}
Quote& Quote::token(TokenTree&& tt) {
    out_->push_back(std::move(tt));
    return *this;
}

} // namespace culprix::syntax
