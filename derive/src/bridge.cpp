// The C++ half of the bridge: decode the input buffer (format documented in bridge.rs), run the
// derive, encode the output. Nothing escapes: every exception becomes a compile error.

#include "bridge.hpp"
#include "bridge_format.hpp"

#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>

#include "../syntax/check.hpp"
#include "../syntax/parse.hpp"
#include "../syntax/words.hpp"
#include "expand/expand.hpp"

namespace culprix {

using syntax::Delim;
using syntax::Spacing;
using syntax::TokenKind;

namespace {

using bridge::load_u32;
using bridge::store_u32;
using bridge::Tag;

class Reader {
  public:
    Reader(const std::uint8_t* data, std::size_t len, std::uint32_t span_count)
        : p_(data), end_(data + len), span_count_(span_count) {}

    bool done() const { return p_ == end_; }
    bool u8(std::uint8_t& v) {
        if (p_ == end_) return false;
        v = *p_++;
        return true;
    }
    bool u32(std::uint32_t& v) {
        if (end_ - p_ < 4) return false;
        v = load_u32(p_);
        p_ += bridge::kU32;
        return true;
    }
    // An input token's span: an id of the table, not the call site's, which heads the table but
    // is no token's (the Rust side gives every token an id of its own).
    bool span(SpanId& s) {
        std::uint32_t id = 0;
        if (!u32(id) || id == bridge::kCallSiteSpan || id >= span_count_) return false;
        s = SpanId{id};
        return true;
    }
    bool text(Str& s) {
        std::uint32_t len = 0;
        if (!u32(len) || static_cast<std::size_t>(end_ - p_) < len) return false;
        s.assign(reinterpret_cast<const char*>(p_), len);
        p_ += len;
        return true;
    }
    std::size_t remaining() const { return static_cast<std::size_t>(end_ - p_); }

