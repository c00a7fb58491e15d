// The cases of `korvan run` as a pipeline: read in chunks, evaluated, written one at a time in input order,
// whether in this process or in workers (workerPool.h). A case is handed on as the text its format writes
// for it and the messages of its warnings, so that a worker's case reads exactly as this process's.
#pragma once

#include <korvan/frontend/caseStream.h>
#include <korvan/frontend/crispEvaluation.h>
#include <korvan/frontend/resultFormat.h>

#include <korvan/host.hpp>

#include "cli/progress.h"

#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace korvan::cli {

// What evaluating and writing every case shares.
struct RunPlan {
    frontend::CrispSystem stages;  // the methods are resolved for crisp inputs only
    frontend::CaseKind kind;
    frontend::ResultFormat format;
    frontend::TableOptions table;
};

RunPlan runPlan(const frontend::SystemSpec& system, frontend::CaseKind kind, frontend::ResultFormat format,
                const frontend::TableOptions& table);

// Consecutive cases: numbers firstNumber, firstNumber + 1, ...
struct Chunk {
    int32_t firstNumber = 1;
    std::vector<std::vector<float>> cases;
};

// Cases per chunk: crisp chunks are the fuzzification's batches, so that every case has its batch's warnings.
size_t chunkCases(frontend::CaseKind kind);

struct WrittenCase {
    int32_t number = 1;
    std::string text;                   // the case as its format writes it, without a separator
    std::vector<std::string> warnings;  // the messages of its warnings, in the order issued
};

using CaseSink = std::function<void(const WrittenCase&)>;
// The case's results as computed (for crisp inputs, its implication, and the whole case), beside its
// written form.
using ResultSink =
    std::function<void(const WrittenCase&, const frontend::CaseResult&, const frontend::CrispCase* crisp)>;

// Evaluates the chunk's cases from index `from` on, handing each to `sink` once it is complete. A raise comes
// back as HostError (CrispCaseError for crisp inputs) or ResultShapeError; the cases before it were handed on.
void evaluateChunk(LoadedModule& module, const RunPlan& plan, const Chunk& chunk, size_t from, const ResultSink& sink);

// The cases --case picks from a stream: all of them, or only number N (a RunUsageError when there is none).
class ChunkReader {
public:
    ChunkReader(frontend::CaseStream stream, std::optional<int32_t> only, size_t chunkSize);
    // The next chunk; false after the last case. A fault in the file ends a chunk at the case before it and
    // is raised by the next call.
    bool next(Chunk& chunk);
    // The number of cases the run evaluates, when known before they are read.
    std::optional<size_t> total() const;

private:
    frontend::CaseStream stream_;
    std::optional<int32_t> only_;
    size_t chunkSize_;
    int32_t nextNumber_ = 1;
    std::exception_ptr fault_;  // a fault in the file, raised once the cases before it are handed on
};

// Every distinct warning once, as it first appears. A message that names its case ("case 7: ...") cannot
// recur in another case, so it is remembered only while its case is written: memory follows the distinct
// warnings of the system, not the number of cases.
class WarningFilter {
public:
    // Whether `message`, issued by case `caseNumber`, is new.
    bool firstTime(int32_t caseNumber, const std::string& message);

private:
    std::unordered_set<std::string> seen_;
    int32_t caseNumber_ = 0;
    std::vector<std::string> ofCase_;
};

// Where the cases go, in input order: the result text on `out` with the separators between cases, each new
// warning on `err` as it appears, the progress bar kept up.
struct CaseWriter {
    std::ostream& out;
    std::ostream& err;
    const RunPlan& plan;
    Progress& progress;
    int32_t nextNumber = 1;  // the case after the last one written
    size_t casesWritten = 0;
    WarningFilter warnings;

    void write(const WrittenCase& written);
    // The warnings of case `number` that are new, on `err`.
    void warn(int32_t number, const std::vector<std::string>& messages);
};

// The messages of warnings for standard error: the module's surplus-parameter warnings are left out, since the
// run said so already with their places.
std::vector<std::string> messagesOf(const std::vector<WarningRecord>& warnings);

}  // namespace korvan::cli
