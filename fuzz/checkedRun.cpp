/*
 * Evaluates a system's cases through the module, renders the plot and the three result formats in
 * memory, and checks that they are well formed and carry the computed values. checkedRun is the
 * entry: it turns away systems that are too large, takes a heap snapshot, lets runAndWrite do the
 * work and compares the heap once all its locals are gone. A module error with a proper identifier
 * that also reads back as a JSON error document is an accepted ending, and the heap check still
 * follows it.
 */
#include <nlohmann/json.hpp>

#include <bit>
#include <cmath>
#include <sstream>

#include <korvan/frontend/caseEvaluation.h>
#include <korvan/frontend/resultFormat.h>
#include <korvan/frontend/svgPlot.h>
#include "fuzz/fuzzCases.h"
#include "fuzz/runChecks.h"

namespace korvan_fuzz {

namespace {

using korvan::frontend::CaseResult;
using korvan::frontend::ResultFormat;
using korvan::frontend::SamplePoints;
using korvan::frontend::SystemSpec;
using nlohmann::json;

std::string written(ResultFormat format, const SystemSpec& system, const SamplePoints& points,
                    const std::vector<CaseResult>& results) {
    std::ostringstream out;
    korvan::frontend::writeResults(out, format, system, points, results);
    return out.str();
}

// A number of the JSON results as the value it stands for: NaN equal to NaN, -0 distinct from +0.
bool sameNumber(const json& written, float value) {
    // JSON has no literals for non-finite numbers, so they are expected as the strings "NaN",
    // "Inf" and "-Inf"; a finite value written as a string fails.
    if (written.is_string()) {
        const std::string& text = written.get_ref<const std::string&>();
        if (std::isnan(value)) return text == "NaN";
        return std::isinf(value) && text == (value > 0.0f ? "Inf" : "-Inf");
    }
    // Narrowing to float before comparing bits lets the text 0.1 match 0.1f, though as doubles the
    // two differ. Comparing bits rather than using == is what tells -0 from +0.
    return written.is_number() &&
           std::bit_cast<uint32_t>(static_cast<float>(written.get<double>())) == std::bit_cast<uint32_t>(value);
}

// The JSON results read back hold every case, output, rule and sample point, each value the one computed.
std::string jsonProblem(const std::string& text, const SystemSpec& system, const SamplePoints& points,
                        const std::vector<CaseResult>& results) {
    // With exceptions turned off, a parse failure gives a discarded value, tested on the next
    // line.
    const json document = json::parse(text, nullptr, false);
    if (document.is_discarded()) return "the JSON results do not read back";
    const json& cases = document["cases"];
    if (!cases.is_array() || cases.size() != results.size()) return "the JSON results have the wrong cases";
    for (size_t c = 0; c < results.size(); ++c) {
        const json& outputs = cases[c]["outputs"];
        if (!outputs.is_array() || outputs.size() != system.outputs.size())
            return "case " + std::to_string(c + 1) + " of the JSON results has the wrong outputs";
        for (size_t o = 0; o < outputs.size(); ++o) {
            const json& rules = outputs[o]["rules"];
            if (!rules.is_array() || rules.size() != system.rules.size())
                return "output " + std::to_string(o) + " of the JSON results has the wrong rules";
            for (size_t r = 0; r < rules.size(); ++r) {
                const json& values = rules[r]["values"];
                // Outputs can have different sample counts, so the length is checked against this
                // output's own row.
                if (!values.is_array() || values.size() != points[o].size())
                    return "rule " + std::to_string(r) + " of the JSON results has the wrong values";
                for (size_t s = 0; s < values.size(); ++s)
                    if (!sameNumber(values[s], impliedValue(system, results[c], o, r, s)))
                        return "a JSON result does not read back to the value computed: " + values[s].dump();
            }
        }
    }
    return {};
}

std::string errorDocumentProblem(int32_t caseNumber, const korvan::HostError& raised) {
    // The identifier is judged first; the document is written only for an error that passes.
    if (std::string problem = raisedProblem(raised, "the run"); !problem.empty()) return problem;
    std::ostringstream out;
    korvan::frontend::writeJsonError(out, caseNumber, raised);
    const json document = json::parse(out.str(), nullptr, false);
    if (document.is_discarded() || !document["error"].is_object()) return "the JSON error does not read back";
    return {};
}

// Adds up the text that can be repeated in the plot: an output "power" with functions "low" and
// "high" counts 5 + 3 + 4 = 12 bytes, before the rule names.
size_t nameBytes(const SystemSpec& system) {
    size_t bytes = 0;
    for (const auto& variable : system.outputs) {
        bytes += variable.name.size();
        for (const auto& mf : variable.mfs) bytes += mf.name.size();
    }
    for (const auto& rule : system.rules) bytes += rule.name.size();
    return bytes;
}

// Every output written and checked; the module's errors come back as HostError.
std::string runAndWrite(korvan::LoadedModule& module, const SystemSpec& system,
                        const std::vector<std::vector<float>>& cases, size_t inputBytes) {
    const SamplePoints points = korvan::frontend::samplePoints(system);
    // A range the reader accepts spreads its samples over finite points.
    for (size_t o = 0; o < points.size(); ++o)
        for (const float point : points[o])
            if (!std::isfinite(point)) return "output " + std::to_string(o) + " has a sample point that is not finite";
    const korvan::frontend::SystemInputs inputs = korvan::frontend::systemInputs(system, points);
    std::vector<CaseResult> results;
    // Cases past kMaxRunCases are dropped. Numbers start at 1, matching the case numbers in the
    // messages of jsonProblem.
    for (size_t c = 0; c < cases.size() && c < kMaxRunCases; ++c)
        results.push_back(CaseResult{static_cast<int32_t>(c + 1), cases[c], {}, {}});
    for (CaseResult& result : results) {
        try {
            korvan::frontend::evaluateCase(module, system, inputs, result);
        } catch (const korvan::HostError& raised) {
            // The first case that raises ends the run, so no plot or results are written, even for
            // the cases evaluated before it.
            return errorDocumentProblem(result.number, raised);
        }
    }
    // The plot below is drawn from results[0], which does not exist when there are no cases.
    if (results.empty()) return {};

    // Axes, curves and a legend per output; the names' text at most a few times over per output.
    const std::string svg =
        korvan::frontend::renderPlot(system, points, results[0], korvan::frontend::membershipCurves(module, system));
    // With one output, two functions, five rules and 11 samples, runValues is 88. If input and
    // names come to 120 bytes, the limit is 65536 + 512 * 88 + 16 * 120 * 2 = 114432 bytes.
    const size_t svgLimit = (size_t{1} << 16) + 512 * runValues(system) +
                            16 * (inputBytes + nameBytes(system)) * (system.outputs.size() + 1);
    if (svg.size() > svgLimit)
        return "the plot has " + std::to_string(svg.size()) + " bytes, beyond " + std::to_string(svgLimit);
    if (std::string problem = xmlProblem(svg); !problem.empty()) return "the plot: " + problem;

    // The table's text is dropped; writing it still brings out an exception or memory left on the
    // host's heap.
    written(ResultFormat::Table, system, points, results);
    // One record comes on top of those for the sample points: two cases over one output of 11
    // points give 1 + 2 * 11 = 23. Five rules make 3 + 5 = 8 fields in each.
    size_t records = 1;
    for (const auto& row : points) records += results.size() * row.size();
    if (std::string problem =
            csvProblem(written(ResultFormat::Csv, system, points, results), records, 3 + system.rules.size());
        !problem.empty())
        return "the CSV results: " + problem;
    return jsonProblem(written(ResultFormat::Json, system, points, results), system, points, results);
}

}  // namespace

// Estimates the work before anything is allocated. Functions are summed over all outputs and then
// multiplied by the number of outputs, so two outputs with two functions each count four functions
// for both. The cast makes the product a size_t rather than an int32_t.
size_t runValues(const SystemSpec& system) {
    size_t functions = system.rules.size();
    for (const auto& output : system.outputs) functions += output.mfs.size();
    return static_cast<size_t>(system.numSamples) * system.outputs.size() * (functions + 1);
}

std::string checkedRun(korvan::LoadedModule& module, const SystemSpec& system,
                       const std::vector<std::vector<float>>& cases, size_t inputBytes) {
    // A system over the limit counts as passed without being run.
    if (runValues(system) > kMaxRunValues) return {};
    const korvan::HeapStats before = korvan::heapStats();
    std::string problem;
    try {
        problem = runAndWrite(module, system, cases, inputBytes);
    } catch (const korvan::HostError& raised) {
        // Reached by errors raised outside evaluateCase, such as while building the inputs or the
        // curves; they belong to no case, so 1 is passed.
        problem = errorDocumentProblem(1, raised);
    } catch (...) {
        // No file is involved here, and the empty path turns off the test that the message names
        // one.
        problem = readerEscape("the run", "");
    }
    return problem.empty() ? heapProblem(before, "the run") : problem;
}

}  // namespace korvan_fuzz
