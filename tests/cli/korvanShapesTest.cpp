// `korvan shapes` as a user runs it: the table and each shape in full against the shape catalogue, the
// names and options it refuses, the pictures it draws through the module, and docs/shapes.md with its
// committed pictures kept in step with both.
#include <gtest/gtest.h>

#include <bit>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <span>
#include <sstream>

#include "membership/shapeCatalogue.h"
#include "support/programRun.h"
#include "support/xmlCheck.h"

namespace {

using testing_support::contentsOf;
using testing_support::ProgramRun;
using testing_support::scratchFolder;
using testing_support::shellQuoted;

// The arguments travel as one command-line string, so a caller must pass a path or an odd name
// through shellQuoted first to keep it a single argument.
ProgramRun korvan(const std::string& arguments) { return testing_support::runProgram(KORVAN_EXECUTABLE, arguments); }

std::string sourcePath(const std::string& relative) { return std::string(KORVAN_SOURCE_DIR) + "/" + relative; }

// Newlines are dropped and a final newline adds no empty last line: "a\nb\n" gives two lines. The
// exact line count checked for a single shape depends on this.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The returned span is a view into the shape, so the shape must outlive it. Only the first
// parameterCount entries count as parameters; the same number bounds the example values compared
// below.
std::span<const ParameterInfo> parametersOf(const ShapeInfo& shape) {
    return std::span(shape.parameters).first(static_cast<size_t>(shape.parameterCount));
}

// The parameters in order, "[sigma, c]".
std::string symbolList(const ShapeInfo& shape) {
    std::string text;
    for (const ParameterInfo& parameter : parametersOf(shape))
        text += (text.empty() ? "" : ", ") + std::string(parameter.symbol);
    return "[" + text + "]";
}

// What the validator checks: the count, then each value test in its order.
std::string expectedRule(const ShapeInfo& shape) {
    const std::string count = std::to_string(shape.parameterCount);
    std::string rule = shape.exactCount ? "exactly " + count + " parameters"
                                        : "at least " + count + " parameters (more are ignored, with a warning)";
    // The first condition follows "; " and later ones ", ", so three exact parameters with two
    // conditions A and B read "exactly 3 parameters; A, B". With no value rules the text ends
    // after the count.
    for (size_t k = 0; k < valueRuleCount(shape); ++k)
        rule += (k == 0 ? "; " : ", ") + std::string(shape.valueRules[k].condition);
    return rule;
}

// "[1.5, 5]" read back as singles.
std::vector<float> numbersIn(const std::string& list) {
    // The first and last characters are cut off unchecked, so the text must not be empty. "[1.5,
    // 5]" leaves the fields "1.5" and " 5"; strtof skips the leading space. A field that is no
    // number becomes 0 rather than an error.
    std::vector<float> numbers;
    std::istringstream in(list.substr(1, list.size() - 2));
    for (std::string field; std::getline(in, field, ',');) numbers.push_back(std::strtof(field.c_str(), nullptr));
    return numbers;
}

// Comparing bit patterns demands the very same single: 0 and -0 differ here, though == calls them
// equal.
std::vector<uint32_t> bitsOf(std::span<const float> values) {
    std::vector<uint32_t> bits;
    for (const float value : values) bits.push_back(std::bit_cast<uint32_t>(value));
    return bits;
}

// The position in the output only moves forward, so an entry printed out of catalogue order is not
// found and the test stops there. Lines between entries, such as headings, are skipped without
// complaint.
TEST(KorvanShapes, TheTableGivesEveryShapeInCatalogueOrder) {
    const ProgramRun run = korvan("shapes");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const std::vector<std::string> lines = linesOf(run.out);
    // Ten is also the width of the name column, so continuation lines start under the description.
    // "trimf" gets five spaces of padding. Names must stay shorter than ten characters: at ten no
    // space would follow the name for the search to match, and beyond that the unsigned
    // subtraction wraps.
    const std::string indent(10, ' ');
    size_t at = 0;
    for (const ShapeInfo& shape : kShapeCatalogue) {
        SCOPED_TRACE(std::string(shape.name));
        // The search includes the space after the name, so a longer name that merely starts with
        // this one does not match.
        const std::string name(shape.name);
        while (at < lines.size() && lines[at].compare(0, name.size() + 1, name + " ") != 0) ++at;
        // This covers both a missing entry and one cut short at the end of the output, and it
        // guards the reads up to lines[at + 3].
        ASSERT_LE(at + 4, lines.size()) << "no entry after the previous shape's";
        EXPECT_EQ(lines[at],
                  name + std::string(10 - name.size(), ' ') + std::string(shape.description) + " " + symbolList(shape));
        std::string meanings;
        for (const ParameterInfo& parameter : parametersOf(shape))
            meanings +=
                (meanings.empty() ? "" : ", ") + std::string(parameter.symbol) + ": " + std::string(parameter.meaning);
        EXPECT_EQ(lines[at + 1], indent + meanings);
        EXPECT_EQ(lines[at + 2], indent + "rule: " + expectedRule(shape));
        EXPECT_EQ(lines[at + 3], indent + "y = " + std::string(shape.formula));
        at += 4;
    }
}

TEST(KorvanShapes, ANameShowsThatShapeInFull) {
    for (const ShapeInfo& shape : kShapeCatalogue) {
        const std::string name(shape.name);
        SCOPED_TRACE(name);
        const ProgramRun run = korvan("shapes " + name);
        ASSERT_EQ(run.status, 0) << run.err;
        const std::vector<std::string> lines = linesOf(run.out);
        const size_t count = static_cast<size_t>(shape.parameterCount);
        // Six lines are fixed: heading, parameter heading, rule, formula, example and pointer to
        // the document. With three parameters there are nine lines, the rows at 2 to 4 and the
        // rule at 5. The later indexing relies on this check.
        ASSERT_EQ(lines.size(), 6 + count) << run.out;
        EXPECT_EQ(lines[0], name + ": " + std::string(shape.description));
        EXPECT_EQ(lines[1], "parameters, in this order: " + symbolList(shape));
        for (size_t k = 0; k < count; ++k) {
            // Reading by fields leaves the column spacing of the row free. The meaning is the
            // whole rest of the line, since it may contain spaces itself.
            std::istringstream row(lines[2 + k]);
            std::string position;
            std::string symbol;
            row >> position >> symbol;
            std::string meaning;
            std::getline(row >> std::ws, meaning);
            EXPECT_EQ(position, std::to_string(k + 1));
            EXPECT_EQ(symbol, shape.parameters[k].symbol);
            EXPECT_EQ(meaning, shape.parameters[k].meaning);
        }
        EXPECT_EQ(lines[2 + count], "rule:     " + expectedRule(shape));
        EXPECT_EQ(lines[3 + count], "formula:  y = " + std::string(shape.formula));
        const std::string examplePrefix = "example:  \"type\": \"" + name + "\", \"params\": ";
        // This must stop the test on a mismatch, because substr below throws when the line is
        // shorter than the prefix.
        ASSERT_EQ(lines[4 + count].compare(0, examplePrefix.size(), examplePrefix), 0) << lines[4 + count];
        // The numbers are compared as singles, so any decimal spelling that reads back to the same
        // bits passes.
        EXPECT_EQ(bitsOf(numbersIn(lines[4 + count].substr(examplePrefix.size()))),
                  bitsOf(std::span(shape.example).first(count)));
        EXPECT_EQ(lines[5 + count], "more:     docs/shapes.md#" + name);
    }
}

TEST(KorvanShapes, AnUnknownNameIsAUsageErrorThatListsTheNames) {
    // Near misses of real names: a prefix, an extension, another case, a trailing space, nothing.
    for (const char* name : {"foo", "gauss", "gaussmf2", "Trimf", "trimf ", ""}) {
        SCOPED_TRACE(std::string("\"") + name + "\"");
        // Quoting keeps the trailing space of "trimf " and turns the empty name into a real
        // argument. Unquoted, the empty case would be plain "shapes", which prints the table and
        // succeeds.
        const ProgramRun run = korvan("shapes " + shellQuoted(name));
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find("unknown shape"), std::string::npos) << run.err;
        for (const ShapeInfo& shape : kShapeCatalogue)
            EXPECT_NE(run.err.find(std::string(shape.name)), std::string::npos) << shape.name;
    }
}

