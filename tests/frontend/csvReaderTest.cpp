// CSV cases files: records by RFC 4180 quoting, the rule that tells a header from a first case, and the
// message each hostile file gives.
#include <gtest/gtest.h>

#include <limits>

#include <korvan/frontend/csvReader.h>
#include <korvan/frontend/strengthCases.h>
#include <korvan/frontend/systemFile.h>
#include "support/programRun.h"
#include "support/testSupport.h"

namespace {

using korvan::frontend::CsvRecord;
using korvan::frontend::SystemFileError;
using korvan::frontend::SystemSpec;
using testing_support::sameBits;
using testing_support::temporaryFile;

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
        std::string text;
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
        {"nothing", "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<CsvRecord> records = korvan::frontend::readCsv(c.text, "f.csv");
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

// Three rules whose names read as numbers or need quotes, and an unnamed one.
SystemSpec numberNamedRules() {
    return korvan::frontend::parseSystem(nlohmann::ordered_json::parse(R"({
      "samples": 3,
      "outputs": [{"name": "power", "range": [0, 1], "mfs": [{"name": "low", "type": "trimf", "params": [0, 0, 1]}]}],
      "rules": [
        {"name": "NaN", "then": {"power": "low"}},
        {"name": "1e0", "then": {"power": "low"}},
        {"name": "cold, wet", "then": {"power": "low"}},
        {"then": {"power": "low"}}
      ]
    })"));
}

std::string casesMessage(const SystemSpec& system, const std::string& path) {
    try {
        korvan::frontend::readCasesFile(system, path);
    } catch (const SystemFileError& e) {
        return e.what();
    }
    return "(accepted)";
}

TEST(CsvCases, AFirstRowOfRuleNamesIsAHeaderEvenWhenTheNamesReadAsNumbers) {
    const SystemSpec system = numberNamedRules();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        const char* what;
        const char* text;
        std::vector<std::vector<float>> cases;
    } files[] = {
        {"number-like names", "1e0,NaN,rule 4,\"cold, wet\"\n0.25,0.5,1,0\n", {{0.5f, 0.25f, 0.0f, 1.0f}}},
        {"every field quoted",
         "\"NaN\",\"1e0\",\"cold, wet\",\"rule 4\"\r\n1,0,0.5,0.75\r\n",
         {{1.0f, 0.0f, 0.5f, 0.75f}}},
        {"numbers: a first case", "NaN,1e0,0.5,0\n1,1,1,1\n", {{nan, 1.0f, 0.5f, 0.0f}, {1.0f, 1.0f, 1.0f, 1.0f}}},
        {"rule numbers are numbers", "1,2,3,4\n", {{1.0f, 2.0f, 3.0f, 4.0f}}},
    };
    for (const auto& f : files) {
        SCOPED_TRACE(f.what);
        const std::vector<std::vector<float>> cases =
            korvan::frontend::readCasesFile(system, temporaryFile("c.csv", f.text));
        ASSERT_EQ(cases.size(), f.cases.size());
        for (size_t c = 0; c < cases.size(); ++c) EXPECT_TRUE(sameBits(f.cases[c], cases[c])) << "case " << c;
    }
}

TEST(CsvCases, HostileFilesNameTheFileRowAndField) {
    const SystemSpec system = numberNamedRules();
    const struct {
        const char* name;
        const char* text;
        const char* message;
    } files[] = {
        {"bad-first.csv", "0.5,lots,1,0\n", ":1: field 2: \"lots\" is neither a rule name nor a number"},
        {"typo.csv", "NaN,1e0,cold,rule 4\n1,1,1,1\n", ":1: field 3: \"cold\" is neither a rule name nor a number"},
        {"mixed.csv", "\n# c\nNaN,1e0,0.5,rule 4\n",
         ":3: field 3: \"0.5\" is a number in a header of rule names (field 4 names a rule)"},
        {"twice.csv", "NaN,1e0,NaN,rule 4\n1,1,1,1\n", ":1: a second column for NaN"},
        {"missing.csv", "NaN,1e0,rule 4\n1,1,1\n", ":1: no column for cold, wet"},
        {"short.csv", "1e0,NaN,rule 4,\"cold, wet\"\n\"multi\nline\",1,1\n",
         ":2: 4 rules need 4 firing strengths, got 3"},
        {"word.csv", "1,1,1,1\n\"x\ny\",1,1,1\n\n1,1,2,lots\n", ":2: field 1: expected a number"},
        {"late-word.csv", "1,1,1,1\n1,1,1,1\n1,1,2,lots\n", ":3: field 4: expected a number, got \"lots\""},
        {"range.csv", "1,1,1e39,1\n", ":1: field 3: 1e39 is beyond the range of a single"},
        {"quote.csv", "1,1,1,1\n1,1,1,1\"\n", ":2: column 8: a quote inside an unquoted field"},
        {"header-only.csv", "NaN,1e0,\"cold, wet\",rule 4\n", ": no case (no row of firing strengths)"},
        {"empty.csv", "", ": no case (no row of firing strengths)"},
    };
    for (const auto& f : files) {
        SCOPED_TRACE(f.name);
        const std::string path = temporaryFile(f.name, f.text);
        const std::string message = casesMessage(system, path);
        EXPECT_EQ(message.rfind(path + f.message, 0), 0u) << message;
    }
}

}  // namespace
