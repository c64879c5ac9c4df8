#include "token.hpp"

#include <algorithm>
#include <array>

#include "error.hpp"
#include "quote.hpp"

namespace culprix::syntax {

TokenTree make_ident(std::string_view text, SpanId span) {
    TokenTree t;
    t.kind = TokenKind::Ident;
    t.text.assign(text);
    t.span = span;
    return t;
}

TokenTree make_punct(char c, Spacing spacing, SpanId span) {
    TokenTree t;
    t.kind = TokenKind::Punct;
    t.ch = c;
    t.spacing = spacing;
    t.span = span;
    return t;
}

TokenTree make_literal(std::string_view text, SpanId span) {
    TokenTree t;
    t.kind = TokenKind::Literal;
    t.text.assign(text);
    t.span = span;
    return t;
}

TokenTree make_group(Delim delim, TokenStream stream, SpanId span) {
    TokenTree t;
    t.kind = TokenKind::Group;
    t.delim = delim;
    t.span = t.open = t.close = span;
    t.stream = std::move(stream);
    return t;
}

void extend(TokenStream& to, const TokenStream& from) { to.insert(to.end(), from.begin(), from.end()); }

void extend(TokenStream& to, const TokenTree* begin, const TokenTree* end) {
    to.insert(to.end(), begin, end);
}

namespace {

void print_range(const TokenTree* begin, const TokenTree* end, std::string& out);

void print_one(const TokenTree& tt, std::string& out) {
    switch (tt.kind) {
    case TokenKind::Ident:
    case TokenKind::Literal: out += tt.text; break;
    case TokenKind::Punct: out += tt.ch; break;
    case TokenKind::Group: {
        static constexpr std::array<const char*, 4> open{"(", "{", "[", ""};
        static constexpr std::array<const char*, 4> close{")", "}", "]", ""};
        const auto d = static_cast<std::size_t>(tt.delim);
        out += open[d];
        print_range(tt.stream.data(), tt.stream.data() + tt.stream.size(), out);
        out += close[d];
        break;
    }
    }
}

void print_range(const TokenTree* begin, const TokenTree* end, std::string& out) {
    for (const TokenTree* p = begin; p != end; ++p) {
        print_one(*p, out);
        if (p + 1 != end && !(p->is_punct() && p->joint())) out += ' ';
    }
}

} // namespace

void print(const TokenTree& tt, std::string& out) { print_one(tt, out); }
void print(const TokenTree* begin, const TokenTree* end, std::string& out) { print_range(begin, end, out); }

std::string to_string(const TokenStream& ts) { return to_string(ts.data(), ts.data() + ts.size()); }

std::string to_string(const TokenTree* begin, const TokenTree* end) {
    std::string s;
    print_range(begin, end, s);
    return s;
}

namespace {
constexpr std::array<std::string_view, 52> kKeywords{
    "Self",   "abstract", "as",      "async",  "await",   "become", "box",    "break",
    "const",  "continue", "crate",   "do",     "dyn",     "else",   "enum",   "extern",
    "false",  "final",    "fn",      "for",    "gen",     "if",     "impl",   "in",
    "let",    "loop",     "macro",   "match",  "mod",     "move",   "mut",    "override",
    "priv",   "pub",      "ref",     "return", "self",    "static", "struct", "super",
    "trait",  "true",     "try",     "type",   "typeof",  "unsafe", "unsized", "use",
    "virtual", "where",   "while",   "yield",
};

bool ident_start(unsigned char c) { return c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c >= 0x80; }
bool ident_continue(unsigned char c) { return ident_start(c) || (c >= '0' && c <= '9'); }
} // namespace

bool is_reserved_word(std::string_view word) {
    static constexpr std::array<std::string_view, 52> kReserved{
        "_",        "abstract", "as",     "async",    "await", "become", "box",    "break",
        "const",    "continue", "crate",  "do",       "dyn",   "else",   "enum",   "extern",
        "false",    "final",    "fn",     "for",      "if",    "impl",   "in",     "let",
        "loop",     "macro",    "match",  "mod",      "move",  "mut",    "override", "priv",
        "pub",      "ref",      "return", "Self",     "self",  "static", "struct", "super",
        "trait",    "true",     "try",    "type",     "typeof", "unsafe", "unsized", "use",
        "virtual",  "where",    "while",  "yield",
    };
    return std::find(kReserved.begin(), kReserved.end(), word) != kReserved.end();
}

bool is_keyword(std::string_view word) {
    return std::find(kKeywords.begin(), kKeywords.end(), word) != kKeywords.end();
}

std::string_view unraw(std::string_view text) {
    return text.substr(0, 2) == "r#" ? text.substr(2) : text;
}

bool is_valid_ident(std::string_view text) {
    bool raw = text.substr(0, 2) == "r#";
    std::string_view body = raw ? text.substr(2) : text;
    if (body.empty() || !ident_start(static_cast<unsigned char>(body[0]))) return false;
    for (char c : body)
        if (!ident_continue(static_cast<unsigned char>(c))) return false;
    if (raw && (body == "_" || body == "self" || body == "super" || body == "crate" || body == "Self"))
        return false;
    if (body == "_" && text.size() == 1) return true;
    return true;
}

Error Error::spanned(const TokenTree* begin, const TokenTree* end, std::string message) {
    if (begin == end) return Error::at(call_site, std::move(message));
    return Error::over(begin->span, (end - 1)->span, std::move(message));
}

// ---------------------------------------------------------------------------------------------
// Quote

namespace {

bool is_template_punct(char c) {
    switch (c) {
    case '!': case '#': case '%': case '&': case '*': case '+': case ',': case '-': case '.':
    case '/': case ':': case ';': case '<': case '=': case '>': case '?': case '@': case '^':
    case '|': case '~':
        return true;
    default: return false;
    }
}

struct TemplateReader {
    std::string_view t;
    std::size_t i = 0;
    SpanId span;
    std::initializer_list<const TokenStream*> args;

