#include "syntax/words.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "support.hpp"

namespace culprix {
namespace {

// Every byte's class as the two strings of identifier characters state it: the byte tests, the
// code point tests and the whole-identifier test are made from them.
TEST(Words, IdentifierClassesFollowTheTwoStrings) {
    for (unsigned b = 0; b < 256; ++b) {
        const char c = static_cast<char>(b);
        const bool starts = b != 0 && std::strchr(syntax::kIdentStart, c) != nullptr;
        const bool digit = b != 0 && std::strchr(syntax::kIdentDigits, c) != nullptr;
        EXPECT_EQ(syntax::is_ident_start_byte(c), starts || b >= 0x80) << b;
        EXPECT_EQ(syntax::is_ident_continue_byte(c), starts || digit || b >= 0x80) << b;
        if (b < 0x80) {
            EXPECT_EQ(syntax::is_ident_start(b), starts) << b;
            EXPECT_EQ(syntax::is_ident_continue(b), starts || digit) << b;
            const char one[] = {c, 'x'};
            EXPECT_EQ(syntax::is_valid_ident(StrView(one, 2)), starts) << b;
            const char two[] = {'x', c};
            EXPECT_EQ(syntax::is_valid_ident(StrView(two, 2)), starts || digit) << b;
        }
    }
    // Other characters by code point: all but whitespace.
    EXPECT_TRUE(syntax::is_ident_start(U'é'));
    EXPECT_TRUE(syntax::is_ident_continue(U'\u4e2d'));
    EXPECT_FALSE(syntax::is_ident_start(0x2028));
    EXPECT_FALSE(syntax::is_ident_continue(0x85));
}

// The keyword lookup finds each word of the table and nothing that differs from one in its first
// or last character only (a digit where a letter stands included).
TEST(Words, LookupFindsExactlyTheTablesWords) {
    for (const syntax::Word& w : syntax::kWords) {
        const syntax::Word* found = syntax::find_word(w.text);
        ASSERT_NE(found, nullptr) << w.text;
        EXPECT_EQ(found->text, w.text);
        for (const char* p = syntax::kIdentDigits; *p != '\0'; ++p) {
            std::string last(w.text.data(), w.text.size());
            last.back() = *p;
            EXPECT_EQ(syntax::find_word(StrView(last.data(), last.size())), nullptr) << last;
            std::string longer = std::string(w.text.data(), w.text.size()) + *p;
            EXPECT_EQ(syntax::find_word(StrView(longer.data(), longer.size())), nullptr) << longer;
        }
    }
    for (const char* s : {"", "u32", "f7", "Struct", "structs", "r#struct", "_", "typeof_"})
        EXPECT_EQ(syntax::find_word(s), nullptr) << s;
}

// The joint punctuation table: spelled with punctuation characters, each spelling once, longest
// first (a search in order finds the longest match).
TEST(Words, JointPunctuationLongestFirst) {
    std::size_t previous = 3;
    for (std::size_t k = 0; k < sizeof syntax::kJointPuncts / sizeof syntax::kJointPuncts[0]; ++k) {
        const StrView text = syntax::kJointPuncts[k].text;
        EXPECT_LE(text.size(), previous) << text;
        EXPECT_GE(text.size(), 2u) << text;
        previous = text.size();
        for (char c : text) EXPECT_TRUE(syntax::is_operator_char(c)) << text;
        for (std::size_t j = 0; j < k; ++j) EXPECT_NE(syntax::kJointPuncts[j].text, text);
    }
}

} // namespace
} // namespace culprix
