/*
 * Writes cases as aligned text for a reader. Both case writers print the start of a line and can
 * hand over to writeSets, which chooses the rules to show once and passes that same list to the
 * strengths line and to each output's table, so the two agree. A table is built whole as columns
 * of finished text before writeAligned prints it, because a column's width depends on its longest
 * cell. Numbers go through readableNumber, and sample points through samplePointText, which looks
 * for the shortest text that still tells neighbouring points apart.
 */
#include <korvan/frontend/readableTable.h>

#include <korvan/frontend/inputText.h>
#include <korvan/frontend/resultFormat.h>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace korvan::frontend {
namespace {

// The largest single is 39 digits before the point.
constexpr size_t kFixedTextSize = 64;
// Bounds the search in samplePointText; a point that needs more decimals is written by numberText.
constexpr int32_t kMostSampleDecimals = 9;

// The buffer has room for a sign, 39 digits, the point and 23 decimals, so `decimals` has to stay
// within that for the largest numbers.
std::string fixedText(double number, int32_t decimals) {
    char text[kFixedTextSize];
    const auto end = std::to_chars(text, text + sizeof text, number, std::chars_format::fixed, decimals).ptr;
    return std::string(text, end);
}

// Reads back what fixedText wrote, so that samplePointText can measure the rounding error. Text
// that does not parse gives 0.
double valueOf(const std::string& text) {
    double value = 0.0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

// Columns printed together need equal cell counts, since writeAligned takes the number of lines
// from the first one.
struct Column {
    std::vector<std::string> cells;  // the header lines first, then one per sample
};

// Pads on the left, so cells line up at their right edge, with two spaces between columns. With
// widths 5 and 3, the cells "0.5" and "1" give "  0.5    1". Widths count bytes, not displayed
// characters.
void writeAligned(std::ostream& out, const std::vector<Column>& columns) {
    if (columns.empty()) return;
    std::vector<size_t> widths;
    for (const Column& column : columns) {
        size_t width = 0;
        for (const std::string& cell : column.cells) width = std::max(width, cell.size());
        widths.push_back(width);
    }
    for (size_t line = 0; line < columns[0].cells.size(); ++line) {
        std::string text;
        for (size_t c = 0; c < columns.size(); ++c) {
            const std::string& cell = columns[c].cells[line];
            text += std::string(c == 0 ? 0 : 2, ' ') + std::string(widths[c] - cell.size(), ' ') + cell;
        }
        out << text << '\n';
    }
}

// The rules whose implied sets the table shows, in rule order.
std::vector<size_t> shownRules(const TableOptions& options, const CaseResult& result) {
    std::vector<size_t> rules;
    // The test is "not equal to 0", so a negative or NaN strength is shown too.
    for (size_t r = 0; r < result.strengths.size(); ++r)
        if (options.allRules || result.strengths[r] != 0.0f) rules.push_back(r);
    return rules;
}

// "implication M, firing strengths RULE = v, ..." of the rules shown and, when rules are hidden, a line saying
// how many.
void writeStrengths(std::ostream& out, const TableOptions& options, const SystemSpec& system, const CaseResult& result,
                    const std::vector<size_t>& shown) {
    std::string text;
    for (const size_t r : shown) {
        text += (text.empty() ? "" : ", ") + escapedText(ruleLabel(system, r)) + " = " +
                readableNumber(result.strengths[r], options);
    }
    // An empty text has two causes, told apart here: the case has no strengths at all, or all of
    // them are 0 and were left out.
    out << "implication " << system.implication << ", firing strengths "
        << (text.empty() ? (result.strengths.empty() ? "(no rules)" : "(none above 0)") : text) << '\n';
    // With 5 strengths and 2 shown, the line starts "3 of 5 rules have"; with 4 shown it starts "1
    // of 5 rules has".
    const size_t hidden = result.strengths.size() - shown.size();
    if (hidden > 0) {
        out << hidden << " of " << result.strengths.size()
            << (hidden == 1 ? " rules has firing strength 0 and is not shown"
                            : " rules have firing strength 0 and are not shown")
            << " (--all-rules shows them)\n";
    }
}

// N samples leave N - 1 gaps: a range of 0 to 10 with 101 samples gives 0.1. Fewer than two
// samples have no gap, and the 0 returned for them makes samplePointText fall back to
// readableNumber.
double spacingOf(const SystemSpec& system, size_t o) {
    if (system.numSamples < 2) return 0.0;
    const VariableSpec& output = system.outputs[o];
    return (static_cast<double>(output.high) - static_cast<double>(output.low)) / (system.numSamples - 1);
}

// One output's table; `aggregated` is its aggregated set, or null when the case has none.
void writeOutputTable(std::ostream& out, const TableOptions& options, const SystemSpec& system,
                      const SamplePoints& points, const CaseResult& result, size_t o, const std::vector<size_t>& rules,
                      const std::vector<float>* aggregated) {
    const VariableSpec& output = system.outputs[o];
    out << "output " << escapedText(output.name) << " [" << readableNumber(output.low, options) << ", "
        << readableNumber(output.high, options) << "]\n";
    // Column 0 holds the sample points and column 1 + c the rule rules[c]. Each column starts with
    // two header cells, so the sample rows stay level.
    std::vector<Column> columns(1 + rules.size());
    columns[0].cells = {"rule:", escapedText(output.name) + " is:"};
    for (size_t c = 0; c < rules.size(); ++c) {
        const std::string consequent = consequentText(system, rules[c], o);
        columns[1 + c].cells = {escapedText(ruleLabel(system, rules[c])),
                                consequent.empty() ? "-" : escapedText(consequent)};
    }
    // Appended after the rule columns, so that columns.back() below is the aggregated one.
    if (aggregated != nullptr) columns.push_back(Column{{"aggregated:", system.aggregation}});
    const double spacing = spacingOf(system, o);
    for (size_t s = 0; s < points[o].size(); ++s) {
        columns[0].cells.push_back(samplePointText(points[o][s], spacing, options));
        for (size_t c = 0; c < rules.size(); ++c)
            columns[1 + c].cells.push_back(readableNumber(impliedValue(system, result, o, rules[c], s), options));
        if (aggregated != nullptr) columns.back().cells.push_back(readableNumber((*aggregated)[s], options));
    }
    writeAligned(out, columns);
}

// The strengths, then per output a blank line and its table.
void writeSets(std::ostream& out, const TableOptions& options, const SystemSpec& system, const SamplePoints& points,
               const CaseResult& result, const std::vector<std::vector<float>>& aggregated) {
    const std::vector<size_t> rules = shownRules(options, result);
    writeStrengths(out, options, system, result, rules);
    for (size_t o = 0; o < system.outputs.size(); ++o) {
        out << '\n';
        // An empty `aggregated` means the case has no aggregated sets; otherwise it needs one set
        // per output.
        writeOutputTable(out, options, system, points, result, o, rules, aggregated.empty() ? nullptr : &aggregated[o]);
    }
}

// "NAME = value, ..." for a case's values of the variables.
std::string assignments(const TableOptions& options, const std::vector<VariableSpec>& variables,
                        const std::vector<float>& values) {
    std::string text;
    for (size_t v = 0; v < variables.size(); ++v)
        text += (v == 0 ? "" : ", ") + escapedText(variables[v].name) + " = " + readableNumber(values[v], options);
    return text;
}

}  // namespace

// Infinities and NaN go to numberText even when decimals are set, as a fixed number of decimals
// means nothing for them.
std::string readableNumber(float number, const TableOptions& options) {
    if (!options.decimals || !std::isfinite(number)) return numberText(number);
    return fixedText(static_cast<double>(number), *options.decimals);
}

// Tries 0, 1, 2 ... decimals and takes the first text within a thousandth of the spacing. With
// spacing 0.1, the single nearest 0.3 fails as "0", which is 0.3 away, and passes as "0.3", which
// is about 0.00000001 away. Decimals set in the options take precedence over this search. The
// negated comparison also turns away a NaN spacing.
std::string samplePointText(float x, double spacing, const TableOptions& options) {
    if (options.decimals || !std::isfinite(x) || !(spacing > 0.0) || !std::isfinite(spacing))
        return readableNumber(x, options);
    const double tolerance = spacing / 1000.0;
    for (int32_t decimals = 0; decimals <= kMostSampleDecimals; ++decimals) {
        const std::string text = fixedText(static_cast<double>(x), decimals);
        if (std::fabs(valueOf(text) - static_cast<double>(x)) <= tolerance) return text;
    }
    // Reached only with very close points: nine decimals are off by at most 5e-10, so the spacing
    // must be below about 5e-7.
    return numberText(x);
}

// No line break follows the case number, because the strengths line continues it. The empty last
// argument leaves out the aggregated column.
void writeTableCase(std::ostream& out, const TableOptions& options, const SystemSpec& system,
                    const SamplePoints& points, const CaseResult& result) {
    out << "case " << result.number << ": ";
    writeSets(out, options, system, points, result, {});
}

// The summary line is written in any case; the sets follow only on request and come from the
// implication result kept inside the crisp case.
void writeCrispTableCase(std::ostream& out, const TableOptions& options, const SystemSpec& system,
                         const SamplePoints& points, const CrispCase& crisp) {
    const std::string inputs = assignments(options, system.inputs, crisp.inputs);
    out << "case " << crisp.number << ": " << (inputs.empty() ? "(no inputs)" : inputs) << " -> "
        << assignments(options, system.outputs, crisp.outputs) << '\n';
    if (options.showSets) writeSets(out, options, system, points, crisp.implication, crisp.aggregated);
}

}  // namespace korvan::frontend
