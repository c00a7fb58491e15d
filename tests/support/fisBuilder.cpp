/*
 * Converts a plain FisSpec into the host values that a call takes. Small helpers make rows,
 * matrices and scalars; these fill the structs for membership functions, which are nested in
 * variables and finally in the system struct. Most counts and sizes are derived from the lengths
 * of the spec's vectors, but numRules is taken as given and has to agree with the antecedent,
 * consequent and firing strengths. Matrices are supplied column by column throughout.
 */
#include "support/fisBuilder.h"

#include <span>

#include "codegen/fisRecordLayout.h"

namespace testing_support {

using korvan::Value;

namespace {

// Host extents are int32 while containers report size_t; the cast assumes that the length fits.
int32_t count(size_t n) { return static_cast<int32_t>(n); }

Value singleRow(const std::vector<float>& values) { return singleMatrix(1, count(values.size()), values); }

// A 1 x 2 row holding an extent pair as data, not an array of those extents.
Value int32Pair(int32_t rows, int32_t columns) { return int32Row({rows, columns}); }

Value mfArray(const std::vector<MFSpec>& mfs) {
    Value array = korvan::makeStruct({1, count(mfs.size())}, fieldList(kMFRecordFields));
    for (size_t i = 0; i < mfs.size(); ++i) {
        const MFSpec& mf = mfs[i];
        // Padding goes after the real values, and the two length fields record the unpadded
        // counts. In heatingSystem the first function of output 1 stores 7 characters with length
        // 5 and 4 parameters with length 3, so a reader that ignores the lengths sees the padding.
        std::vector<float> params = mf.params;
        params.insert(params.end(), mf.paramPadding.begin(), mf.paramPadding.end());
        const auto index = count(i);
        korvan::setField(array.get(), index, "type", uint8Row(mf.type + mf.typePadding));
        korvan::setField(array.get(), index, "origTypeLength", korvan::makeInt32Scalar(count(mf.type.size())));
        korvan::setField(array.get(), index, "params", singleRow(params));
        korvan::setField(array.get(), index, "origParamLength", korvan::makeInt32Scalar(count(mf.params.size())));
    }
    return array;
}

Value variableArray(const std::vector<std::vector<MFSpec>>& variables) {
    Value array = korvan::makeStruct({1, count(variables.size())}, fieldList(kVariableRecordFields));
    for (size_t i = 0; i < variables.size(); ++i) {
        // Variables may have different numbers of functions, since each one holds its own struct
        // array.
        korvan::setField(array.get(), count(i), "mf", mfArray(variables[i]));
        korvan::setField(array.get(), count(i), "origNumMF", korvan::makeInt32Scalar(count(variables[i].size())));
    }
    return array;
}

// Entry v: the number of membership functions of variable v; with `cumulative`, of the variables before v.
Value mfCounts(const std::vector<std::vector<MFSpec>>& variables, bool cumulative) {
    std::vector<int32_t> counts;
    int32_t before = 0;
    for (const auto& variable : variables) {
        // The running total is pushed before this variable is added to it. For variables with 2
        // and 1 functions the plain row is 2, 1 and the cumulative row is 0, 2.
        counts.push_back(cumulative ? before : count(variable.size()));
        before += count(variable.size());
    }
    return int32Row(counts);
}

Value ranges(size_t variables, float low, float high) {
    // All the lows form the first column and all the highs the second: two variables over 0 to 10
    // are stored as 0, 0, 10, 10.
    std::vector<float> columnMajor(variables, low);
    columnMajor.insert(columnMajor.end(), variables, high);
    return singleMatrix(count(variables), 2, columnMajor);
}

}  // namespace

std::vector<std::string> fieldList(std::span<const char* const> names) { return {names.begin(), names.end()}; }

Value singleMatrix(int32_t rows, int32_t columns, const std::vector<float>& columnMajor) {
    return korvan::makeSingle({rows, columns}, std::span<const float>(columnMajor));
}

Value uint8Row(const std::string& text) {
    // Only the characters are copied, without a terminating zero, so the column count equals the
    // text length.
    const std::vector<uint8_t> codes(text.begin(), text.end());
    return korvan::makeUint8({1, count(codes.size())}, std::span<const uint8_t>(codes));
}

Value int32Row(const std::vector<int32_t>& values) {
    return korvan::makeInt32({1, count(values.size())}, std::span<const int32_t>(values));
}

FisSpec heatingSystem() {
    FisSpec spec;
    spec.impMethod = "min";
    spec.inputMFs = {{{"trimf", {0.0f, 5.0f, 10.0f}}, {"trapmf", {5.0f, 8.0f, 10.0f, 10.0f}}},
                     {{"gaussmf", {2.0f, 5.0f}}}};
    // Output 1's first name and parameters carry padding beyond their declared lengths.
    spec.outputMFs = {{{"trimf", {0.0f, 2.0f, 4.0f}, "  ", {99.0f}}, {"trimf", {2.0f, 4.0f, 6.0f}}},
                      {{"trapmf", {0.0f, 1.0f, 2.0f, 3.0f}}, {"trimf", {0.0f, 1.0f, 2.0f}}}};
    spec.numRules = 3;
    // Three rules by two inputs, the column of input 1 first. Rule 1 reads (1, 1), rule 2 (2,
    // none) and rule 3 (1, complement of 1).
    spec.antecedent = {1.0f, 2.0f, 1.0f, 1.0f, 0.0f, -1.0f};
    // Rule 1: (1, 2); rule 2: (complement of 2, none); rule 3: (2, 1).
    spec.consequent = {1.0f, -2.0f, 2.0f, 2.0f, 0.0f, 1.0f};
    // One inner list per output. Both have six points, because buildSamplePoints takes the column
    // count from the first list, and the second is spaced unevenly.
    spec.samplePoints = {{0.0f, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f}, {0.0f, 0.5f, 1.0f, 2.0f, 2.5f, 3.0f}};
    spec.firingStrengths = {0.5f, 0.25f, 1.0f};
    return spec;
}

Value buildSamplePoints(const FisSpec& spec) {
    const size_t rows = spec.samplePoints.size();
    const size_t columns = rows > 0 ? spec.samplePoints[0].size() : 0;
    std::vector<float> columnMajor;
    // Samples form the outer loop because each column holds one sample of every output:
    // heatingSystem yields 0, 0, 1, 0.5, 2, 1 and so on. Each output therefore needs at least as
    // many points as the first.
    for (size_t s = 0; s < columns; ++s)
        for (size_t o = 0; o < rows; ++o) columnMajor.push_back(spec.samplePoints[o][s]);
    return singleMatrix(count(rows), count(columns), columnMajor);
}

Value buildFiringStrengths(const FisSpec& spec) { return singleRow(spec.firingStrengths); }

Value buildFis(const FisSpec& spec) {
    const int32_t numInputs = count(spec.inputMFs.size());
    const int32_t numOutputs = count(spec.outputMFs.size());
    const int32_t numSamples = spec.samplePoints.empty() ? 0 : count(spec.samplePoints[0].size());
    // With 6 samples, 3 rules and 2 outputs, heatingSystem gets orrSize 6 x 6, aggSize 6 x 2,
    // irrSize 3 x 2 and rfsSize 6 x 3.
    const int32_t numRules = spec.numRules;
    // The fields and their order are the layout's; each is given its value below.
    Value fis = korvan::makeStruct({1, 1}, fieldList(kFisRecordFieldNames));
    // Fills the struct's single element, whose index is 0.
    const auto set = [&](const char* name, Value value) { korvan::setField(fis.get(), 0, name, std::move(value)); };
    set("type", uint8Row("mamdani"));
    set("andMethod", uint8Row("min"));
    set("orMethod", uint8Row("max"));
    set("defuzzMethod", uint8Row("centroid"));
    set("impMethod", uint8Row(spec.impMethod));
    set("aggMethod", uint8Row("max"));
    set("inputRange", ranges(spec.inputMFs.size(), 0.0f, 10.0f));
    set("outputRange", ranges(spec.outputMFs.size(), 0.0f, 6.0f));
    set("inputMF", variableArray(spec.inputMFs));
    set("outputMF", variableArray(spec.outputMFs));
    set("antecedent", singleMatrix(numRules, numInputs, spec.antecedent));
    set("consequent", singleMatrix(numRules, numOutputs, spec.consequent));
    set("connection", singleRow(std::vector<float>(static_cast<size_t>(numRules), 1.0f)));
    set("weight", singleRow(std::vector<float>(static_cast<size_t>(numRules), 1.0f)));
    set("numSamples", korvan::makeInt32Scalar(numSamples));
    set("numInputs", korvan::makeInt32Scalar(numInputs));
    set("numOutputs", korvan::makeInt32Scalar(numOutputs));
    set("numRules", korvan::makeInt32Scalar(numRules));
    set("numInputMFs", mfCounts(spec.inputMFs, false));
    set("numCumInputMFs", mfCounts(spec.inputMFs, true));
    set("numOutputMFs", mfCounts(spec.outputMFs, false));
    set("numCumOutputMFs", mfCounts(spec.outputMFs, true));
    set("outputSamplePoints", buildSamplePoints(spec));
    set("orrSize", int32Pair(numSamples, numRules * numOutputs));
    set("aggSize", int32Pair(numSamples, numOutputs));
    set("irrSize", int32Pair(numRules, numInputs));
    set("rfsSize", int32Pair(numSamples, numRules));
    set("sumSize", int32Pair(1, numOutputs));
    set("inputSorvelSetType", korvan::makeInt32Scalar(0));
    return fis;
}

std::vector<Value> buildInputs(const FisSpec& spec) {
    // The order is positional: strengths, system, sample points. The points are also a field of
    // the system; both copies come from the same spec and so agree.
    std::vector<Value> inputs;
    inputs.push_back(buildFiringStrengths(spec));
    inputs.push_back(buildFis(spec));
    inputs.push_back(buildSamplePoints(spec));
    return inputs;
}

Value withoutField(HostArray value, const std::string& name) {
    std::vector<std::string> names = korvan::fieldNames(value);
    // A name that is not present erases nothing, and the result then has the full set of fields.
    std::erase(names, name);
    // The new struct keeps the extents of the original, so the linear index below addresses the
    // same element in both.
    Value copy = korvan::makeStruct(korvan::dimsOf(value), names);
    const int64_t elements = korvan::numel(value);
    for (int64_t i = 0; i < elements; ++i)
        for (const std::string& field : names)
            korvan::setField(copy.get(), static_cast<int32_t>(i), field,
                             Value(aliasArray(korvan::fieldOf(value, static_cast<int32_t>(i), field))));
    return copy;
}

}  // namespace testing_support
