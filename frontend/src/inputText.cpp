/*
 * Prepares input text for display in messages. escapedText walks the bytes once, keeps printable
 * ASCII and well-formed UTF-8, and writes control characters and malformed bytes as hex escapes.
 * quotedText first shortens the text with leadingText and then escapes it, so an escape is never
 * cut in half.
 */
#include <korvan/frontend/inputText.h>

#include "text.h"

#include <algorithm>

namespace korvan::frontend {
namespace {

// The length of the well-formed UTF-8 sequence that starts text[at], or 0 when none does.
size_t sequenceLength(std::string_view text, size_t at) {
    const Utf8Character character = utf8CharacterAt(text, at);
    return character.valid ? character.size : 0;
}

// U+0080 to U+009F, written C2 80 to C2 9F.
bool isC1Control(std::string_view text, size_t at) {
    // Reads two bytes, so the caller must first know that a two-byte sequence starts here.
    return static_cast<unsigned char>(text[at]) == 0xC2 && static_cast<unsigned char>(text[at + 1]) <= 0x9F;
}

// The high four bits come first: 0x1B is written as \x1b.
void appendEscapedByte(std::string& out, unsigned char byte) {
    constexpr char kDigits[] = "0123456789abcdef";
    out += "\\x";
    out += kDigits[byte >> 4];
    out += kDigits[byte & 0x0F];
}

}  // namespace

std::string escapedText(std::string_view text) {
    std::string out;
    // A lower bound, since escaping only lengthens the text.
    out.reserve(text.size());
    size_t at = 0;
    while (at < text.size()) {
        const auto byte = static_cast<unsigned char>(text[at]);
        // Doubled so that a backslash typed in the input cannot be mistaken for the start of an
        // escape.
        if (byte == '\\') {
            out += "\\\\";
            ++at;
        } else if (byte < 0x20 || byte == 0x7F) {
            appendEscapedByte(out, byte);
            ++at;
        } else if (byte < 0x80) {
            out += static_cast<char>(byte);
            ++at;
        } else if (const size_t length = sequenceLength(text, at); length == 0) {
            // Only one byte is consumed, so a well-formed character right after a broken one is
            // still kept.
            appendEscapedByte(out, byte);
            ++at;
        } else if (length == 2 && isC1Control(text, at)) {
            // Both bytes are escaped: U+0085 becomes \xc2\x85.
            appendEscapedByte(out, byte);
            appendEscapedByte(out, static_cast<unsigned char>(text[at + 1]));
            at += 2;
        } else {
            out.append(text.substr(at, length));
            at += length;
        }
    }
    return out;
}

// The limit counts input bytes, so escapes can make the result longer. The dots stand outside the
// quotes and thus cannot be taken for part of the text.
std::string quotedText(std::string_view text) {
    const std::string_view shown = leadingText(text, kQuotedLimit);
    std::string quoted(1, '"');
    quoted += escapedText(shown);
    quoted += '"';
    if (shown.size() < text.size()) quoted += "...";
    return quoted;
}

std::string_view leadingText(std::string_view text, size_t bytes) {
    size_t end = 0;
    while (end < text.size()) {
        // A malformed byte counts as one, which also keeps the loop moving.
        const size_t length = std::max<size_t>(sequenceLength(text, end), 1);
        // A character that does not fit whole is left out: a limit of 4 cuts three letters and a
        // two-byte character down to 3 bytes.
        if (end + length > bytes) break;
        end += length;
    }
    // The result is a view into the caller's text and must not outlive it.
    return text.substr(0, end);
}

}  // namespace korvan::frontend
