// The quote builder (quote.hpp): templates read once per thread into ops, and written out.

#include "quote.hpp"

#include "check.hpp"
#include "words.hpp"

namespace culprix::syntax {

namespace {

// Punctuation a template spells: `$` splices and `'` starts a lifetime.
bool is_template_punct(char c) { return c != '$' && is_operator_char(c); }

// A template read once: its tokens in order, a group as an Open op, its contents and a Close op.
// The identifiers, literals and punctuation are built once, with the call site's span, and a run
// of them written as one copy rather than built field by field on every call: the templates are
// most of what an expansion writes.
struct TemplateOp {
    enum class Kind : std::uint8_t { Run, Open, Close, Splice };
    Kind kind = Kind::Run;
    Delim delim = Delim::None; // Open
    bool last_use = false;     // Splice: no later $n names the same argument
    bool bytes = false;        // Run: its tokens own nothing, so a copy of their bytes is a copy
    std::uint8_t arg = 0;      // Splice: n
    std::uint32_t begin = 0;   // Run: its first token in the template's tokens
    std::uint32_t size = 0;    // Run: how many
    // Open (and the template as a whole): the tokens spelled out directly inside, and a bit per
    // argument spliced directly inside; together they size the stream before it is filled.
    std::uint32_t own = 0;
    std::uint16_t spliced = 0;
};

struct ParsedTemplate {
    Str text; // the template itself
    Vec<TemplateOp> ops;
    TokenStream leaves; // the tokens the runs copy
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
        std::uint8_t next = 0; // the number the next argument spliced for the first time has
        std::uint16_t first_seen = 0;
        for (const TemplateOp& op : p_.ops) {
            if (op.kind != TemplateOp::Kind::Splice || (first_seen & 1u << op.arg) != 0) continue;
            CX_CHECK(op.arg == next, "quote template: splices numbered out of the order they first appear");
            first_seen = static_cast<std::uint16_t>(first_seen | 1u << op.arg);
            ++next;
        }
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
    // One token spelled out: joins the run before it when both own nothing.
    void leaf(TokenTree&& t, std::uint32_t& own) {
        const bool bytes = !t.text.on_heap();
        const auto at = static_cast<std::uint32_t>(p_.leaves.size());
        p_.leaves.push_back(std::move(t));
        ++own;
        if (!p_.ops.empty()) {
            TemplateOp& last = p_.ops.back();
            if (last.kind == TemplateOp::Kind::Run && last.bytes == bytes && last.begin + last.size == at) {
                ++last.size;
                return;
            }
        }
        TemplateOp& run = push(TemplateOp::Kind::Run);
        run.bytes = bytes;
        run.begin = at;
        run.size = 1;
    }
    void word(TokenKind kind, std::size_t begin, std::uint32_t& own) {
        leaf(kind == TokenKind::Ident ? make_ident(t_.substr(begin, i_ - begin))
                                      : make_literal(t_.substr(begin, i_ - begin)),
             own);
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
                leaf(make_punct('\'', Spacing::Joint), own);
                std::size_t s = i_;
                while (i_ < t_.size() && is_ident_continue_byte(t_[i_])) ++i_;
                CX_CHECK(i_ > s, "quote template: a lifetime without a name");
                word(TokenKind::Ident, s, own);
                continue;
            }
            if (is_template_punct(c)) {
                while (i_ < t_.size() && is_template_punct(t_[i_])) {
                    bool last = i_ + 1 >= t_.size() || !is_template_punct(t_[i_ + 1]);
                    leaf(make_punct(t_[i_], last ? Spacing::Alone : Spacing::Joint), own);
                    ++i_;
                }
                continue;
            }
            std::size_t s = i_;
            while (i_ < t_.size() && is_ident_continue_byte(t_[i_])) ++i_;
            CX_CHECK(i_ > s, "quote template: a character templates do not spell");
            word(t_[s] >= '0' && t_[s] <= '9' ? TokenKind::Literal : TokenKind::Ident, s, own);
        }
    }
};

// The parsed templates of one thread, found by the template's address and size with linear
// probing; a slot holds a copy of its template's text, compared in full before it is used. The
// table holds far more slots than the derive has templates, so each is read once per thread; were
// it ever full, the template's first slot is read again.
class TemplateCache {
  public:
    TemplateCache() = default;
    TemplateCache(const TemplateCache&) = delete;
    TemplateCache& operator=(const TemplateCache&) = delete;
    ~TemplateCache() {
        for (ParsedTemplate* slot : slots_) delete slot;
    }

