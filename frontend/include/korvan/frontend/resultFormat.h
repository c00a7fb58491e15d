// The results of `korvan run`, written as a readable table, as CSV or as JSON: the implied output sets of
// cases of firing strengths, or the crisp outputs of cases of crisp inputs.
#pragma once

#include <korvan/frontend/caseEvaluation.h>
#include <korvan/frontend/crispEvaluation.h>
#include <korvan/frontend/readableTable.h>

#include <korvan/host.hpp>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace korvan::frontend {

enum class ResultFormat { Table, Csv, Json };

// "high", "not high", or "" when the rule has no set for the output.
std::string consequentText(const SystemSpec& system, size_t rule, size_t output);

// A number as the tables show it: the shortest decimal that reads back to the same single, -0.0, NaN, Inf.
std::string numberText(float number);

// Cases of firing strengths. Table: readableTable.h, the cases apart by a blank line. CSV: a header row
// "case,output,x,RULE,..." and a row per case, output and sample point. JSON: every case with its points
// and every rule's values. `table` shapes the table only.
void writeResults(std::ostream& out, ResultFormat format, const SystemSpec& system, const SamplePoints& points,
                  const std::vector<CaseResult>& cases, const TableOptions& table = {});

// Crisp cases. Table: readableTable.h, a summary line each (the cases apart by a blank line when they show
// their sets). CSV: a header row of the input
// names, then the output names, and a row per case. JSON: {"cases": [{"inputs": {NAME: number, ...},
// "outputs": {NAME: number, ...}, "strengths": [...], "warnings": [...]}, ...]}. Numbers are the shortest
// decimals that read back to the same single; in JSON NaN, Inf and -Inf are the strings "NaN", "Inf", "-Inf".
void writeCrispResults(std::ostream& out, ResultFormat format, const SystemSpec& system, const SamplePoints& points,
                       const std::vector<CrispCase>& cases, const TableOptions& table = {});

// The JSON document for a case whose call raised: {"case": N, "error": {...}, "warnings": [...]}.
void writeJsonError(std::ostream& out, int32_t caseNumber, const HostError& raised);

// ---- Results written one case at a time, as they are computed ----
// writeResults and writeCrispResults are these calls in turn: the start, each case with a separator
// before all but the first, the end. A JSON document is whole only once it has its end.

enum class CaseKind { Strengths, Crisp };

// The CSV header row, the start of the JSON document; nothing for a table.
void writeResultsStart(std::ostream& out, ResultFormat format, const SystemSpec& system, CaseKind kind);
void writeCaseSeparator(std::ostream& out, ResultFormat format, CaseKind kind, const TableOptions& table = {});
void writeCaseResult(std::ostream& out, ResultFormat format, const SystemSpec& system, const SamplePoints& points,
                     const CaseResult& result, const TableOptions& table = {});
void writeCrispCase(std::ostream& out, ResultFormat format, const SystemSpec& system, const SamplePoints& points,
                    const CrispCase& crisp, const TableOptions& table = {});
// The end of the JSON document after the last case.
void writeResultsEnd(std::ostream& out, ResultFormat format);
// The end of a JSON document whose run stopped at case N: the cases before it, then "case": N, "error"
// and "warnings" beside them. Nothing in the other formats, whose errors go to standard error.
void writeResultsStopped(std::ostream& out, ResultFormat format, int32_t caseNumber, const ErrorRecord& error,
                         const std::vector<WarningRecord>& warnings);

}  // namespace korvan::frontend
