/*
 * Writes case results to a stream as a table, CSV or JSON. Output is built up by calls in a fixed
 * order: writeResultsStart, then the cases with writeCaseSeparator between them, then
 * writeResultsEnd, or writeResultsStopped if a case fails. JSON depends on that order, since the
 * start leaves an object and an array open for a later call to close. The format and the case kind
 * must stay the same throughout, or header and cases will not match. writeResults and
 * writeCrispResults run the whole sequence over a finished list, and tables are passed on to the
 * readable table writers.
 */
#include <korvan/frontend/resultFormat.h>

#include <korvan/frontend/readableTable.h>

#include <korvan/frontend/callReport.h>
#include <korvan/frontend/inputText.h>
#include <korvan/frontend/valueFile.h>

#include <algorithm>

namespace korvan::frontend {
namespace {

// ---- CSV ----

std::string csvField(const std::string& text) {
    // Only a comma, a quote or a line break forces quoting, and inner quotes are then doubled: a"b
    // becomes "a""b".
    if (text.find_first_of(",\"\n\r") == std::string::npos) return text;
    std::string quotedText = "\"";
    for (const char ch : text) quotedText += ch == '"' ? std::string("\"\"") : std::string(1, ch);
    return quotedText + "\"";
}

// Three fixed columns, then one per rule in rule order; writeCsvCase must write its fields in the
// same order.
void writeCsvHeader(std::ostream& out, const SystemSpec& system) {
    out << "case,output,x";
    for (size_t r = 0; r < system.rules.size(); ++r) out << ',' << csvField(ruleLabel(system, r));
    out << '\n';
}

// Writes one row per sample point of each output, repeating the case number and output name so
// that each row can be read alone. Two outputs with 101 points each give 202 rows. The strengths
// and warnings of the case are not written in this format.
void writeCsvCase(std::ostream& out, const SystemSpec& system, const SamplePoints& points, const CaseResult& result) {
    for (size_t o = 0; o < system.outputs.size(); ++o) {
        for (size_t s = 0; s < points[o].size(); ++s) {
            out << result.number << ',' << csvField(system.outputs[o].name) << ',' << numberText(points[o][s]);
            for (size_t r = 0; r < system.rules.size(); ++r)
                out << ',' << numberText(impliedValue(system, result, o, r, s));
            out << '\n';
        }
    }
}

// ---- JSON ----

template <typename Element>
void appendArray(std::string& out, size_t count, const Element& element) {
    // Supplies only the brackets and commas. `element` gets an index and must append its value to
    // the same string, which the callers arrange by capturing it. A count of 0 gives "[]".
    out += '[';
    for (size_t i = 0; i < count; ++i) {
        if (i > 0) out += ',';
        element(i);
    }
    out += ']';
}

void appendJsonOutput(std::string& out, const SystemSpec& system, const SamplePoints& points, const CaseResult& result,
                      size_t o) {
    const VariableSpec& output = system.outputs[o];
    out += "{\"name\":";
    appendString(out, output.name);
    out += ",\"range\":[";
    appendNumber(out, output.low);
    out += ',';
    appendNumber(out, output.high);
    out += "],\"points\":";
    appendArray(out, points[o].size(), [&](size_t s) { appendNumber(out, points[o][s]); });
    out += ",\"rules\":";
    // Every rule is listed, including those with strength 0 that the table hides, so an array
    // position is a rule index.
    appendArray(out, system.rules.size(), [&](size_t r) {
        out += "{\"rule\":";
        appendString(out, ruleLabel(system, r));
        out += ",\"consequent\":";
        const std::string consequent = consequentText(system, r, o);
        // null marks a rule that concludes nothing about this output; its values are still
        // written, so the entries keep one shape.
        if (consequent.empty())
            out += "null";
        else
            appendString(out, consequent);
        out += ",\"values\":";
        appendArray(out, points[o].size(), [&](size_t s) { appendNumber(out, impliedValue(system, result, o, r, s)); });
        out += '}';
    });
    out += '}';
}

// Leaves the "cases" array and the outer object open. The cases are written into them, and
// writeResultsEnd or writeResultsStopped closes both.
void writeJsonHeader(std::ostream& out, const SystemSpec& system) {
    std::string document = "{\"implication\":";
    appendString(document, system.implication);
    out << document << ",\"samples\":" << system.numSamples << ",\"cases\":[";
}

// The case is put together in a string and sent to the stream in one go. It ends without a comma
// or line break, since only the caller knows whether another case follows.
void writeJsonCase(std::ostream& out, const SystemSpec& system, const SamplePoints& points, const CaseResult& result) {
    std::string document = "{\"case\":" + std::to_string(result.number) + ",\"strengths\":";
    appendArray(document, result.strengths.size(), [&](size_t r) { appendNumber(document, result.strengths[r]); });
    document += ",\"outputs\":";
    appendArray(document, system.outputs.size(),
                [&](size_t o) { appendJsonOutput(document, system, points, result, o); });
    document += ',';
    appendWarnings(document, result.warnings);
    out << document << '}';
}

// ---- Crisp outputs ----

void writeCsvRow(std::ostream& out, const std::vector<std::string>& fields) {
    // Fields are written as given, so names must already have been through csvField.
    for (size_t f = 0; f < fields.size(); ++f) out << (f == 0 ? "" : ",") << fields[f];
    out << '\n';
}

// Inputs come before outputs, in the order writeCrispCsvCase uses for its values.
void writeCrispCsvHeader(std::ostream& out, const SystemSpec& system) {
    std::vector<std::string> header;
    for (const VariableSpec& input : system.inputs) header.push_back(csvField(input.name));
    for (const VariableSpec& output : system.outputs) header.push_back(csvField(output.name));
    writeCsvRow(out, header);
}

// The row has no case number, so cases are told apart by their position. Strengths and warnings
// appear only in the JSON form.
void writeCrispCsvCase(std::ostream& out, const CrispCase& crisp) {
    std::vector<std::string> row;
    for (const float value : crisp.inputs) row.push_back(numberText(value));
    for (const float value : crisp.outputs) row.push_back(numberText(value));
    writeCsvRow(out, row);
}

// {"NAME": number, ...}
void appendNamedNumbers(std::string& out, const std::vector<VariableSpec>& variables,
                        const std::vector<float>& values) {
    // The values are matched to the variables by position, so there must be at least as many
    // values as variables.
    out += '{';
    for (size_t v = 0; v < variables.size(); ++v) {
        if (v > 0) out += ',';
        appendString(out, variables[v].name);
        out += ':';
        appendNumber(out, values[v]);
    }
    out += '}';
}

// The strengths come from the implication result inside the case, but the warnings are those of
// the crisp case itself. The case number is not written.
void writeCrispJsonCase(std::ostream& out, const SystemSpec& system, const CrispCase& crisp) {
    std::string document = "{\"inputs\":";
    appendNamedNumbers(document, system.inputs, crisp.inputs);
    document += ",\"outputs\":";
    appendNamedNumbers(document, system.outputs, crisp.outputs);
    document += ",\"strengths\":";
    const std::vector<float>& strengths = crisp.implication.strengths;
    appendArray(document, strengths.size(), [&](size_t r) { appendNumber(document, strengths[r]); });
    document += ',';
    appendWarnings(document, crisp.warnings);
    out << document << '}';
}

// "case":N,"error":{...},"warnings":[...]
void appendStop(std::string& document, int32_t caseNumber, const ErrorRecord& error,
                const std::vector<WarningRecord>& warnings) {
    // Adds members without enclosing braces, so the same text can close a document already begun
    // or fill one of its own.
    document += "\"case\":" + std::to_string(caseNumber) + ',';
    appendError(document, error);
    document += ',';
    appendWarnings(document, warnings);
}

}  // namespace

// A table needs no opening text, so nothing is written for it.
void writeResultsStart(std::ostream& out, ResultFormat format, const SystemSpec& system, CaseKind kind) {
    if (format == ResultFormat::Json) {
        if (kind == CaseKind::Crisp)
            out << "{\"cases\":[";
        else
            writeJsonHeader(out, system);
    } else if (format == ResultFormat::Csv) {
        if (kind == CaseKind::Crisp)
            writeCrispCsvHeader(out, system);
        else
            writeCsvHeader(out, system);
    }
}

// Meant for the gap between two cases, not after the last, where the comma would break the JSON.
// CSV rows already end their own lines, so that format gets nothing.
void writeCaseSeparator(std::ostream& out, ResultFormat format, CaseKind kind, const TableOptions& table) {
    if (format == ResultFormat::Json) out << ',';
    // Table cases that show their sets stand apart by a blank line; summary lines follow one another.
    if (format == ResultFormat::Table && (kind == CaseKind::Strengths || table.showSets)) out << '\n';
}

void writeCaseResult(std::ostream& out, ResultFormat format, const SystemSpec& system, const SamplePoints& points,
                     const CaseResult& result, const TableOptions& table) {
    switch (format) {
        case ResultFormat::Table: writeTableCase(out, table, system, points, result); break;
        case ResultFormat::Csv: writeCsvCase(out, system, points, result); break;
        case ResultFormat::Json: writeJsonCase(out, system, points, result); break;
    }
}

// The sample points and table options matter only to the table; CSV and JSON give the crisp values
// without the sets.
void writeCrispCase(std::ostream& out, ResultFormat format, const SystemSpec& system, const SamplePoints& points,
                    const CrispCase& crisp, const TableOptions& table) {
    switch (format) {
        case ResultFormat::Table: writeCrispTableCase(out, table, system, points, crisp); break;
        case ResultFormat::Csv: writeCrispCsvCase(out, crisp); break;
        case ResultFormat::Json: writeCrispJsonCase(out, system, crisp); break;
    }
}

// Closes the array and object opened by writeResultsStart, which is why "]}" fits both kinds of
// case.
void writeResultsEnd(std::ostream& out, ResultFormat format) {
    if (format == ResultFormat::Json) out << "]}\n";
}

// Takes the place of writeResultsEnd when a case fails. It closes the array of finished cases and
// adds the error beside it, as in {"cases":[...],"case":3,"error":{...},"warnings":[...]}. A
// separator must not have been written just before, as its comma would then stand in front of "]".
// In the other formats nothing is added, so the error has to be reported elsewhere.
void writeResultsStopped(std::ostream& out, ResultFormat format, int32_t caseNumber, const ErrorRecord& error,
                         const std::vector<WarningRecord>& warnings) {
    if (format != ResultFormat::Json) return;
    std::string document = "],";
    appendStop(document, caseNumber, error, warnings);
    out << document << "}\n";
}

// An empty list still gives a complete document, {"cases":[]} in JSON and the header row alone in
// CSV.
void writeCrispResults(std::ostream& out, ResultFormat format, const SystemSpec& system, const SamplePoints& points,
                       const std::vector<CrispCase>& cases, const TableOptions& table) {
    writeResultsStart(out, format, system, CaseKind::Crisp);
    for (size_t c = 0; c < cases.size(); ++c) {
        if (c > 0) writeCaseSeparator(out, format, CaseKind::Crisp, table);
        writeCrispCase(out, format, system, points, cases[c], table);
    }
    writeResultsEnd(out, format);
}

// The size of the number is the term's position counted from 1, and its sign says whether the term
// is complemented. So 2 gives the name of mfs[1], -2 gives "not " and that name, and 0 gives ""
// because the rule does not mention the output. The size must not exceed the number of terms.
std::string consequentText(const SystemSpec& system, size_t rule, size_t output) {
    const float term = system.rules[rule].consequent[output];
    if (term == 0.0f) return "";
    const size_t k = static_cast<size_t>(term < 0.0f ? -term : term);
    const std::string& name = system.outputs[output].mfs[k - 1].name;
    return term < 0.0f ? "not " + name : name;
}

// Uses appendNumber so that numbers read the same in all formats. Where that writes a quoted
// string, the quotes belong to JSON alone and are taken off here.
std::string numberText(float number) {
    std::string text;
    appendNumber(text, number);
    if (text.front() == '"') return text.substr(1, text.size() - 2);
    return text;
}

// The counterpart of writeCrispResults for cases given by strengths; the separator precedes each
// case but the first, so none trails.
void writeResults(std::ostream& out, ResultFormat format, const SystemSpec& system, const SamplePoints& points,
                  const std::vector<CaseResult>& cases, const TableOptions& table) {
    writeResultsStart(out, format, system, CaseKind::Strengths);
    for (size_t c = 0; c < cases.size(); ++c) {
        if (c > 0) writeCaseSeparator(out, format, CaseKind::Strengths, table);
        writeCaseResult(out, format, system, points, cases[c], table);
    }
    writeResultsEnd(out, format);
}

// Writes a whole document of its own, so it suits a failure before writeResultsStart; after that,
// writeResultsStopped has to continue the open one.
void writeJsonError(std::ostream& out, int32_t caseNumber, const HostError& raised) {
    std::string document = "{";
    appendStop(document, caseNumber, raised.record(), raised.warnings());
    out << document << "}\n";
}

}  // namespace korvan::frontend
