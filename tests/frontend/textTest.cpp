// UTF-8 as names hold it: which byte sequences are characters, and how many bytes each takes.
#include <gtest/gtest.h>

#include <string>

#include "frontend/src/text.h"

namespace {

using korvan::frontend::utf8CharacterAt;
using korvan::frontend::validUtf8;

// Each row pairs raw bytes with the verdict expected of validUtf8. The refused rows cover stray
// and truncated sequences, overlong forms, surrogates and codes past the last character.
TEST(Text, ValidUtf8AcceptsCharactersAndRefusesEverythingElse) {
    const struct {
        const char* what;
        // A std::string rather than a const char*, because the controls row ends in a real NUL
        // byte that a C string would drop.
        std::string text;
        bool valid;
    } cases[] = {
        {"empty", "", true},
        {"ASCII with controls", std::string("a\x01\tz") + '\0', true},
        {"two, three and four bytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x94\xA5", true},
        {"the last character", "\xF4\x8F\xBF\xBF", true},
        {"U+FFFE is a character", "\xEF\xBF\xBE", true},
        {"a continuation byte alone", "\x80", false},
        {"a lead byte at the end", "a\xC3", false},
        {"a sequence cut short", "\xE2\x82z", false},
        {"an overlong slash", "\xC0\xAF", false},
        {"an overlong three-byte form", "\xE0\x80\xAF", false},
        {"a high surrogate", "\xED\xA0\x80", false},
        {"a low surrogate", "\xED\xBF\xBF", false},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", false},
        {"a byte never used", "\xFF", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(validUtf8(c.text), c.valid);
    }
}

TEST(Text, EachCharacterHasItsCodeAndSize) {
    // The characters start at bytes 0, 1, 3 and 6, and the lone FF sits at byte 10.
    const std::string text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x94\xA5\xFF";
    // Offset 2 is the second byte of the character at 1. Like FF it gives U+FFFD with size 1, so a
    // bad byte counts for one byte.
    const struct {
        size_t at;
        char32_t code;
        size_t size;
        bool valid;
    } expected[] = {{0, U'a', 1, true},          {1, U'\u00E9', 2, true},   {3, U'\u20AC', 3, true},
                    {6, U'\U0001F525', 4, true}, {10, U'\uFFFD', 1, false}, {2, U'\uFFFD', 1, false}};
    for (const auto& e : expected) {
        SCOPED_TRACE(e.at);
        const auto character = utf8CharacterAt(text, e.at);
        EXPECT_EQ(character.code, e.code);
        EXPECT_EQ(character.size, e.size);
        EXPECT_EQ(character.valid, e.valid);
    }
}

}  // namespace
