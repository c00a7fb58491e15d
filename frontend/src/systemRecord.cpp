/*
 * Packs a SystemSpec and its sample points into the host arrays and the struct record that
 * describe the system for inference. buildFisRecord fills the record from small helpers for rows,
 * matrices and struct arrays, with matrices laid out column by column. samplePoints comes first,
 * and its result must belong to the same system, with the same number of samples, as the one given
 * to buildFisRecord. membershipProbe derives another system, whose rules each select one function
 * per output.
 */
#include <korvan/frontend/systemRecord.h>

#include "codegen/fisRecordLayout.h"

#include <algorithm>
#include <cstdint>
#include <string>

namespace korvan::frontend {
namespace {

// A record's field names in the layout's order, as makeStruct takes them.
template <size_t N>
std::vector<std::string> fieldList(const std::array<const char*, N>& names) {
    return std::vector<std::string>(names.begin(), names.end());
}

// Inference-system sets of the first kind: one membership grade per point.
constexpr int32_t kTypeOneSets = 1;

// Containers count in size_t, host arrays in int32_t. The cast checks nothing, so n must fit.
int32_t count(size_t n) { return static_cast<int32_t>(n); }

// Holds one element per byte, so a name with characters beyond ASCII in UTF-8 has more columns
// than characters.
Value nameRow(const std::string& name) {
    const std::vector<uint8_t> codes(name.begin(), name.end());
    return makeUint8({1, count(codes.size())}, codes);
}

Value sizePair(int32_t rows, int32_t columns) {
    const int32_t pair[2] = {rows, columns};
    return makeInt32({1, 2}, pair);
}

// One row per variable, with all lows in the first column and all highs in the second: the ranges
// [0, 10] and [-1, 1] are stored as 0, -1, 10, 1.
Value rangeMatrix(const std::vector<VariableSpec>& variables) {
    const size_t n = variables.size();
    std::vector<float> data(2 * n);
    for (size_t v = 0; v < n; ++v) {
        data[v] = variables[v].low;
        data[n + v] = variables[v].high;
    }
    return makeSingle({count(n), 2}, data);
}

Value membershipArray(const VariableSpec& variable) {
    Value mfs = makeStruct({1, count(variable.mfs.size())}, fieldList(kMFRecordFields));
    for (size_t k = 0; k < variable.mfs.size(); ++k) {
        const MembershipFunctionSpec& mf = variable.mfs[k];
        const int32_t index = count(k);
        setField(mfs.get(), index, "type", nameRow(mf.type));
        // The two length fields repeat the sizes of type and params as stored in this entry, as
        // nothing is padded here.
        setField(mfs.get(), index, "origTypeLength", makeInt32Scalar(count(mf.type.size())));
        setField(mfs.get(), index, "params", makeSingle({1, count(mf.params.size())}, mf.params));
        setField(mfs.get(), index, "origParamLength", makeInt32Scalar(count(mf.params.size())));
    }
    return mfs;
}

Value variableArray(const std::vector<VariableSpec>& variables) {
    Value array = makeStruct({1, count(variables.size())}, fieldList(kVariableRecordFields));
    for (size_t v = 0; v < variables.size(); ++v) {
        setField(array.get(), count(v), "mf", membershipArray(variables[v]));
        setField(array.get(), count(v), "origNumMF", makeInt32Scalar(count(variables[v].mfs.size())));
    }
    return array;
}

// Rules x variables, column-major, from each rule's antecedent or consequent.
Value ruleMatrix(const std::vector<RuleSpec>& rules, size_t numVariables, std::vector<float> RuleSpec::*terms) {
    const size_t numRules = rules.size();
    std::vector<float> data(numRules * numVariables);
    for (size_t r = 0; r < numRules; ++r) {
        // With 3 rules, the term of rule 1 for variable 2, both counted from zero, lands at 2 * 3
        // + 1 = 7. Each rule must hold numVariables terms, as the access is unchecked; parseRule
        // ensures it by filling gaps with zeros.
        for (size_t v = 0; v < numVariables; ++v) data[v * numRules + r] = (rules[r].*terms)[v];
    }
    return makeSingle({count(numRules), count(numVariables)}, data);
}

Value ruleVector(const std::vector<RuleSpec>& rules, float RuleSpec::*field) {
    std::vector<float> data;
    for (const RuleSpec& rule : rules) data.push_back(rule.*field);
    return makeSingle({count(data.size())}, data);
}

// Entry v: the number of membership functions of variable v.
std::vector<int32_t> functionCounts(const std::vector<VariableSpec>& variables) {
    std::vector<int32_t> counts;
    for (const VariableSpec& variable : variables) counts.push_back(count(variable.mfs.size()));
    return counts;
}

// Entry v: the number of membership functions of the variables before v.
std::vector<int32_t> runningTotals(const std::vector<int32_t>& counts) {
    std::vector<int32_t> totals;
    // Each total is stored before its own count is added: counts of 3, 2 and 4 give 0, 3 and 5.
    // Entry v is thus the offset of variable v's first function when all functions are numbered in
    // one run.
    int32_t total = 0;
    for (const int32_t n : counts) {
        totals.push_back(total);
        total += n;
    }
    return totals;
}

Value countRow(const std::vector<int32_t>& counts) { return makeInt32({1, count(counts.size())}, counts); }

}  // namespace

// Needs numSamples of at least 1, since points.back() below requires an element.
std::vector<float> spread(float low, float high, int32_t numSamples) {
    std::vector<float> points(static_cast<size_t>(numSamples));
    // A single point would make the divisor numSamples - 1 zero, so it is placed at low instead.
    if (numSamples == 1) {
        points[0] = low;
        return points;
    }
    const float width = high - low;
    // Five points from 0 to 10 have a step of 10 / 4 = 2.5 and lie at 0, 2.5, 5, 7.5 and 10.
    const float step = width / static_cast<float>(numSamples - 1);
    for (int32_t s = 0; s < numSamples - 1; ++s) {
        // Each point is computed from its index rather than from the point before, so rounding
        // errors do not add up along the range.
        const float offset = static_cast<float>(s) * step;
        points[static_cast<size_t>(s)] = low + offset;
    }
    // Set directly because low plus the rounded steps could end slightly beside high.
    points.back() = high;
    return points;
}

SamplePoints samplePoints(const SystemSpec& system) {
    SamplePoints points;
    for (const VariableSpec& output : system.outputs)
        points.push_back(spread(output.low, output.high, system.numSamples));
    return points;
}

// Gives one row per output. With 2 outputs, sample 3 of output 1, counted from zero, lands at 3 *
// 2 + 1 = 7. Each entry of points must hold system.numSamples values, so the points have to be
// computed again after overrideSamples.
Value buildSamplePointMatrix(const SystemSpec& system, const SamplePoints& points) {
    const size_t numOutputs = points.size();
    const size_t numSamples = static_cast<size_t>(system.numSamples);
    std::vector<float> data(numOutputs * numSamples);
    for (size_t o = 0; o < numOutputs; ++o) {
        for (size_t s = 0; s < numSamples; ++s) data[s * numOutputs + o] = points[o][s];
    }
    return makeSingle({count(numOutputs), count(numSamples)}, data);
}

Value buildStrengths(const std::vector<float>& strengths) { return makeSingle({count(strengths.size())}, strengths); }

Value buildFisRecord(const SystemSpec& system, const SamplePoints& points) {
    const int32_t numInputs = count(system.inputs.size());
    const int32_t numOutputs = count(system.outputs.size());
    const int32_t numRules = count(system.rules.size());
    const int32_t numSamples = system.numSamples;
    const std::vector<int32_t> numInputMFs = functionCounts(system.inputs);
    const std::vector<int32_t> numOutputMFs = functionCounts(system.outputs);

    Value fis = makeStruct({1, 1}, fieldList(kFisRecordFieldNames));
    HostArray record = fis.get();
    setField(record, 0, "type", nameRow("mamdani"));
    setField(record, 0, "andMethod", nameRow(system.andMethod));
    setField(record, 0, "orMethod", nameRow(system.orMethod));
    setField(record, 0, "defuzzMethod", nameRow(system.defuzzification));
    setField(record, 0, "impMethod", nameRow(system.implication));
    setField(record, 0, "aggMethod", nameRow(system.aggregation));
    setField(record, 0, "inputRange", rangeMatrix(system.inputs));
    setField(record, 0, "outputRange", rangeMatrix(system.outputs));
    setField(record, 0, "inputMF", variableArray(system.inputs));
    setField(record, 0, "outputMF", variableArray(system.outputs));
    setField(record, 0, "antecedent", ruleMatrix(system.rules, system.inputs.size(), &RuleSpec::antecedent));
    setField(record, 0, "consequent", ruleMatrix(system.rules, system.outputs.size(), &RuleSpec::consequent));
    setField(record, 0, "connection", ruleVector(system.rules, &RuleSpec::connection));
    setField(record, 0, "weight", ruleVector(system.rules, &RuleSpec::weight));
    setField(record, 0, "numSamples", makeInt32Scalar(numSamples));
    setField(record, 0, "numInputs", makeInt32Scalar(numInputs));
    setField(record, 0, "numOutputs", makeInt32Scalar(numOutputs));
    setField(record, 0, "numRules", makeInt32Scalar(numRules));
    setField(record, 0, "numInputMFs", countRow(numInputMFs));
    setField(record, 0, "numCumInputMFs", countRow(runningTotals(numInputMFs)));
    setField(record, 0, "numOutputMFs", countRow(numOutputMFs));
    setField(record, 0, "numCumOutputMFs", countRow(runningTotals(numOutputMFs)));
    setField(record, 0, "outputSamplePoints", buildSamplePointMatrix(system, points));
    // Result sizes of the inference stages: implied output sets, aggregated outputs, rule inputs, rule
    // firing strengths, and the per-output sums of the strengths.
    setField(record, 0, "orrSize", sizePair(numSamples, numRules * numOutputs));
    // For 101 samples, 4 rules, 3 inputs and 2 outputs, orrSize is 101 x 8, aggSize 101 x 2,
    // irrSize 4 x 3, rfsSize 4 x 1 and sumSize 1 x 2.
    setField(record, 0, "aggSize", sizePair(numSamples, numOutputs));
    setField(record, 0, "irrSize", sizePair(numRules, numInputs));
    setField(record, 0, "rfsSize", sizePair(numRules, 1));
    setField(record, 0, "sumSize", sizePair(1, numOutputs));
    setField(record, 0, "inputSorvelSetType", makeInt32Scalar(kTypeOneSets));
    return fis;
}

// Rule k of the probe has function k of each output as its consequent, so the implied sets of its
// rules are the output membership functions themselves. Ranges, functions and sample count stay as
// in the given system, which is not changed.
SystemSpec membershipProbe(const SystemSpec& system) {
    SystemSpec probe = system;
    // Under the product, a strength of 1 leaves a grade as it is, whatever implication the system
    // itself uses.
    probe.implication = "prod";
    // The output with the most functions sets the number of rules. With outputs of 3 and 5
    // functions there are five, and the last two have 0 for the first output.
    size_t widest = 0;
    for (const VariableSpec& output : system.outputs) widest = std::max(widest, output.mfs.size());
    probe.rules.assign(widest, RuleSpec{});
    for (size_t k = 0; k < widest; ++k) {
        RuleSpec& rule = probe.rules[k];
        rule.antecedent.assign(system.inputs.size(), 0.0f);
        for (const VariableSpec& output : system.outputs)
            rule.consequent.push_back(k < output.mfs.size() ? static_cast<float>(k + 1) : 0.0f);
    }
    // Replaces the cases copied from the system, whose lengths fit its own rules and not these.
    probe.cases.assign(1, std::vector<float>(widest, 1.0f));
    return probe;
}

}  // namespace korvan::frontend
