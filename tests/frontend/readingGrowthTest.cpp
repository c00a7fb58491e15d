// Reading takes time in proportion to the text: ten times the names (struct fields, rules, functions,
// variables, in JSON, FLL and FCL) take about ten times as long, not a hundred. Each case reads a file of 5,000 and one
// of 50,000 names and compares the times with a generous bound.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>

#include <korvan/frontend/jsonReader.h>
#include <korvan/frontend/systemFile.h>
#include <korvan/frontend/systemFormats.h>
#include <korvan/frontend/valueFile.h>

namespace {

constexpr size_t kFew = 5000;
constexpr size_t kMany = 50000;
// Linear growth gives about 10; the square of the count would give 100.
constexpr double kGrowthBound = 40.0;

// "PREFIX0SUFFIX,PREFIX1SUFFIX,..." for i below count, with {i} in either replaced by i.
std::string listed(size_t count, const std::string& item, char separator = ',') {
    std::string out;
    for (size_t i = 0; i < count; ++i) {
        if (i > 0) out += separator;
        std::string entry = item;
        for (size_t at = entry.find("{i}"); at != std::string::npos; at = entry.find("{i}"))
            entry.replace(at, 3, std::to_string(i));
        out += entry;
    }
    return out;
}

const std::string kOutput =
    R"({"name": "y", "range": [0, 1], "mfs": [{"name": "a", "type": "trimf", "params": [0, 0.5, 1]}]})";

struct GrowthCase {
    const char* what;
    std::function<std::string(size_t)> text;
    std::function<void(const std::string&)> read;
};

void readValues(const std::string& text) { korvan::frontend::parseValues(text); }
void readSystem(const std::string& text) { korvan::frontend::parseSystem(korvan::frontend::parseJson(text)); }
void readFll(const std::string& text) { korvan::frontend::parseFll(text); }
void readFcl(const std::string& text) { korvan::frontend::parseFcl(text); }

const std::string kFllInput = "InputVariable: x\nrange: 0 1\nterm: a Triangle 0 0.5 1\n";
const std::string kFllOutput = "OutputVariable: y\nrange: 0 1\naggregation: Maximum\ndefuzzifier: Centroid 2\n";
const std::string kFclHeader =
    "FUNCTION_BLOCK\nVAR_INPUT\nx : REAL;\nEND_VAR\nVAR_OUTPUT\ny : REAL;\nEND_VAR\nFUZZIFY x\nRANGE := (0 .. 1);\n"
    "TERM a := Triangle 0 0.5 1;\nEND_FUZZIFY\nDEFUZZIFY y\nRANGE := (0 .. 1);\nMETHOD : COG;\nACCU : MAX;\n"
    "RESOLUTION := 2;\n";

const GrowthCase kCases[] = {
    {"a struct of many fields", [](size_t n) { return "[{" + listed(n, R"("f{i}": {i})") + "}]"; }, readValues},
    {"a struct array of many fields",
     [](size_t n) {
         return R"([{"class": "struct", "size": [1, 2], "fields": [)" + listed(n, R"("f{i}")") + R"(], "data": [{)" +
                listed(n, R"("f{i}": 1)") + "}, {" + listed(n, R"("f{i}": 2)") + "}]}]";
     },
     readValues},
    {"many named rules and strengths naming them",
     [](size_t n) {
         return R"({"outputs": [)" + kOutput + R"(], "rules": [)" + listed(n, R"({"name": "r{i}", "then": ["a"]})") +
                R"(], "strengths": {)" + listed(n, R"("r{i}": 0.5)") + "}}";
     },
     readSystem},
    {"many functions named in rules",
     [](size_t n) {
         return R"({"outputs": [{"name": "y", "range": [0, 1], "mfs": [)" +
                listed(n, R"({"name": "m{i}", "type": "trimf", "params": [0, 0.5, 1]})") + R"(]}], "rules": [)" +
                listed(n, R"({"then": {"y": "not m{i}"}})") + "]}";
     },
     readSystem},
    {"many outputs named in a rule (inputs are read the same way)",
     [](size_t n) {
         return R"({"samples": 2, "outputs": [)" +
                listed(
                    n,
                    R"({"name": "y{i}", "range": [0, 1], "mfs": [{"name": "a", "type": "trimf", "params": [0, 0.5, 1]}]})") +
                R"(], "rules": [{"then": {)" + listed(n, R"("y{i}": "a")") + "}}]}";
     },
     readSystem},
    {"FLL: many terms named in named rules",
     [](size_t n) {
         return kFllInput + kFllOutput + listed(n, "term: m{i} Triangle 0 0.5 1", '\n') + "\nRuleBlock:\n" +
                listed(n, "rule: if x is a then y is m{i} # name: r{i}", '\n') + "\n";
     },
     readFll},
    {"FLL: many inputs named in a rule",
     [](size_t n) {
         return listed(n, "InputVariable: x{i}\nrange: 0 1\nterm: a Triangle 0 0.5 1", '\n') + "\n" + kFllOutput +
                "term: a Triangle 0 0.5 1\nRuleBlock:\nrule: if " + listed(n, "and x{i} is a", ' ').substr(4) +
                " then y is a\n";
     },
     readFll},
    {"FCL: many terms named in rules",
     [](size_t n) {
         return kFclHeader + listed(n, "TERM m{i} := Triangle 0 0.5 1;", '\n') + "\nEND_DEFUZZIFY\nRULEBLOCK r\n" +
                listed(n, "RULE {i} : IF x IS a THEN y IS m{i};", '\n') + "\nEND_RULEBLOCK\nEND_FUNCTION_BLOCK\n";
     },
     readFcl},
};

// The best of `attempts` readings: the small reading is the one a busy machine disturbs most.
double bestSeconds(const GrowthCase& c, const std::string& text, int attempts) {
    double best = 1e300;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        const auto start = std::chrono::steady_clock::now();
        c.read(text);
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

TEST(ReadingGrowth, TenTimesTheNamesTakeAboutTenTimesAsLong) {
    for (const GrowthCase& c : kCases) {
        SCOPED_TRACE(c.what);
        const std::string fewText = c.text(kFew);
        const std::string manyText = c.text(kMany);
        // A first reading of the larger text gets the memory it needs from the system; then both are timed.
        c.read(manyText);
        // A busy machine may slow one round; quadratic reading fails every round by far.
        double few = 0.0;
        double many = 0.0;
        for (int round = 0; round < 3; ++round) {
            few = bestSeconds(c, fewText, 5);
            many = bestSeconds(c, manyText, 2);
            if (many < kGrowthBound * few) break;
        }
        EXPECT_LT(many, kGrowthBound * few) << few << " s for " << kFew << ", " << many << " s for " << kMany;
    }
}

}  // namespace
