/*
 * Decodes UTF-8 strictly, one sequence at a time; validUtf8 steps through a text by the sizes
 * utf8CharacterAt returns and stops at the first invalid one.
 */
#include "text.h"

namespace korvan::frontend {

Utf8Character utf8CharacterAt(std::string_view text, size_t at) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80) return {lead, 1, true};
    // The sequence length and the smallest code point it may hold; anything smaller is an overlong form.
    size_t size = 0;
    char32_t code = 0;
    char32_t smallest = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        size = 2;
        code = lead & 0x1Fu;
        smallest = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        size = 3;
        code = lead & 0x0Fu;
        smallest = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        size = 4;
        code = lead & 0x07u;
        smallest = 0x10000;
    } else {
        return {};
    }
    // Subtracting from the text's size keeps the reads below within it when a sequence is cut
    // short at the end.
    if (text.size() - at < size) return {};
    for (size_t i = 1; i < size; ++i) {
        if ((byte(at + i) & 0xC0u) != 0x80u) return {};
        // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
        code = (code << 6) | (byte(at + i) & 0x3Fu);
    }
    // The lead byte alone cannot rule these out: E0 80 80 decodes to 0, below 0x800.
    if (code < smallest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return {};
    return {code, size, true};
}

bool validUtf8(std::string_view text) {
    for (size_t at = 0; at < text.size();) {
        const Utf8Character character = utf8CharacterAt(text, at);
        if (!character.valid) return false;
        at += character.size;
    }
    return true;
}

}  // namespace korvan::frontend
