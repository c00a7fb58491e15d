// UTF-8 text as names hold it: one character at a time, and whether a whole text is valid UTF-8 (no
// overlong form, no surrogate, nothing beyond U+10FFFF).
#pragma once

#include <cstddef>
#include <string_view>

namespace korvan::frontend {

struct Utf8Character {
    char32_t code = 0xFFFD;  // U+FFFD when the bytes are not valid UTF-8
    size_t size = 1;         // bytes taken: the whole sequence, or the one byte that starts no valid sequence
    bool valid = false;
};

// The character that starts at byte `at` (< text.size()).
Utf8Character utf8CharacterAt(std::string_view text, size_t at);

bool validUtf8(std::string_view text);

}  // namespace korvan::frontend