  private:
    const std::uint8_t* p_;
    const std::uint8_t* end_;
    std::uint32_t span_count_;
};

// The checks of the records' contents, out of the recursive decoder's frame.
// An identifier as the compiler writes one: `$crate` comes from macro_rules expansions.
[[gnu::noinline]] bool ident_text(const Str& s) {
    return (syntax::is_valid_ident(s) || s == "$crate") && syntax::utf8_valid(s);
}
[[gnu::noinline]] bool literal_text(const Str& s) { return !s.empty() && syntax::utf8_valid(s); }
[[gnu::noinline]] bool punct_byte(std::uint8_t c) { return syntax::is_punct_char(static_cast<char>(c)); }

// Decodes `count` trees into `out`. Returns false on a malformed buffer; sets `too_deep` (with
// the span of the group where the limit was reached) on nesting past the limit.
bool decode_stream(Reader& r, TokenStream& out, std::uint32_t depth, SpanId& deep_at, bool& too_deep) {
    std::uint32_t count = 0;
    if (!r.u32(count)) return false;
    // Each tree takes at least kMinInputTree bytes: a larger count is malformed.
    if (count > r.remaining() / bridge::kMinInputTree + 1) return false;
    // Nested groups all claim the same remaining bytes: reserve little, let the vector grow.
    out.reserve(count < 16 ? count : 16);
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint8_t tag = 0;
        if (!r.u8(tag)) return false;
        // Built in place: on a malformed buffer the caller drops the whole stream.
        TokenTree& t = out.emplace_back();
        switch (static_cast<Tag>(tag)) {
        case Tag::Ident:
            t.kind = TokenKind::Ident;
            if (!r.span(t.span) || !r.text(t.text) || !ident_text(t.text)) return false;
            break;
        case Tag::Punct: {
            t.kind = TokenKind::Punct;
            std::uint8_t ch = 0, joint = 0;
            if (!r.span(t.span) || !r.u8(ch) || !r.u8(joint) || !punct_byte(ch)) return false;
            t.ch = static_cast<char>(ch);
            t.spacing = joint != 0 ? Spacing::Joint : Spacing::Alone;
            break;
        }
        case Tag::Literal:
            t.kind = TokenKind::Literal;
            if (!r.span(t.span) || !r.text(t.text) || !literal_text(t.text)) return false;
            break;
        case Tag::Group: {
            t.kind = TokenKind::Group;
            std::uint8_t d = 0;
            if (!r.u8(d) || d >= bridge::kDelimCount) return false;
            t.delim = static_cast<Delim>(d);
            if (!r.span(t.span) || !r.span(t.open) || !r.span(t.close)) return false;
            if (depth >= syntax::kMaxNesting) {
                deep_at = t.open;
                too_deep = true;
                return false;
            }
            if (!decode_stream(r, t.stream, depth + 1, deep_at, too_deep)) return false;
            break;
        }
        default: return false;
        }
    }
    return true;
}

// Most output tokens are the templates' own, at the call site. Runs of them travel as source
// text: the Rust side parses all runs with one `TokenStream::from_str` (which gives every token the
// call site's span) and splices each where its record stands, instead of building every token on
// its own. A run is only what the text reproduces token for token: no `$crate` (no text makes
// it), no invisible group, no `/` (a joint one could start a comment), lifetimes only as `'` joint
// to a plain identifier, no negative literal (it would lex as two tokens).
// A run costs the Rust side a stream of its own, spliced between the records around it (about
// 5 K instructions inside the compiler, measured); shorter runs cost more as text than as tokens
// (the whole expansion of a four-variant enum measured at 2, 4, 7 and 10: 7 was the cheapest).
constexpr std::size_t kMinRunTokens = 7;

// Whether a token other than a group lexes back to itself from its text; `next` is the tree after
// it in its stream (or null). A group is textual when its delimiters are visible, it stands at
// the call site and every tree inside it is textual (Encoder::analyse).
// (Identifiers are compared by their first bytes: `$` starts only `$crate`.)
bool leaf_textual(const TokenTree& t, const TokenTree* next) {
    if (t.span.id != bridge::kCallSiteSpan) return false;
    switch (t.kind) {
    case TokenKind::Ident: return t.text.empty() || t.text.data()[0] != '$';
    case TokenKind::Literal: return !t.text.empty() && t.text.data()[0] != '-';
    case TokenKind::Punct:
        if (t.ch == '/') return false;
        if (t.ch == '\'') {
            if (!t.joint() || next == nullptr || !next->is_ident() || next->span.id != bridge::kCallSiteSpan)
                return false;
            const char* name = next->text.data();
            const std::size_t n = next->text.size();
            return n != 0 && name[0] != '$' && !(n >= 2 && name[0] == 'r' && name[1] == '#');
        }
        return true;
    case TokenKind::Group: break;
    }
    return false;
}

// The text of a run, with a space between two trees only where they would lex otherwise without
// it: never after a group, always after a literal; punctuation touches the punctuation after it
// only when joint (and `'` the lifetime's name), and touches identifiers and groups; an
// identifier touches groups and punctuation other than `#` and `'`, which after it would make a
// raw or reserved prefix. The compiler lexes a space in about 40 instructions (measured). Runs
// hold only call-site groups, never deep. Measured first, then written through a pointer: at -O0
// appending a byte at a time would be calls. Inlined: the two walks over a run's text ask it of
// every tree (as a call it cost about 3 K instructions a derive at -O0, measured), and they
// recurse only into the runs' groups, which are the templates' own and shallow.
CX_INLINE bool touches_next(const TokenTree* p) {
    const TokenTree* next = p + 1;
    switch (p->kind) {
    case TokenKind::Group: return true;
    case TokenKind::Literal: return false;
    case TokenKind::Punct:
        if (next->is_punct()) return p->joint();
        return p->ch == '\'' || next->is_ident() || next->is_group();
    case TokenKind::Ident:
        return next->is_group() || (next->is_punct() && next->ch != '#' && next->ch != '\'');
    }
    return false;
}

// At most the bytes of a leaf's text in a run, with the space after it.
std::size_t text_bound(const TokenTree& t) { return (t.kind == TokenKind::Punct ? 1 : t.text.size()) + 1; }

char* write_run_text(const TokenTree* begin, const TokenTree* end, char* out) {
    for (const TokenTree* p = begin; p != end; ++p) {
        switch (p->kind) {
        case TokenKind::Ident:
        case TokenKind::Literal:
            std::memcpy(out, p->text.data(), p->text.size());
            out += p->text.size();
            break;
        case TokenKind::Punct: *out++ = p->ch; break;
        case TokenKind::Group: {
            static constexpr char open[] = "({[";
            static constexpr char close[] = ")}]";
            const auto d = static_cast<std::size_t>(p->delim);
            *out++ = open[d];
            out = write_run_text(p->stream.data(), p->stream.data() + p->stream.size(), out);
            *out++ = close[d];
            break;
        }
        }
        if (p + 1 != end && !touches_next(p)) *out++ = ' ';
    }
    return out;
}

// Appends the run's text in parentheses, the way the Rust side splits the runs apart; `bound` is
// at least its length (plan adds up text_bound), so the text is written in one walk: measuring it
// exactly first cost a second walk.
void run_text(const TokenTree* begin, const TokenTree* end, std::size_t bound, Str& out) {
    const std::size_t at = out.size();
    out.resize(at + 2 + bound);
    char* const start = out.data();
    char* p = start + at;
    *p++ = '(';
    p = write_run_text(begin, end, p);
    *p++ = ')';
    out.resize(static_cast<std::size_t>(p - start));
}

// Writes into a buffer of the size Plan worked out.
class Writer {
  public:
    explicit Writer(char* p) : p_(p) {}
    void u8(std::uint8_t v) { *p_++ = static_cast<char>(v); }
    void tag(Tag t) { u8(static_cast<std::uint8_t>(t)); }
    void u32(std::uint32_t v) {
        store_u32(p_, v);
        p_ += bridge::kU32;
    }
    void text(const Str& s) {
        u32(static_cast<std::uint32_t>(s.size()));
        bytes(s);
    }
    void bytes(const Str& s) {
        std::memcpy(p_, s.data(), s.size());
        p_ += s.size();
    }