    const ParsedTemplate& get(StrView tmpl) {
        const auto address = reinterpret_cast<std::uintptr_t>(tmpl.data());
        const std::size_t home = (address ^ address >> 9 ^ tmpl.size()) % kSlots;
        for (std::size_t probe = 0; probe < kSlots; ++probe) {
            ParsedTemplate*& slot = slots_[(home + probe) % kSlots];
            if (slot == nullptr) slot = new ParsedTemplate;
            if (!slot->valid) return parse_into(*slot, tmpl);
            const Str& text = slot->text;
            if (text.size() == tmpl.size() && std::memcmp(text.data(), tmpl.data(), tmpl.size()) == 0)
                return *slot;
        }
        return parse_into(*slots_[home], tmpl);
    }

  private:
    static constexpr std::size_t kSlots = 1024;
    // Pointers, so that the table a thread keeps is small: it lives in thread-local storage,
    // which a thread started with a stack of its own carries at the top of that stack.
    ParsedTemplate* slots_[kSlots]{};

    static const ParsedTemplate& parse_into(ParsedTemplate& slot, StrView tmpl) {
        slot.valid = false; // until parsed in full
        slot.text.assign(tmpl);
        slot.ops.clear();
        slot.leaves.clear();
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
    // is often filled by many calls. A level that is one splice alone leaves a stream to move
    // from out: spliced into an empty stream, it hands over its whole buffer. Anywhere else it
    // is counted, since a buffer taken over would have to grow again for what follows it.
    void make_room(TokenStream& out, std::uint32_t own, std::uint16_t spliced) const {
        std::size_t need = out.size() + own;
        const bool alone = own == 0 && (spliced & (spliced - 1)) == 0;
        // Only the arguments this level splices (a bit each), lowest first.
        for (unsigned rest = spliced; rest != 0; rest &= rest - 1) {
#if defined(__GNUC__) || defined(__clang__)
            const unsigned arg = static_cast<unsigned>(__builtin_ctz(rest));
#else
            unsigned arg = 0;
            while ((rest >> arg & 1) == 0) ++arg;
#endif
            if (arg >= nargs_) break;
            const Splice& a = args_[arg];
            if (!alone || a.movable() == nullptr) need += a.size();
        }
        if (need <= out.capacity()) return;
        const std::size_t doubled = 2 * out.capacity();
        out.reserve(need > doubled ? need : doubled);
    }

    void write_until_close(TokenStream& out) {
        // Raw pointers: a vector access is a call where nothing is inlined.
        const TokenTree* const leaves = p_.leaves.data();
        const TemplateOp* const ops = p_.ops.data();
        const std::size_t nops = p_.ops.size();
        while (i_ < nops) {
            const TemplateOp& op = ops[i_++];
            switch (op.kind) {
            case TemplateOp::Kind::Close: return;
            case TemplateOp::Kind::Splice: {
                CX_CHECK(op.arg < nargs_, "quote template: `$n` without an argument");
                const Splice& a = args_[op.arg];
                if (const TokenTree* const tree = a.tree()) {
                    extend(out, tree, tree + 1);
                } else if (op.last_use && a.movable() != nullptr) {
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
                // A group that splices nothing directly needs no look at the arguments.
                if (op.spliced == 0) {
                    g.stream.reserve(op.own);
                } else {
                    make_room(g.stream, op.own, op.spliced);
                }
                write_until_close(g.stream);
                break;
            }
            case TemplateOp::Kind::Run: {
                const std::size_t at = out.size();
                const TokenTree* const first = leaves + op.begin;
                if (op.bytes) {
                    out.append_bytes(first, first + op.size);
                } else {
                    extend(out, first, first + op.size);
                }
                if (span_.id != call_site.id) {
                    TokenTree* const end = out.end();
                    for (TokenTree* t = out.begin() + at; t != end; ++t) t->span = span_;
                }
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

Quote& Quote::ident(StrView text) {
    out_->push_back(make_ident(text, span_));
    return *this;
}

} // namespace culprix::syntax