TEST(KorvanShapes, FaultyPictureRequestsWriteNothing) {
    struct Case {
        const char* arguments;  // after "shapes", before --plot PATH when plotted
        bool plotted;
        int status;
        const char* message;  // in the error output
    };
    // Status 2 stands for a request refused as wrong usage, status 1 for an error raised by the
    // module. Values are counted from 1, so the x in 1,x,3 is value 2. In the range -3e38,3e38
    // each end fits a single, but the width of 6e38 does not.
    const Case cases[] = {
        {"", true, 2, "--plot requires NAME"},
        {"trimf --params 1,2,3", false, 2, "--params requires --plot"},
        {"trimf --range 0,1", false, 2, "--range requires --plot"},
        {"trimf --params 1,x,3", true, 2, "--params: value 2"},
        {"trimf --range 5,1", true, 2, "--range"},
        {"trimf --range 0", true, 2, "--range"},
        {"trimf --range 0,1,2", true, 2, "--range"},
        {"trimf --range 0,Inf", true, 2, "--range"},
        {"trimf --range -3e38,3e38", true, 2, "--range"},
        // Parameters the validator refuses: the module raises, as in a run.
        {"trimf --params 3,2,1", true, 1, "sorvel:general:errTrimf_InvalidParamA"},
        {"linsmf --params 1,2,3", true, 1, "sorvel:general:errLinsmf_InvalidParamLength"},
        {"gaussmf --params 0,5", true, 1, "sorvel:general:errGaussmf_InvalidParamValue"},
    };
    const std::string picture = scratchFolder() + "refused.svg";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        // All cases share one path, so a picture left by an earlier run or case must go first, or
        // the existence check would blame the wrong request. Removing a file that is not there is
        // no error.
        std::filesystem::remove(picture);
        const ProgramRun run =
            korvan(std::string("shapes ") + c.arguments + (c.plotted ? " --plot " + shellQuoted(picture) : ""));
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_FALSE(std::filesystem::exists(picture));
    }
}