  private:
    char* p_;
};

// The output in three passes over the tokens, each visiting every tree once at most:
// - analyse: for every group, in the order a walk meets them, whether it could travel as text,
//   how many tokens it holds, how many groups its subtree has and at most how long its text is;
// - plan: the runs of each stream that travels as records (the groups' answers make finding them
//   one step per tree), the runs' text, the buffer's size;
// - write: the records.
// Plan and write visit the streams in the same order (each stream, then its groups as they come),
// so write finds the runs plan stored, and numbers them as their texts were written.
class Encoder {
  public:
    Str encode(const TokenStream& ts) {
        std::uint32_t tokens = 0;
        std::size_t bytes = 0;
        analyse(ts, tokens, bytes);
        std::size_t size = bridge::kU32; // the text's length
        plan(ts, 0, size);
        Str buf(size + text_.size(), '\0');
        Writer w(buf.data());
        w.text(text_);
        write(w, ts);
        return buf;
    }

  private:
    struct GroupInfo {
        std::uint32_t tokens = 0; // its own and those inside it
        std::uint32_t groups = 0; // itself and the groups inside it
        std::size_t bytes = 0;    // at most its text's length in a run, with the space after it
        bool textual = false;
    };
    // [begin, end) of one stream's trees, and at most the length of their text.
    struct Run {
        std::uint32_t begin, end;
        std::size_t bytes;
    };
    // A stream that travels as records: its count of records and its runs in runs_.
    struct Slot {
        std::uint32_t records, first_run, runs;
    };

