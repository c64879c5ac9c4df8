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

// The encoder writes a token's kind as its record's tag.
static_assert(static_cast<int>(Tag::Ident) == static_cast<int>(TokenKind::Ident) &&
                  static_cast<int>(Tag::Punct) == static_cast<int>(TokenKind::Punct) &&
                  static_cast<int>(Tag::Literal) == static_cast<int>(TokenKind::Literal) &&
                  static_cast<int>(Tag::Group) == static_cast<int>(TokenKind::Group),
              "record tags follow the token kinds");

// Where the input is read, where it ends, and the size of its span table.
struct Reader {
    const std::uint8_t* p;
    const std::uint8_t* end;
    std::uint32_t span_count;
};

// An input token's span: an id of the table, not the call site's, which heads the table but is no
// token's (the Rust side gives every token an id of its own).
CX_INLINE bool input_span(std::uint32_t id, std::uint32_t span_count) {
    return id != bridge::kCallSiteSpan && id < span_count;
}

// The bytes of identifiers, by class, from words.hpp's byte tests: kIdentByte continues one,
// kIdentStart starts one too, kNotAscii marks the bytes of other characters (the text then takes
// the UTF-8 check).
constexpr unsigned char kIdentByte = 1, kIdentStart = 2, kNotAscii = 4;
struct IdentBytes {
    unsigned char of[256];
};
constexpr IdentBytes make_ident_bytes() {
    IdentBytes t{};
    for (int b = 0; b < 256; ++b) {
        const auto c = static_cast<char>(b);
        if (syntax::is_ident_start_byte(c)) {
            t.of[b] = static_cast<unsigned char>(kIdentByte | kIdentStart | (b >= 0x80 ? kNotAscii : 0));
        } else if (syntax::is_ident_continue_byte(c)) {
            t.of[b] = kIdentByte;
        }
    }
    return t;
}
constexpr IdentBytes kIdentBytes = make_ident_bytes();

// An identifier as the compiler writes one: `$crate` comes from macro_rules expansions.
// The Rust side takes every identifier from the compiler, so nearly all are plain ASCII words,
// told in one pass over the bytes, a lookup each; a raw one takes the full checks, one with other
// characters the UTF-8 check too.
bool ident_text(const Str& s) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const std::size_t n = s.size();
    if (n == 0) return false;
    if (p[0] == '$') return n == 6 && std::memcmp(p, "$crate", 6) == 0;
    if (n >= 2 && p[0] == 'r' && p[1] == '#') return syntax::is_valid_ident(s) && syntax::utf8_valid(s);
    const unsigned char* const end = p + n;
    unsigned char seen = kIdentBytes.of[*p];
    if ((seen & kIdentStart) == 0) return false;
    for (++p; p != end; ++p) {
        const unsigned char c = kIdentBytes.of[*p];
        if (c == 0) return false;
        seen |= c;
    }
    return (seen & kNotAscii) == 0 || syntax::utf8_valid(s);
}

// A tree's record after its tag, all but a group's stream, into `t`; false when malformed.
// Out of the recursive decoder's frame, which keeps only what each level needs.
bool read_tree(Reader& r, std::uint8_t tag, TokenTree& t) {
    const std::uint8_t* p = r.p;
    const auto left = static_cast<std::size_t>(r.end - p);
    std::uint32_t span = 0;
    switch (static_cast<Tag>(tag)) {
    case Tag::Ident:
    case Tag::Literal: {
        if (left < 2 * bridge::kU32) return false;
        span = load_u32(p);
        const std::uint32_t len = load_u32(p + bridge::kU32);
        p += 2 * bridge::kU32;
        if (len > left - 2 * bridge::kU32) return false;
        t.text.assign(reinterpret_cast<const char*>(p), len);
        p += len;
        if (tag == static_cast<std::uint8_t>(Tag::Ident)) {
            t.kind = TokenKind::Ident;
            if (!ident_text(t.text)) return false;
        } else {
            t.kind = TokenKind::Literal;
            if (len == 0 || !syntax::utf8_valid(t.text)) return false;
        }
        break;
    }
    case Tag::Punct:
        if (left < bridge::kPunctRecord - 1) return false;
        span = load_u32(p);
        t.kind = TokenKind::Punct;
        t.ch = static_cast<char>(p[bridge::kU32]);
        t.spacing = p[bridge::kU32 + 1] != 0 ? Spacing::Joint : Spacing::Alone;
        p += bridge::kPunctRecord - 1;
        if (!syntax::is_punct_char(t.ch)) return false;
        break;
    case Tag::Group:
        if (left < bridge::kInputGroupHead - 1 || p[0] >= bridge::kDelimCount) return false;
        t.kind = TokenKind::Group;
        t.delim = static_cast<Delim>(p[0]);
        span = load_u32(p + 1);
        t.open.id = load_u32(p + 1 + bridge::kU32);
        t.close.id = load_u32(p + 1 + 2 * bridge::kU32);
        p += bridge::kInputGroupHead - 1;
        if (!input_span(t.open.id, r.span_count) || !input_span(t.close.id, r.span_count)) return false;
        break;
    default: return false;
    }
    if (!input_span(span, r.span_count)) return false;
    t.span.id = span;
    r.p = p;
    return true;
}

