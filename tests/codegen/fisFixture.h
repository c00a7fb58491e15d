// Inference-system records for the tests of the implication core: described as plain values, built into a
// FisRecord inside a call, run, and read back.
#pragma once

#include <korvan/host.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "codegen/applyMamdaniImplicationMethod.h"

namespace fis_fixture {

using Matrix = std::vector<std::vector<float>>;  // row by row

struct MF {
    std::string type;                                   // the stored characters
    std::vector<float> params;                          // the stored parameters
    std::optional<int32_t> typeLength = std::nullopt;   // origTypeLength; all stored characters when not given
    std::optional<int32_t> paramLength = std::nullopt;  // origParamLength; all stored parameters when not given
};

struct Output {
    std::vector<MF> mfs;
    std::optional<int32_t> numMF = std::nullopt;  // origNumMF; all stored functions when not given
};

struct System {
    std::string impMethod = "min";
    std::vector<Output> outputs;
    Matrix consequent;  // one row per rule, one column per output
    Matrix points;      // the third input: one row per output
    std::vector<float> strengths;
    int32_t numSamples = 0;
    int32_t numOutputs = 0;
    int32_t numRules = 0;
    std::vector<int32_t> numOutputMFs;
    std::vector<int32_t> numCumOutputMFs;
    int32_t orrSize[2] = {0, 0};
};

// The sizes a consistent record has for the outputs, rules and points already set.
System consistent(System s);

// The arrays of one call, created (registered on the current scope) and filled from a System.
struct Inputs {
    FisRecord fis{};
    DynamicArray<float>* strengths = nullptr;
    DynamicArray<float>* points = nullptr;
    DynamicArray<float>* out = nullptr;
    DynamicArray<float>* cache = nullptr;
};
void create(const StackFrame* f, const System& s, Inputs& in);
void release(const StackFrame* f, Inputs& in);

struct Result {
    int32_t rows = 0;
    int32_t cols = 0;
    std::vector<float> values;  // column-major
    std::vector<korvan::WarningRecord> warnings;
    float at(int32_t row, int32_t col) const { return values[static_cast<size_t>((col - 1) * rows + (row - 1))]; }
};

Result resultOf(const DynamicArray<float>* a);
// a := the matrix given row by row.
void setMatrix(const StackFrame* f, DynamicArray<float>* a, const Matrix& m);

// The whole implication on s, in a call of its own.
Result run(const System& s);
// applyImplication alone, with a cache given row by row (rows: functions, columns: samples).
Result runImplication(const System& s, ImplicationMethod method, const Matrix& cache);
// createMamdaniOutputMFCache alone.
Result runCache(const System& s);

// The raise that each of the above must end in; the record of the error.
korvan::ErrorRecord runRaising(const std::string& identifier, const std::function<Result()>& call);

// A row of a failure table: `call` raises `identifier` with `arguments`, raised in the function `raisedIn`
// (for the loop-bound overflow, two frames below it: its own, then loopBoundCheck's).
void expectFailure(const std::string& identifier, const std::vector<korvan::Argument>& arguments,
                   const std::string& raisedIn, const std::function<Result()>& call);

// A host function for membership values given outright: it returns its parameter row unchanged, and
// counts its calls.
inline constexpr const char* kRowMF = "rowmf";
int32_t& rowMFCalls();
void registerRowMF();

// The membership functions written out from their formulas, each operation in its stated order.
float trimfAt(float a, float b, float c, float x);
float trapmfAt(float a, float b, float c, float d, float x);

}  // namespace fis_fixture