TEST(KorvanShapes, AnUnwritablePictureIsAMachineFailure) {
    // On Linux /dev/full opens normally but every write fails for lack of space, so the program
    // has to notice the failure while writing or flushing, not on opening. Status 3 keeps this
    // apart from usage errors and module errors.
    const ProgramRun run = korvan("shapes trimf --plot /dev/full");
    EXPECT_EQ(run.status, 3);
    EXPECT_NE(run.err.find("/dev/full"), std::string::npos) << run.err;
}

TEST(KorvanShapes, APictureShowsTheGivenParametersAndMarksThePositions) {
    const std::string picture = scratchFolder() + "gauss2mf.svg";
    const ProgramRun run = korvan("shapes gauss2mf --params 0.5,2,1,6 --range -1,9 --plot " + shellQuoted(picture));
    ASSERT_EQ(run.status, 0) << run.err;
    // Labels are searched with the surrounding > and <, so they must be the complete text of an
    // element.
    const std::string svg = contentsOf(picture);
    EXPECT_EQ(testing_support::xmlFaults(svg), "");
    EXPECT_NE(svg.find(">gauss2mf [sigma1, c1, sigma2, c2] = [0.5, 2, 1, 6]<"), std::string::npos);
    // The centres are points on the axis; the widths are not.
    EXPECT_NE(svg.find(">c1 = 2<"), std::string::npos);
    EXPECT_NE(svg.find(">c2 = 6<"), std::string::npos);
    // The title also contains sigma1 and sigma2, but never followed by " = ", so only a marker
    // label could match here.
    EXPECT_EQ(svg.find("sigma1 = "), std::string::npos);
    EXPECT_EQ(svg.find("sigma2 = "), std::string::npos);
    EXPECT_NE(svg.find("<polyline"), std::string::npos);
    // A position beyond the range drawn is not marked outside the plot.
    ASSERT_EQ(korvan("shapes trimf --params 2,5,12 --plot " + shellQuoted(picture)).status, 0);
    // The same file is overwritten, and the status check before this keeps the old picture from
    // being read as the new one. No range is given, so the default one has to include 5 and end
    // before 12. The title lists 12 too, but not as "c = 12".
    const std::string cut = contentsOf(picture);
    EXPECT_NE(cut.find(">b = 5<"), std::string::npos);
    EXPECT_EQ(cut.find("c = 12"), std::string::npos);
}