// Decodes `count` trees into `out`. Returns false on a malformed buffer; sets `too_deep` (with
// the span of the group where the limit was reached) on nesting past the limit.
bool decode_stream(Reader& r, TokenStream& out, std::uint32_t depth, SpanId& deep_at, bool& too_deep) {
    if (r.end - r.p < static_cast<std::ptrdiff_t>(bridge::kStreamHead)) return false;
    const std::uint32_t count = load_u32(r.p);
    r.p += bridge::kStreamHead;
    // Each tree takes at least kMinInputTree bytes: a larger count is malformed.
    if (count > static_cast<std::size_t>(r.end - r.p) / bridge::kMinInputTree + 1) return false;
    // Nested groups all claim the same remaining bytes: reserve little, let the vector grow.
    out.reserve(count < 16 ? count : 16);
    for (std::uint32_t i = 0; i < count; ++i) {
        if (r.p == r.end) return false;
        const std::uint8_t tag = *r.p++;
        // Built in place: on a malformed buffer the caller drops the whole stream.
        TokenTree& t = out.emplace_back();
        if (!read_tree(r, tag, t)) return false;
        if (t.kind == TokenKind::Group) {
            if (depth >= syntax::kMaxNesting) {
                deep_at = t.open;
                too_deep = true;
                return false;
            }
            if (!decode_stream(r, t.stream, depth + 1, deep_at, too_deep)) return false;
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
// A run costs the Rust side a stream of its own, spliced between the records around it, so that
// shorter runs cost more as text than as tokens; the least length is the one at which the
// expansion of the bench's enums costs least (bench/README.md).
constexpr std::size_t kMinRunTokens = 7;

// Whether `name`, after a joint `'`, makes a lifetime the text reproduces: a plain identifier at
// the call site (`$` starts only `$crate`).
bool lifetime_name(const TokenTree& name) {
    if (!name.is_ident() || name.span.id != bridge::kCallSiteSpan) return false;
    const char* text = name.text.data();
    const std::size_t n = name.text.size();
    return n != 0 && text[0] != '$' && !(n >= 2 && text[0] == 'r' && text[1] == '#');
}

// A text of up to this many bytes lives in its Str (base.hpp) and is copied whole, in a move of
// fixed size: at -O0 a copy of a variable length is a call of the C library's. What the move
// writes past the text is overwritten by what follows it, or left in room kept spare.
constexpr std::size_t kShortText = 16;
static_assert(kShortText <= Str::kSmall, "a short text is read whole from its Str's own bytes");

// The text of a run, with a space between two trees only where they would lex otherwise without
// it: never after a group, always after a literal; punctuation touches the punctuation after it
// only when joint (and `'` the lifetime's name), and touches identifiers and groups; an
// identifier touches groups and punctuation other than `#` and `'`, which after it would make a
// raw or reserved prefix: every space is one more character for the compiler to lex.
// Written through a pointer into room bounded ahead: at -O0 appending a byte at a time would be
// calls. Each kind's case decides its space itself, rather than a test after every tree's text.
// Runs hold only call-site groups, the templates' own and shallow: the walk recurses into them.
char* write_run_text(const TokenTree* begin, const TokenTree* end, char* out) {
    for (const TokenTree* p = begin; p != end; ++p) {
        const TokenTree* const next = p + 1;
        bool space = false;
        switch (p->kind) {
        case TokenKind::Ident:
        case TokenKind::Literal: {
            const Str& text = p->text;
            if (text.on_heap()) {
                std::memcpy(out, text.data(), text.size());
            } else {
                std::memcpy(out, text.data(), kShortText);
            }
            out += text.size();
            space =
                next != end && (p->kind == TokenKind::Literal ||
                                !(next->kind == TokenKind::Group ||
                                  (next->kind == TokenKind::Punct && next->ch != '#' && next->ch != '\'')));
            break;
        }
        case TokenKind::Punct: {
            const char c = p->ch;
            *out++ = c;
            space = next != end &&
                    (next->kind == TokenKind::Punct
                         ? p->spacing != Spacing::Joint
                         : !(c == '\'' || next->kind == TokenKind::Ident || next->kind == TokenKind::Group));
            break;
        }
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
        if (space) *out++ = ' ';
    }
    return out;
}

// Stores `v` at `p`, which moves past it.
CX_INLINE void put_u32(char*& p, std::uint32_t v) {
    store_u32(p, v);
    p += bridge::kU32;
}

// The output in two walks over the tokens, each visiting every tree once:
// - analyse: whether each group could travel as text, and for every stream its runs (maximal
//   stretches of textual trees with enough tokens) and its count of records;
// - write: the records, and each run's text where its record stands.
// The text comes first in the buffer but is known only once written: the buffer is sized by
// bounds (every leaf's text and a space, every tree as a record), the records are written past the
// text's bound and moved down to the text's end at the end.
// Both walks recurse as deep as the output nests, which the input bounds: their frames hold only
// what they need (at -O0 every local and every inlined call's `this` is a stack slot of its own),
// and the runs' bookkeeping is out of line. (Walks over stacks of their own on the heap would
// reach every stream's state through a pointer.)
class Encoder {
  public:
    Output encode(const TokenStream& ts) {
        analyse(ts.data(), static_cast<std::uint32_t>(ts.size()), false);
        const std::size_t groups = streams_ - 1, leaves = tokens_ - groups;
        // A leaf's text and the space after it (punctuation has no text but takes one byte), a
        // group's delimiters, a run's parentheses.
        const std::size_t text_bound = text_bytes_ + 2 * leaves + 3 * groups + 2 * runs_.size();
        // Every tree as a record: a run's record is smaller than any tree's it stands for.
        const std::size_t record_bound = std::size_t{streams_} * bridge::kStreamHead +
                                         groups * bridge::kOutputGroupHead + leaves * bridge::kTextHead +
                                         text_bytes_;
        // Handed over as it is, the room past the end unused, rather than filled first and copied
        // into a buffer of its exact size.
        Output buf(bridge::kU32 + text_bound + kShortText + record_bound);
        char* const text = buf.bytes() + bridge::kU32;
        char* const records = text + text_bound + kShortText;
        text_ = text;
        out_ = records;
        slot_list_ = slots_.data();
        run_list_ = runs_.data();
        std::uint32_t stream = 0;
        write(ts.data(), static_cast<std::uint32_t>(ts.size()), stream);
        const auto text_size = static_cast<std::size_t>(text_ - text);
        const auto records_size = static_cast<std::size_t>(out_ - records);
        CX_CHECK(text_size <= text_bound && records_size <= record_bound,
                 "the output fits the room bounded for it");
        std::memmove(text + text_size, records, records_size);
        store_u32(buf.bytes(), static_cast<std::uint32_t>(text_size));
        buf.set_size(bridge::kU32 + text_size + records_size);
        return buf;
    }

  private:
    static constexpr std::uint32_t kNoRun = 0xffffffffu;
    // [begin, end) of one stream's trees; the streams inside them (numbered in the order both
    // walks meet them: each stream before the streams inside it); the stream's next run.
    struct Run {
        std::uint32_t begin, end, streams, next;
    };
    // A stream as records: how many, its first run and (while analysed) its last.
    struct Slot {
        std::uint32_t records, first_run, last_run;
    };

    // Trees [begin, end) of stream `slot` travel as a run; `streams` are numbered inside them.
    void add_run(std::uint32_t slot, std::uint32_t begin, std::uint32_t end, std::uint32_t streams) {
        const auto run = static_cast<std::uint32_t>(runs_.size());
        runs_.push_back(Run{begin, end, streams, kNoRun});
        Slot& s = slots_.data()[slot];
        if (s.last_run == kNoRun) {
            s.first_run = run;
        } else {
            runs_.data()[s.last_run].next = run;
        }
        s.last_run = run;
        s.records -= end - begin - 1;
    }

    // Returns whether every tree of the stream is textual. `visible`: the stream is a group's at
    // the call site with visible delimiters, so that the group is textual when every tree inside
    // it is. Its trees then travel in a run of the stream around it (with seven tokens or more the
    // group makes one on its own) or, fewer, as records: no run of its own either way.
    // The tokens are counted in one counter, a group's as the difference it makes: at -O0 a count
    // of every stream's own cost a store for every tree.
    bool analyse(const TokenTree* trees, std::uint32_t n, bool visible) {
        const std::uint32_t slot = streams_++;
        slots_.push_back(Slot{n, kNoRun, kNoRun});
        // The textual trees before this one: from `first`, with `stretch` tokens, after the
        // streams numbered below `streams_at`. (Pointers, not positions: at -O0 each position
        // would be multiplied out again on every use.)
        const TokenTree* first = trees;
        std::uint32_t stretch = 0, streams_at = 0;
        bool all = true;
        const TokenTree* const end = trees + n;
        for (const TokenTree* p = trees; p != end; ++p) {
            std::uint32_t streams;
            if (p->kind != TokenKind::Group) {
                // Whether a leaf lexes back to itself from its text: at the call site, no
                // `$crate`, no negative literal, no `/`, `'` only before a lifetime's name.
                // (Written out: at -O0 a call for every leaf.)
                const std::size_t len = p->text.size();
                ++tokens_;
                text_bytes_ += len;
                if (p->span.id == bridge::kCallSiteSpan) {
                    bool textual;
                    if (p->kind == TokenKind::Punct) {
                        const char c = p->ch;
                        textual = c != '\''
                                      ? c != '/'
                                      : p->spacing == Spacing::Joint && p + 1 != end && lifetime_name(p[1]);
                    } else {
                        const char c = len != 0 ? p->text.data()[0] : 0;
                        textual = p->kind == TokenKind::Ident ? c != '$' : len != 0 && c != '-';
                    }
                    if (textual) {
                        if (stretch == 0) {
                            first = p;
                            streams_at = streams_;
                        }
                        ++stretch;
                        continue;
                    }
                }
                streams = streams_;
            } else {
                streams = streams_;
                const std::uint32_t before = tokens_++;
                const bool shown = p->span.id == bridge::kCallSiteSpan && p->delim != Delim::None;
                if (analyse(p->stream.data(), static_cast<std::uint32_t>(p->stream.size()), shown) && shown) {
                    if (stretch == 0) {
                        first = p;
                        streams_at = streams;
                    }
                    stretch += tokens_ - before;
                    continue;
                }
            }
            // A tree that travels as a record ends the textual trees before it.
            if (stretch >= kMinRunTokens)
                add_run(slot, static_cast<std::uint32_t>(first - trees),
                        static_cast<std::uint32_t>(p - trees), streams - streams_at);
            stretch = 0;
            all = false;
        }
        if (all && visible) return true;
        if (stretch >= kMinRunTokens)
            add_run(slot, static_cast<std::uint32_t>(first - trees), n, streams_ - streams_at);
        return false;
    }

    // A run's record at `out` and its text; returns the record's end.
    char* write_run(char* out, const TokenTree* begin, const TokenTree* end) {
        *out++ = static_cast<char>(Tag::Run);
        put_u32(out, next_run_++);
        // In parentheses, the way the Rust side splits the runs apart.
        char* text = text_;
        *text++ = '(';
        text = write_run_text(begin, end, text);
        *text++ = ')';
        text_ = text;
        return out;
    }

    // The records of stream number `stream` (counted on past the streams it holds), and its runs'
    // text.
    void write(const TokenTree* trees, std::uint32_t n, std::uint32_t& stream) {
        const Slot& slot = slot_list_[stream++];
        const TokenTree* const end = trees + n;
        const Run* run = slot.first_run != kNoRun ? run_list_ + slot.first_run : nullptr;
        const TokenTree* run_at = run != nullptr ? trees + run->begin : end;
        char* out = out_;
        put_u32(out, slot.records);
        for (const TokenTree* t = trees; t != end; ++t) {
            if (t == run_at) {
                out = write_run(out, t, trees + run->end);
                stream += run->streams;
                t = trees + run->end - 1;
                run = run->next != kNoRun ? run_list_ + run->next : nullptr;
                run_at = run != nullptr ? trees + run->begin : end;
                continue;
            }
            *out++ = static_cast<char>(t->kind); // the record's tag
            if (t->kind == TokenKind::Group) *out++ = static_cast<char>(t->delim);
            put_u32(out, t->span.id);
            if (t->kind == TokenKind::Punct) {
                *out++ = t->ch;
                *out++ = t->spacing == Spacing::Joint ? 1 : 0;
            } else if (t->kind != TokenKind::Group) {
                const auto len = static_cast<std::uint32_t>(t->text.size());
                put_u32(out, len);
                std::memcpy(out, t->text.data(), len);
                out += len;
            } else {
                out_ = out;
                write(t->stream.data(), static_cast<std::uint32_t>(t->stream.size()), stream);
                out = out_;
            }
        }
        out_ = out;
    }

    // Per stream, in the order both walks meet them.
    Vec<Slot> slots_;
    Vec<Run> runs_;
    std::uint32_t streams_ = 0;
    std::uint32_t tokens_ = 0;
    std::size_t text_bytes_ = 0; // of all leaves
    // While writing: the two lists, where the next run's text and the next record go.
    const Slot* slot_list_ = nullptr;
    const Run* run_list_ = nullptr;
    char* text_ = nullptr;
    char* out_ = nullptr;
    std::uint32_t next_run_ = 0;
};

TokenStream error_stream(const Error& e) {
    TokenStream out;
    error_to_tokens(e, out);
    return out;
}

} // namespace

Result<TokenStream> decode(const std::uint8_t* data, std::size_t len, std::uint32_t span_count) {
    Reader r{data, data + len, span_count};
    TokenStream ts;
    SpanId deep_at;
    bool too_deep = false;
    if (!decode_stream(r, ts, 0, deep_at, too_deep) || r.p != r.end) {
        if (too_deep) return Error::at(deep_at, syntax::kNestingMessage);
        return Error::at(syntax::call_site, "culprix: malformed input from the compiler bridge");
    }
    return ts;
}

Output encode(const TokenStream& ts) { return Encoder().encode(ts); }

Output run_bridge(const std::uint8_t* data, std::size_t len, std::uint32_t span_count, std::uint32_t flags) {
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
        Output bytes = run_bridge(input, input_len, span_count, flags);
        *output_len = bytes.size();
        *output = bytes.release();
        return 0;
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
        Output bytes = encode(error_stream(Error::at(syntax::call_site, std::move(message))));
        *output_len = bytes.size();
        *output = bytes.release();
    } catch (...) {
        *output = nullptr;
    }
    return 1;
}

extern "C" CULPRIX_EXPORT void culprix_free(std::uint8_t* output) noexcept { std::free(output); }

// What the Rust half states again of the buffers' format, of the span ids and of the word table
// (src/bridge.rs), as this compiler makes it of the headers: its unit test holds its copies to
// these. The layout is repeated there.
struct BridgeFacts {
    std::uint32_t tags[5]; // ident, punct, literal, group, run
    std::uint32_t stream_head, text_head, punct_record, input_group_head, output_group_head, run_record;
    std::uint32_t flag_provide, flag_core_error;
    std::uint32_t call_site_resolution, mixed_site_resolution;
    const char* punct_chars;
    const char* ident_start;
    const char* ident_digits;
    const char* not_raw[5]; // each a literal's bytes, so NUL-terminated
};
static_assert(sizeof culprix::syntax::kNotRaw / sizeof culprix::syntax::kNotRaw[0] == 5,
              "the facts hold every word kNotRaw has");

extern "C" CULPRIX_EXPORT const BridgeFacts* culprix_bridge_facts() noexcept {
    static const BridgeFacts facts{
        {static_cast<std::uint32_t>(culprix::bridge::Tag::Ident),
         static_cast<std::uint32_t>(culprix::bridge::Tag::Punct),
         static_cast<std::uint32_t>(culprix::bridge::Tag::Literal),
         static_cast<std::uint32_t>(culprix::bridge::Tag::Group),
         static_cast<std::uint32_t>(culprix::bridge::Tag::Run)},
        culprix::bridge::kStreamHead,
        culprix::bridge::kTextHead,
        culprix::bridge::kPunctRecord,
        culprix::bridge::kInputGroupHead,
        culprix::bridge::kOutputGroupHead,
        culprix::bridge::kRunRecord,
        culprix::bridge::kFlagProvide,
        culprix::bridge::kFlagCoreError,
        culprix::syntax::kCallSiteResolution,
        culprix::syntax::kMixedSiteResolution,
        culprix::syntax::kPunctChars,
        culprix::syntax::kIdentStart,
        culprix::syntax::kIdentDigits,
        {culprix::syntax::kNotRaw[0].data(), culprix::syntax::kNotRaw[1].data(),
         culprix::syntax::kNotRaw[2].data(), culprix::syntax::kNotRaw[3].data(),
         culprix::syntax::kNotRaw[4].data()},
    };
    return &facts;
}