    // Reads tokens into `out` until the closing delimiter `close` (or the end for 0).
    void read(TokenStream& out, char close) {
        while (i < t.size()) {
            char c = t[i];
            if (c == ' ' || c == '\n' || c == '\t') { ++i; continue; }
            if (c == close) { ++i; return; }
            if (c == '(' || c == '[' || c == '{') {
                ++i;
                TokenStream inner;
                char cl = c == '(' ? ')' : c == '[' ? ']' : '}';
                read(inner, cl);
                Delim d = c == '(' ? Delim::Paren : c == '[' ? Delim::Bracket : Delim::Brace;
                out.push_back(make_group(d, std::move(inner), span));
                continue;
            }
            if (c == '$') {
                ++i;
                std::size_t n = static_cast<std::size_t>(t[i++] - '0');
                if (n < args.size()) extend(out, *args.begin()[n]);
                continue;
            }
            if (c == '\'') {
                ++i;
                out.push_back(make_punct('\'', Spacing::Joint, span));
                std::size_t s = i;
                while (i < t.size() && ident_continue(static_cast<unsigned char>(t[i]))) ++i;
                out.push_back(make_ident(t.substr(s, i - s), span));
                continue;
            }
            if (is_template_punct(c)) {
                while (i < t.size() && is_template_punct(t[i])) {
                    bool last = i + 1 >= t.size() || !is_template_punct(t[i + 1]);
                    out.push_back(make_punct(t[i], last ? Spacing::Alone : Spacing::Joint, span));
                    ++i;
                }
                continue;
            }
            std::size_t s = i;
            while (i < t.size() && ident_continue(static_cast<unsigned char>(t[i]))) ++i;
            if (i == s) { ++i; continue; } // not a template character: skipped
            std::string_view word = t.substr(s, i - s);
            if (word[0] >= '0' && word[0] <= '9')
                out.push_back(make_literal(word, span));
            else
                out.push_back(make_ident(word, span));
        }
    }
};

} // namespace

Quote& Quote::operator()(std::string_view tmpl, std::initializer_list<const TokenStream*> args) {
    TemplateReader r{tmpl, 0, span_, args};
    r.read(*out_, 0);
    return *this;
}

Quote& Quote::ident(std::string_view text) { return ident(text, span_); }
Quote& Quote::ident(std::string_view text, SpanId span) {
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
