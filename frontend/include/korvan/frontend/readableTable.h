// The readable table of `korvan run`, written one case at a time so that a case can be printed as soon as
// it is computed: every column is as wide as its own case needs.
//
// Firing strengths: "case N: implication M, firing strengths RULE = v, ...", then per output its heading
// "output NAME [low, high]" and a table with a row per sample point: the point and each shown rule's
// implied value. Crisp inputs: one summary line "case N: IN = v, ... -> OUT = v, ..."; with showSets the
// strengths line and the same tables follow, each with the output's aggregated set as its last column
// (absent for a case with a NaN input, which is not aggregated).
//
// Shown rules: those whose firing strength is not 0 (NaN is shown), every rule with allRules; a line
// under the strengths says how many are hidden.
#pragma once

#include <korvan/frontend/caseEvaluation.h>
#include <korvan/frontend/crispEvaluation.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

namespace korvan::frontend {

inline constexpr int32_t kMaxDecimals = 12;

// How people read the table; the machine formats take none of these.
struct TableOptions {
    bool showSets = false;            // crisp cases: the strengths and sets after each summary line
    bool allRules = false;            // every rule's implied set, also those with a firing strength of 0
    std::optional<int32_t> decimals;  // 0 to kMaxDecimals: every number rounded to that many decimals
};

// A value: rounded to `decimals` decimals when given (fixed notation; the nearest, a tie to even, as 0.125
// to 2 decimals is 0.12), else the shortest decimal that reads
// back to the same single. NaN, Inf and -Inf as such.
std::string readableNumber(float number, const TableOptions& options);

// A sample point: rounded to `decimals` when given, else the fewest decimals (up to 9) that put the text
// within a thousandth of `spacing` (the distance between the output's sample points) of the point, so that
// 0.90000004 on a grid of step 0.1 reads 0.9 and neighbouring points never read alike. Without a usable
// spacing (a single sample, an empty range), or when 9 decimals are not that close, the shortest exact
// decimal.
std::string samplePointText(float x, double spacing, const TableOptions& options);

// One case of firing strengths.
void writeTableCase(std::ostream& out, const TableOptions& options, const SystemSpec& system,
                    const SamplePoints& points, const CaseResult& result);

// One crisp case: its summary line, and with showSets its strengths and sets.
void writeCrispTableCase(std::ostream& out, const TableOptions& options, const SystemSpec& system,
                         const SamplePoints& points, const CrispCase& crisp);

}  // namespace korvan::frontend
