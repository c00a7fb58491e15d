// CSV text: records by RFC 4180 quoting, line numbers, comments, and the message each broken quoting gives.
// (The cases files built on it are tested with the other cases files, in systemFileTest.cpp.)
#include <gtest/gtest.h>

#include <korvan/frontend/csvReader.h>
#include <korvan/frontend/systemFile.h>

namespace {

using korvan::frontend::CsvRecord;
using korvan::frontend::SystemFileError;

// Gives the message of the error, or "(accepted)" when the text is read without one, so that a
// missing error fails the comparison with a readable value. The name "f.csv" only serves as the
// start of the message.
std::string readMessage(const std::string& text) {
    try {
        korvan::frontend::readCsv(text, "f.csv");
    } catch (const SystemFileError& e) {
        return e.what();
    }
    return "(accepted)";
}

TEST(CsvReader, QuotedFieldsLineBreaksAndComments) {
    const struct {
        const char* what;
        // A std::string and not a char pointer, because the row with the NUL byte needs an
        // explicit length.
        std::string text;
        // Each record is the line it starts on, counted from 1, and its fields with the quoting
        // removed.
        std::vector<CsvRecord> records;
    } cases[] = {
        {"plain, spaces around unquoted fields dropped",
         " a , b\t,c\n1,2,3\n",
         {{1, {"a", "b", "c"}}, {2, {"1", "2", "3"}}}},
        {"quoted comma, doubled quote, kept spaces",
         "\"a,b\",\"say \"\"hi\"\"\",\" c \"\n",
         {{1, {"a,b", "say \"hi\"", " c "}}}},
        {"a line break inside quotes starts no record",
         "\"two\nlines\",x\n1,2\n",
         {{1, {"two\nlines", "x"}}, {3, {"1", "2"}}}},
        {"CRLF ends records and stays inside quotes",
         "a,b\r\n\"c\r\nd\",e\r\n",
         {{1, {"a", "b"}}, {2, {"c\r\nd", "e"}}}},
        {"no final line break", "1,2", {{1, {"1", "2"}}}},
        {"blank and comment lines skipped", "# head\n\n   \n  # indented\n1\n\r\n2\n", {{5, {"1"}}, {7, {"2"}}}},
        {"'#' inside a quoted field is text", "\"a\n# not a comment\",b\n", {{1, {"a\n# not a comment", "b"}}}},
        {"a quoted '#' starts a record", "\"#x\",1\n", {{1, {"#x", "1"}}}},
        {"empty fields", ",\n\"\",\"\"\n", {{1, {"", ""}}, {2, {"", ""}}}},
        {"a NUL byte is a byte", std::string("a\0b,c\n", 6), {{1, {std::string("a\0b", 3), "c"}}}},
        {"a byte order mark before the first field", "\xEF\xBB\xBF\"a\",b\n", {{1, {"a", "b"}}}},
        {"a byte order mark elsewhere is text", "a,\xEF\xBB\xBF\n", {{1, {"a", "\xEF\xBB\xBF"}}}},
        {"nothing", "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<CsvRecord> records = korvan::frontend::readCsv(c.text, "f.csv");
        // Has to stop the test on a mismatch, since the loop indexes both lists by the same r.
        ASSERT_EQ(records.size(), c.records.size());
        for (size_t r = 0; r < records.size(); ++r) {
            EXPECT_EQ(records[r].line, c.records[r].line) << "record " << r;
            EXPECT_EQ(records[r].fields, c.records[r].fields) << "record " << r;
        }
    }
}

TEST(CsvReader, BrokenQuotingNamesTheLine) {
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"1,2\na\"b,c\n", "f.csv:2: column 2: a quote inside an unquoted field, or text after a closing quote"},
        {"\"a\"b\n", "f.csv:1: column 4: a quote inside an unquoted field, or text after a closing quote"},
        {"1\n\"open\n2\n3\n", "f.csv:2: a quoted field is not closed before the end of the file"},
        {"\"", "f.csv:1: a quoted field is not closed before the end of the file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(readMessage(c.text), c.message);
    }
}

}  // namespace