    // Returns whether every tree of `ts` is textual, adding its tokens to `tokens` and their
    // text_bound to `bytes`. The walk follows the nesting of the output, which the input bounds.
    bool analyse(const TokenStream& ts, std::uint32_t& tokens, std::size_t& bytes) {
        bool all = true;
        const TokenTree* const end = ts.data() + ts.size();
        for (const TokenTree* p = ts.data(); p != end; ++p) {
            if (p->kind != TokenKind::Group) {
                ++tokens;
                bytes += text_bound(*p);
                if (all) all = leaf_textual(*p, p + 1 != end ? p + 1 : nullptr);
                continue;
            }
            const auto at = static_cast<std::uint32_t>(groups_.size());
            groups_.emplace_back();
            std::uint32_t inner = 0;
            std::size_t inner_bytes = 0;
            const bool inner_textual = analyse(p->stream, inner, inner_bytes);
            GroupInfo& g = groups_[at];
            g.tokens = inner + 1;
            g.bytes = inner_bytes + 3;
            bytes += g.bytes;
            g.groups = static_cast<std::uint32_t>(groups_.size()) - at;
            g.textual = inner_textual && p->span == syntax::call_site && p->delim != Delim::None;
            tokens += g.tokens;
            all = all && g.textual;
        }
        return all;
    }

    // `group` is the number (in groups_) of the first group of `ts`, if it has one.
    void plan(const TokenStream& ts, std::uint32_t group, std::size_t& size) {
        const TokenTree* const trees = ts.data();
        const auto n = static_cast<std::uint32_t>(ts.size());
        const auto first_run = static_cast<std::uint32_t>(runs_.size());
        // Raw pointers: at -O0 each vector access would be a call.
        const GroupInfo* const groups = groups_.data();
        // The runs: maximal stretches of textual trees with enough tokens between them.
        std::uint32_t g = group;
        for (std::uint32_t i = 0; i < n;) {
            std::uint32_t j = i, tokens = 0;
            std::size_t bytes = 0;
            for (; j < n; ++j) {
                const TokenTree& t = trees[j];
                if (t.kind == TokenKind::Group) {
                    const GroupInfo& info = groups[g];
                    if (!info.textual) break;
                    tokens += info.tokens;
                    bytes += info.bytes;
                    g += info.groups;
                } else {
                    if (!leaf_textual(t, j + 1 < n ? &trees[j + 1] : nullptr)) break;
                    ++tokens;
                    bytes += text_bound(t);
                }
            }
            if (j == i) { // a tree that travels as a record
                if (trees[i].kind == TokenKind::Group) g += groups[g].groups;
                ++i;
                continue;
            }
            if (tokens >= kMinRunTokens) runs_.push_back(Run{i, j, bytes});
            i = j;
        }
        const auto nruns = static_cast<std::uint32_t>(runs_.size()) - first_run;
        // (Planning a group below pushes runs: `runs` is read again after it.)
        const Run* runs = runs_.data();
        std::uint32_t records = n;
        for (std::uint32_t r = first_run; r < first_run + nruns; ++r)
            records -= runs[r].end - runs[r].begin - 1;
        slots_.push_back(Slot{records, first_run, nruns});
        size += bridge::kStreamHead;
        // The records, in order; a group record's stream is planned where it stands.
        g = group;
        std::uint32_t r = first_run;
        for (std::uint32_t i = 0; i < n; ++i) {
            const TokenTree& t = trees[i];
            if (r < first_run + nruns && runs[r].begin == i) {
                run_text(trees + i, trees + runs[r].end, runs[r].bytes, text_);
                size += bridge::kRunRecord;
                for (; i + 1 < runs[r].end; ++i)
                    if (trees[i].kind == TokenKind::Group) g += groups[g].groups;
                if (trees[i].kind == TokenKind::Group) g += groups[g].groups;
                ++r;
                continue;
            }
            switch (t.kind) {
            case TokenKind::Ident:
            case TokenKind::Literal: size += bridge::kTextHead + t.text.size(); break;
            case TokenKind::Punct: size += bridge::kPunctRecord; break;
            case TokenKind::Group:
                size += bridge::kOutputGroupHead;
                plan(t.stream, g + 1, size);
                runs = runs_.data();
                g += groups[g].groups;
                break;
            }
        }
    }

