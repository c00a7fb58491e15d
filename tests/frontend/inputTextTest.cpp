// Input text as messages show it: whatever bytes an input holds, the shown text is UTF-8 without a byte
// that could act on a terminal, and it reads back one way.
#include <gtest/gtest.h>

#include <string>

#include <korvan/frontend/inputText.h>

namespace {

using korvan::frontend::escapedText;
using korvan::frontend::leadingText;
using korvan::frontend::quotedText;

TEST(InputText, ControlBytesAndMalformedUtf8AreEscaped) {
    // `text` is a std::string so that a zero byte can sit inside it. That case passes the length
    // 6, since a bare literal would end at its zero. The CSI case splits its literal because \x9b2
    // would be read as one longer hex escape.
    const struct {
        const char* what;
        std::string text;
        // A backslash in the input is doubled, so the typed characters \x41 cannot be taken for an
        // escaped byte. Malformed sequences are escaped byte by byte, and a valid byte after them
        // stays: e2 before z gives \xe2z.
        std::string escaped;
    } cases[] = {
        {"plain text", "rule 1: low", "rule 1: low"},
        {"an escape sequence", "\x1b[31mred", "\\x1b[31mred"},
        {"a bell, a carriage return and a zero byte", std::string("a\a\rb\0c", 6), "a\\x07\\x0db\\x00c"},
        {"delete", "\x7f", "\\x7f"},
        {"a backslash", "a\\x41", "a\\\\x41"},
        {"two- three- and four-byte characters", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80",
         "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80"},
        {"the C1 control CSI",
         "\xc2\x9b"
         "2J",
         "\\xc2\\x9b2J"},
        {"the last C1 control and the first character after", "\xc2\x9f\xc2\xa0", "\\xc2\\x9f\xc2\xa0"},
        {"a lone continuation byte", "\x80", "\\x80"},
        {"bytes never in UTF-8", "\xff\xfe", "\\xff\\xfe"},
        {"an overlong slash", "\xc0\xaf", "\\xc0\\xaf"},
        {"an overlong three-byte form", "\xe0\x80\xaf", "\\xe0\\x80\\xaf"},
        {"a surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80"},
        {"beyond U+10FFFF", "\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
        {"a character cut short", "a\xe2\x82", "a\\xe2\\x82"},
        {"a lead byte before ASCII", "\xe2z", "\\xe2z"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(escapedText(c.text), c.escaped);
    }
}

TEST(InputText, QuotedTextIsCutAtACharacterBoundary) {
    // One byte short of the 64 that are quoted. A two-byte character no longer fits and is dropped
    // whole, while of two stray ff bytes the first still fits. The limit counts input bytes, not
    // the four characters an escape takes.
    const std::string sixtyThree(63, 'a');
    const struct {
        std::string text;
        std::string quoted;
    } cases[] = {
        {"", "\"\""},
        {"low", "\"low\""},
        {"\x1b", "\"\\x1b\""},
        {std::string(64, 'a'), "\"" + std::string(64, 'a') + "\""},
        {std::string(65, 'a'), "\"" + std::string(64, 'a') + "\"..."},
        {sixtyThree + "\xc3\xa9", "\"" + sixtyThree + "\"..."},
        {sixtyThree + "\xff\xff", "\"" + sixtyThree + "\\xff\"..."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.quoted);
        EXPECT_EQ(quotedText(c.text), c.quoted);
    }
    // The last character fills bytes 3 to 5, so a limit of 4 falls inside it and the cut moves
    // back to 2.
    EXPECT_EQ(leadingText("ab\xe2\x82\xac", 4), "ab");
    EXPECT_EQ(leadingText("ab\xe2\x82\xac", 5), "ab\xe2\x82\xac");
    // An incomplete character has no boundary to keep, so its bytes count singly. The result is
    // raw, not escaped.
    EXPECT_EQ(leadingText("ab\xe2\x82", 3), "ab\xe2");
}

}  // namespace
