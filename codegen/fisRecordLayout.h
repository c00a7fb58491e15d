// The layout of the inference-system record as the host hands it over: the 29 fields in their order, each
// with its kind of value and class, and the fields of the nested variable and membership-function
// records. The module's import, the front end's record builder, the fuzz targets, the benchmarks and the
// tests all read it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// The shape of a field's value.
enum class RecordFieldKind {
    NameRow,        // 1 x n uint8 character codes
    RangeMatrix,    // n x 2 single, one row per variable
    VariableArray,  // 1 x n struct of variable records
    SingleMatrix,   // any size single
    SingleVector,   // n single, one dimension
    Count,          // int32 scalar
    CountRow,       // 1 x n int32
    SizePair,       // 1 x 2 int32
};

struct RecordFieldInfo {
    const char* name;
    RecordFieldKind kind;
    const char* className;
};

inline constexpr int32_t kFisRecordFieldCount = 29;

inline constexpr std::array<RecordFieldInfo, kFisRecordFieldCount> kFisRecordFields{{
    {"type", RecordFieldKind::NameRow, "uint8"},
    {"andMethod", RecordFieldKind::NameRow, "uint8"},
    {"orMethod", RecordFieldKind::NameRow, "uint8"},
    {"defuzzMethod", RecordFieldKind::NameRow, "uint8"},
    {"impMethod", RecordFieldKind::NameRow, "uint8"},
    {"aggMethod", RecordFieldKind::NameRow, "uint8"},
    {"inputRange", RecordFieldKind::RangeMatrix, "single"},
    {"outputRange", RecordFieldKind::RangeMatrix, "single"},
    {"inputMF", RecordFieldKind::VariableArray, "struct"},
    {"outputMF", RecordFieldKind::VariableArray, "struct"},
    {"antecedent", RecordFieldKind::SingleMatrix, "single"},
    {"consequent", RecordFieldKind::SingleMatrix, "single"},
    {"connection", RecordFieldKind::SingleVector, "single"},
    {"weight", RecordFieldKind::SingleVector, "single"},
    {"numSamples", RecordFieldKind::Count, "int32"},
    {"numInputs", RecordFieldKind::Count, "int32"},
    {"numOutputs", RecordFieldKind::Count, "int32"},
    {"numRules", RecordFieldKind::Count, "int32"},
    {"numInputMFs", RecordFieldKind::CountRow, "int32"},
    {"numCumInputMFs", RecordFieldKind::CountRow, "int32"},
    {"numOutputMFs", RecordFieldKind::CountRow, "int32"},
    {"numCumOutputMFs", RecordFieldKind::CountRow, "int32"},
    {"outputSamplePoints", RecordFieldKind::SingleMatrix, "single"},
    {"orrSize", RecordFieldKind::SizePair, "int32"},
    {"aggSize", RecordFieldKind::SizePair, "int32"},
    {"irrSize", RecordFieldKind::SizePair, "int32"},
    {"rfsSize", RecordFieldKind::SizePair, "int32"},
    {"sumSize", RecordFieldKind::SizePair, "int32"},
    {"inputSorvelSetType", RecordFieldKind::Count, "int32"},
}};

// The names alone, in order, as the host's struct checks take them.
inline constexpr std::array<const char*, kFisRecordFieldCount> kFisRecordFieldNames = [] {
    std::array<const char*, kFisRecordFieldCount> names{};
    for (std::size_t i = 0; i < names.size(); ++i) names[i] = kFisRecordFields[i].name;
    return names;
}();

// A variable record (an element of inputMF or outputMF): its membership functions and their count.
inline constexpr std::array<const char*, 2> kVariableRecordFields{"mf", "origNumMF"};
// A membership-function record: the type name (uint8 row) and its length, the parameters (1 x m single)
// and their count.
inline constexpr std::array<const char*, 4> kMFRecordFields{"type", "origTypeLength", "params", "origParamLength"};