    void write(Writer& w, const TokenStream& ts) {
        const Slot slot = slots_[next_slot_++];
        const TokenTree* const trees = ts.data();
        const auto n = static_cast<std::uint32_t>(ts.size());
        w.u32(slot.records);
        const Run* const runs = runs_.data();
        std::uint32_t r = slot.first_run;
        const std::uint32_t runs_end = slot.first_run + slot.runs;
        for (std::uint32_t i = 0; i < n; ++i) {
            if (r < runs_end && runs[r].begin == i) {
                w.tag(Tag::Run);
                w.u32(next_run_++);
                i = runs[r].end - 1;
                ++r;
                continue;
            }
            const TokenTree& t = trees[i];
            switch (t.kind) {
            case TokenKind::Ident:
            case TokenKind::Literal:
                w.tag(t.is_ident() ? Tag::Ident : Tag::Literal);
                w.u32(t.span.id);
                w.text(t.text);
                break;
            case TokenKind::Punct:
                w.tag(Tag::Punct);
                w.u32(t.span.id);
                w.u8(static_cast<std::uint8_t>(t.ch));
                w.u8(t.spacing == Spacing::Joint ? 1 : 0);
                break;
            case TokenKind::Group:
                w.tag(Tag::Group);
                w.u8(static_cast<std::uint8_t>(t.delim));
                w.u32(t.span.id);
                write(w, t.stream);
                break;
            }
        }
    }

    Vec<GroupInfo> groups_;
    Str text_;
    // Per stream that travels as records, in the order plan and write visit them.
    Vec<Slot> slots_;
    Vec<Run> runs_;
    std::size_t next_slot_ = 0;
    std::uint32_t next_run_ = 0;
};

TokenStream error_stream(const Error& e) {
    TokenStream out;
    error_to_tokens(e, out);
    return out;
}

std::uint8_t* copy_out(const Str& bytes, std::size_t* out_len) {
    auto* p = static_cast<std::uint8_t*>(std::malloc(bytes.size() ? bytes.size() : 1));
    if (p == nullptr) return nullptr;
    std::memcpy(p, bytes.data(), bytes.size());
    *out_len = bytes.size();
    return p;
}

} // namespace

Result<TokenStream> decode(const std::uint8_t* data, std::size_t len, std::uint32_t span_count) {
    Reader r(data, len, span_count);
    TokenStream ts;
    SpanId deep_at;
    bool too_deep = false;
    if (!decode_stream(r, ts, 0, deep_at, too_deep) || !r.done()) {
        if (too_deep) return Error::at(deep_at, syntax::kNestingMessage);
        return Error::at(syntax::call_site, "culprix: malformed input from the compiler bridge");
    }
    return ts;
}

Str encode(const TokenStream& ts) { return Encoder().encode(ts); }

Str run_bridge(const std::uint8_t* data, std::size_t len, std::uint32_t span_count, std::uint32_t flags) {
    Result<TokenStream> input = decode(data, len, span_count);
    if (!input) return encode(error_stream(input.error()));
    Options options;
    options.provide = (flags & bridge::kFlagProvide) != 0;
    options.core_error = (flags & bridge::kFlagCoreError) != 0;
    return encode(derive_error(*input, options));
}

} // namespace culprix

extern "C" CULPRIX_EXPORT int culprix_derive(const std::uint8_t* input, std::size_t input_len,
                                             std::uint32_t span_count, std::uint32_t flags,
                                             std::uint8_t** output, std::size_t* output_len) noexcept {
    using namespace culprix;
    *output = nullptr;
    *output_len = 0;
    const char* internal = "culprix: internal error in the derive";
    const char* broken = nullptr; // the check that failed
    try {
        Str bytes = run_bridge(input, input_len, span_count, flags);
        *output = copy_out(bytes, output_len);
        return *output != nullptr ? 0 : 1;
    } catch (const syntax::InternalError& e) {
        broken = e.what;
    } catch (const std::bad_alloc&) {
        internal = "culprix: out of memory while deriving Error";
    } catch (...) {
    }
    // Answer with a compile error; if even that cannot be built, the Rust side words one.
    try {
        Str message(internal);
        if (broken != nullptr) {
            message += ": ";
            message += broken;
        }
        Str bytes = encode(error_stream(Error::at(syntax::call_site, std::move(message))));
        *output = copy_out(bytes, output_len);
    } catch (...) {
        *output = nullptr;
    }
    return 1;
}

extern "C" CULPRIX_EXPORT void culprix_free(std::uint8_t* output) noexcept { std::free(output); }