TEST(KorvanShapes, TheCommittedPicturesAreWhatTheScriptDraws) {
    // The script is given the program under test and a scratch folder, and its pictures are then
    // compared with the committed ones.
    const std::string folder = scratchFolder() + "pictures";
    const ProgramRun run =
        testing_support::runProgram("/bin/bash", shellQuoted(sourcePath("scripts/shapePictures.sh")) + " " +
                                                     shellQuoted(KORVAN_EXECUTABLE) + " " + shellQuoted(folder));
    ASSERT_EQ(run.status, 0) << run.err;
    std::set<std::string> expected;
    for (const ShapeInfo& shape : kShapeCatalogue) {
        const std::string file = std::string(shape.name) + ".svg";
        SCOPED_TRACE(file);
        expected.insert(file);
        const std::string committed = contentsOf(sourcePath("docs/shapes/" + file));
        // Two empty texts would compare equal below, so an empty committed picture has to fail
        // here.
        ASSERT_FALSE(committed.empty());
        EXPECT_EQ(testing_support::xmlFaults(committed), "");
        EXPECT_TRUE(committed == contentsOf(folder + "/" + file)) << "run scripts/shapePictures.sh";
    }
    // The loop above finds missing or outdated pictures; this finds the reverse, such as a picture
    // whose shape has left the catalogue. Any other entry in docs/shapes fails it as well.
    std::set<std::string> committedFiles;
    for (const auto& entry : std::filesystem::directory_iterator(sourcePath("docs/shapes")))
        committedFiles.insert(entry.path().filename().string());
    EXPECT_EQ(committedFiles, expected);
}

TEST(KorvanShapes, TheDocumentShowsWhatTheCommandPrints) {
    const std::string document = contentsOf(sourcePath("docs/shapes.md"));
    const ProgramRun table = korvan("shapes");
    ASSERT_EQ(table.status, 0) << table.err;
    // The output must stand between the fences character for character, so a change to the printed
    // text needs the same change in the document.
    EXPECT_NE(document.find("```\n" + table.out + "```\n"), std::string::npos) << "the table of `korvan shapes`";
    for (const ShapeInfo& shape : kShapeCatalogue) {
        const std::string name(shape.name);
        SCOPED_TRACE(name);
        const ProgramRun full = korvan("shapes " + name);
        ASSERT_EQ(full.status, 0) << full.err;
        // The newlines on both sides make the heading match as a whole line, so a longer name with
        // the same start is not taken for it.
        const size_t section = document.find("\n## " + name + "\n");
        ASSERT_NE(section, std::string::npos);
        // Starting one character later skips this section's own heading. For the last section next
        // is npos, and the length is then so large that substr runs to the end of the document.
        // Limiting the text this way means a picture link or output under another shape's heading
        // does not count.
        const size_t next = document.find("\n## ", section + 1);
        const std::string text = document.substr(section, next - section);
        EXPECT_NE(text.find("](shapes/" + name + ".svg)"), std::string::npos);
        EXPECT_NE(text.find("```\n" + full.out + "```\n"), std::string::npos);
    }
}

TEST(KorvanShapes, RunHelpPointsToTheShapes) {
    const ProgramRun run = korvan("run --help");
    ASSERT_EQ(run.status, 0) << run.err;
    // The help is expected on standard output with status 0, not among the errors.
    EXPECT_NE(run.out.find("korvan shapes"), std::string::npos);
    EXPECT_NE(run.out.find("docs/shapes.md"), std::string::npos);
}

}  // namespace
