/*
 * Evaluates many cases, or the implication of many rows of rule strengths, through system.whole
 * and hands the flat float results to Python as shaped arrays. Both entry points keep one order:
 * read the Python values into GivenCases, compute inside runWithoutGil, where no Python object may
 * be touched, then build arrays and issue warnings with the GIL held again. evaluate passes the
 * whole table in one call, while implyCases goes row by row and joins the blocks.
 */
#include "evaluation.h"

#include "callBridge.h"
#include "caseValues.h"

#include <korvan/frontend/crispEvaluation.h>

#include <pybind11/numpy.h>

#include <cstring>
#include <map>

namespace korvan::python {
namespace {

using Shape = std::vector<py::ssize_t>;

// Copies `data` into a new array, so the caller's vector may go afterwards; `data` must hold as
// many floats as the product of `shape`.
py::array_t<float> floatArray(const Shape& shape, const float* data) {
    py::array_t<float> array(shape);
    if (array.size() > 0) std::memcpy(array.mutable_data(), data, static_cast<size_t>(array.size()) * sizeof(float));
    return array;
}

// The shape of per-case results: with a case axis in front, or without it for one case given without one.
Shape perCase(const GivenCases& given, Shape shape) {
    // For 4 cases {101, 3} becomes {4, 101, 3}.
    if (!given.single) shape.insert(shape.begin(), static_cast<py::ssize_t>(given.table.rows()));
    return shape;
}

// Shapes are written in braces, where an implicit conversion from size_t to ssize_t would be a
// narrowing error.
py::ssize_t extent(size_t n) { return static_cast<py::ssize_t>(n); }

// Output o's implied sets of every case, [c][s][r], from blocks laid out as ImpliedSets::values.
std::vector<float> impliedOf(const std::vector<float>& blocks, size_t numCases, size_t samples, size_t rules,
                             size_t outputs, size_t o) {
    std::vector<float> sets(numCases * samples * rules);
    const size_t block = samples * rules * outputs;
    // The blocks keep a rule's samples together, the result keeps a sample's rules together. With
    // 101 samples, 3 rules and 2 outputs a block has 606 floats: for c = 1, o = 1, r = 2, s = 5
    // the value at 606 + 5 * 101 + 5 = 1116 goes to (101 + 5) * 3 + 2 = 320.
    for (size_t c = 0; c < numCases; ++c)
        for (size_t s = 0; s < samples; ++s)
            for (size_t r = 0; r < rules; ++r)
                sets[(c * samples + s) * rules + r] = blocks[c * block + (o * rules + r) * samples + s];
    return sets;
}

py::dict impliedByOutput(const System& system, const GivenCases& given, const std::vector<float>& blocks) {
    const size_t samples = static_cast<size_t>(system.spec.numSamples);
    const size_t rules = system.spec.rules.size();
    const size_t outputs = system.spec.outputs.size();
    py::dict sets;
    for (size_t o = 0; o < outputs; ++o) {
        const std::vector<float> set = impliedOf(blocks, given.table.rows(), samples, rules, outputs, o);
        sets[py::str(system.spec.outputs[o].name)] =
            floatArray(perCase(given, {extent(samples), extent(rules)}), set.data());
    }
    return sets;
}

py::dict aggregatedByOutput(const System& system, const GivenCases& given, const std::vector<float>& aggregated) {
    const size_t samples = static_cast<size_t>(system.spec.numSamples);
    const size_t outputs = system.spec.outputs.size();
    py::dict sets;
    for (size_t o = 0; o < outputs; ++o) {
        std::vector<float> set;
        for (size_t c = 0; c < given.table.rows(); ++c) {
            // The order is case, output, sample: with 2 outputs and 101 samples, output 1 of case
            // 2 (both from 0) starts at 5 * 101 = 505.
            const auto first = aggregated.begin() + static_cast<std::ptrdiff_t>((c * outputs + o) * samples);
            set.insert(set.end(), first, first + static_cast<std::ptrdiff_t>(samples));
        }
        sets[py::str(system.spec.outputs[o].name)] = floatArray(perCase(given, {extent(samples)}), set.data());
    }
    return sets;
}

// The first warning of each identifier, its text followed by how many there were when more than one.
std::vector<WarningRecord> firstOfEachKind(const std::vector<std::vector<WarningRecord>>& cases) {
    std::vector<WarningRecord> first;
    std::map<std::string, size_t> counts;
    for (const std::vector<WarningRecord>& warnings : cases) {
        for (const WarningRecord& warning : warnings) {
            // A new key starts at 0 and the postfix increment yields the old count, so only the
            // first sighting is kept.
            if (counts[warning.identifier]++ == 0) first.push_back(warning);
        }
    }
    // The totals are known only after all cases are counted, hence a second loop; it changes the
    // copies in `first`, not the batch's records.
    for (WarningRecord& warning : first) {
        const size_t count = counts[warning.identifier];
        if (count > 1) warning.message += " (" + std::to_string(count) + " such warnings in all)";
    }
    return first;
}

py::object detailsOf(const System& system, const GivenCases& given, const BatchEvaluation& batch,
                     const py::array_t<float>& outputs) {
    py::list warnings;
    for (const std::vector<WarningRecord>& one : batch.warnings) warnings.append(warningList(one));
    const py::object strengths =
        floatArray(perCase(given, {extent(system.spec.rules.size())}), batch.strengths.values.data());
    // The arguments go by position, so their order must match what korvan.Details takes.
    return py::module_::import("korvan").attr("Details")(
        outputs, strengths, impliedByOutput(system, given, batch.implied),
        aggregatedByOutput(system, given, batch.aggregated), samplePointsOf(system),
        given.single ? warnings[0] : py::object(warnings));
}

// A raise while evaluating cases names the case (a CrispCaseError), unless one case was given without a case
// axis: then there is no case to name.
BatchEvaluation evaluated(const System& system, const GivenCases& given, bool details) {
    try {
        return system.whole->evaluate(given.table, details);
    } catch (const frontend::CrispCaseError& raised) {
        if (!given.single) throw;
        throw HostError(raised.record(), raised.warnings());
    }
}

// The reverse of evaluated(): imply() gets a single row and no case number, so the number is added
// here, counted from 1 (c = 0 is case 1).
ImpliedSets impliedCase(const System& system, const GivenCases& given, size_t c) {
    try {
        return system.whole->imply(given.table.row(c));
    } catch (const HostError& raised) {
        if (given.single) throw;
        throw frontend::CrispCaseError(raised, static_cast<int32_t>(c + 1));
    }
}

}  // namespace

py::object evaluate(const System& system, py::handle values, bool details) {
    const GivenCases given = inputCasesOf(system, values);
    BatchEvaluation batch;
    runWithoutGil(*system.module, [&] { batch = evaluated(system, given, details); });
    const py::array_t<float> outputs =
        floatArray(perCase(given, {extent(system.spec.outputs.size())}), batch.outputs.values.data());
    // The details record carries the warnings itself, so none is issued on this path.
    if (details) return detailsOf(system, given, batch, outputs);
    issueWarnings(firstOfEachKind(batch.warnings));
    return outputs;
}

py::object implyCases(const System& system, py::handle strengths) {
    const GivenCases given = strengthCasesOf(system, strengths);
    std::vector<float> blocks;
    std::vector<WarningRecord> warnings;
    runWithoutGil(*system.module, [&] {
        for (size_t c = 0; c < given.table.rows(); ++c) {
            ImpliedSets implied = impliedCase(system, given, c);
            // Appending in case order puts case c at c times the block size, where impliedOf looks
            // for it.
            blocks.insert(blocks.end(), implied.values.begin(), implied.values.end());
            warnings.insert(warnings.end(), implied.warnings.begin(), implied.warnings.end());
        }
    });
    // Unlike in evaluate, the warnings of all cases are passed on without merging them by
    // identifier.
    issueWarnings(warnings);
    return py::module_::import("korvan").attr("Implied")(impliedByOutput(system, given, blocks),
                                                         samplePointsOf(system));
}

}  // namespace korvan::python
