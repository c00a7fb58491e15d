// Builds the module's three inputs as host values: the firing strengths, the record of a consistent system
// in the record layout (every size and count derived from the system's description) and the sample points.
// Needs no GoogleTest: the benchmarks and the fuzz targets build their systems with it too.
#pragma once

#include <korvan/host.hpp>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace testing_support {

struct MFSpec {
    std::string type;
    std::vector<float> params;
    // Stored after the real name and parameters; origTypeLength and origParamLength leave them out.
    std::string typePadding = {};
    std::vector<float> paramPadding = {};
};

struct FisSpec {
    std::string impMethod = "min";
    std::vector<std::vector<MFSpec>> inputMFs;   // per input variable
    std::vector<std::vector<MFSpec>> outputMFs;  // per output variable
    int32_t numRules = 0;
    std::vector<float> antecedent;                 // numRules x numInputs, column-major
    std::vector<float> consequent;                 // numRules x numOutputs, column-major
    std::vector<std::vector<float>> samplePoints;  // per output variable, numSamples each
    std::vector<float> firingStrengths;            // numRules
};

// Two inputs, two outputs, three rules: every built-in evaluation path of the gateway with exact values.
FisSpec heatingSystem();

korvan::Value buildFis(const FisSpec& spec);
korvan::Value buildSamplePoints(const FisSpec& spec);     // numOutputs x numSamples single
korvan::Value buildFiringStrengths(const FisSpec& spec);  // 1 x numRules single

// The three inputs in call order.
std::vector<korvan::Value> buildInputs(const FisSpec& spec);

korvan::Value singleMatrix(int32_t rows, int32_t columns, const std::vector<float>& columnMajor);
korvan::Value uint8Row(const std::string& text);
korvan::Value int32Row(const std::vector<int32_t>& values);

// The field names of a record layout (codegen/fisRecordLayout.h) as the host's struct values take them.
std::vector<std::string> fieldList(std::span<const char* const> names);

// A copy of the struct `value` without the field `name`; the other fields are shared, not copied.
korvan::Value withoutField(HostArray value, const std::string& name);

}  // namespace testing_support
