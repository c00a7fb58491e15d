// Text taken from an input (a file's names, keys and values, a command-line argument) as messages show
// it: a message may not drive the terminal it is printed on, whatever the input holds.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace korvan::frontend {

// The text with every byte that could act on a terminal or is not UTF-8 written as \xNN: control bytes
// (below 0x20, and 0x7f), the bytes of the C1 controls U+0080 to U+009F, and bytes outside a well-formed
// UTF-8 sequence. A backslash is written \\, so the escaped text reads back one way.
std::string escapedText(std::string_view text);

// The escaped text in double quotes; text longer than kQuotedLimit bytes is cut at a character
// boundary and the quotes are followed by "...".
inline constexpr std::size_t kQuotedLimit = 64;
std::string quotedText(std::string_view text);

// The longest start of the text of at most `bytes` bytes that does not cut a UTF-8 character.
std::string_view leadingText(std::string_view text, std::size_t bytes);

}  // namespace korvan::frontend
