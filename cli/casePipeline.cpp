/*
 * Turns a stream of numbered cases into written results. ChunkReader cuts the stream into chunks,
 * evaluateChunk runs one chunk against a RunPlan and hands each case's finished text to a sink,
 * and CaseWriter prints the texts with separators and filtered warnings. Evaluation touches no
 * output stream itself, so the sink decides when a case is written. The argument `from` lets a
 * chunk be reported starting at a later case.
 */
#include "cli/casePipeline.h"

#include <korvan/frontend/callReport.h>
#include <korvan/frontend/inferenceMethods.h>
#include <korvan/frontend/runWarnings.h>
#include <korvan/frontend/systemFile.h>

#include "cli/activity.h"
#include "cli/runCommand.h"

#include <sstream>
#include <utility>

namespace korvan::cli {

using namespace frontend;

namespace {

// Small enough that the cases in flight in workers stay few, large enough that dealing them costs little.
constexpr size_t kStrengthChunkCases = 64;

// What running out of memory is reported as happening during.
constexpr const char* kRunning = "running the cases";
constexpr const char* kWriting = "writing the results";

void evaluateStrengths(LoadedModule& module, const RunPlan& plan, const Chunk& chunk, size_t from,
                       const ResultSink& sink) {
    const SystemSpec& system = *plan.stages.system;
    for (size_t c = from; c < chunk.cases.size(); ++c) {
        // Numbers continue from the chunk's first: in a chunk that starts at 65, index 3 is case
        // 68.
        CaseResult result{chunk.firstNumber + static_cast<int32_t>(c), chunk.cases[c], {}, {}};
        setActivity(kRunning);
        evaluateCase(module, system, plan.stages.inputs, result);
        setActivity(kWriting);
        std::ostringstream text;
        writeCaseResult(text, plan.format, system, plan.stages.points, result, plan.table);
        sink(WrittenCase{result.number, std::move(text).str(), messagesOf(result.warnings)}, result, nullptr);
    }
}

void evaluateCrisp(LoadedModule& module, const RunPlan& plan, const Chunk& chunk, size_t from, const ResultSink& sink) {
    std::vector<CrispCase> batch;
    // The batch holds the whole chunk, including the cases before `from`; those are evaluated too
    // and only withheld from the sink.
    for (size_t c = 0; c < chunk.cases.size(); ++c)
        batch.push_back(crispCase(chunk.firstNumber + static_cast<int32_t>(c), chunk.cases[c]));
    size_t c = 0;
    evaluateCrispBatch(module, plan.stages, batch, [&](const CrispCase& crisp) {
        // Counts callbacks, not case numbers, so it relies on one callback per case in batch
        // order.
        if (c++ < from) return;
        setActivity(kWriting);
        std::ostringstream text;
        writeCrispCase(text, plan.format, *plan.stages.system, plan.stages.points, crisp, plan.table);
        sink(WrittenCase{crisp.number, std::move(text).str(), messagesOf(crisp.warnings)}, crisp.implication, &crisp);
        // Set back because control returns to the evaluation of the batch after each callback.
        setActivity(kRunning);
    });
}

}  // namespace

std::vector<std::string> messagesOf(const std::vector<WarningRecord>& warnings) {
    std::vector<std::string> messages;
    for (const WarningRecord& warning : warnings) {
        if (!repeatsSystemWarning(warning)) messages.push_back(warning.message);
    }
    return messages;
}

RunPlan runPlan(const SystemSpec& system, CaseKind kind, ResultFormat format, const TableOptions& table) {
    if (kind == CaseKind::Crisp) return RunPlan{crispSystem(system), kind, format, table};
    SamplePoints points = samplePoints(system);
    // The inputs are computed from points before points is moved into the plan below. The plan
    // keeps the address of system, which must therefore outlive it.
    SystemInputs inputs = systemInputs(system, points);
    return RunPlan{CrispSystem{&system, {}, std::move(points), std::move(inputs)}, kind, format, table};
}

size_t chunkCases(CaseKind kind) { return kind == CaseKind::Crisp ? kBatchCases : kStrengthChunkCases; }

void evaluateChunk(LoadedModule& module, const RunPlan& plan, const Chunk& chunk, size_t from, const ResultSink& sink) {
    if (plan.kind == CaseKind::Crisp)
        evaluateCrisp(module, plan, chunk, from, sink);
    else
        evaluateStrengths(module, plan, chunk, from, sink);
}

ChunkReader::ChunkReader(CaseStream stream, std::optional<int32_t> only, size_t chunkSize)
    : stream_(std::move(stream)), only_(only), chunkSize_(chunkSize) {}

bool ChunkReader::next(Chunk& chunk) {
    chunk.firstNumber = nextNumber_;
    chunk.cases.clear();
    std::vector<float> numbers;
    if (only_) {
        if (nextNumber_ > *only_) return false;
        // Reads and discards up to the wanted case, as the stream only moves forward. For case 3
        // it reads three times, keeps the third and leaves nextNumber_ at 4, so the next call
        // returns false.
        while (nextNumber_ <= *only_) {
            if (!stream_.next(numbers)) {
                const uint64_t count = nextNumber_ - 1;
                throw RunUsageError("--case " + std::to_string(*only_) + ": " +
                                    (count == 1 ? "there is 1 case" : "there are " + std::to_string(count) + " cases"));
            }
            ++nextNumber_;
        }
        chunk.firstNumber = *only_;
        chunk.cases.push_back(std::move(numbers));
        return true;
    }
    // Cleared as it is thrown, so a held fault is raised once.
    if (fault_) std::rethrow_exception(std::exchange(fault_, nullptr));
    try {
        // The size is tested first; otherwise a full chunk would read one more case and lose it.
        while (chunk.cases.size() < chunkSize_ && stream_.next(numbers)) {
            chunk.cases.push_back(std::move(numbers));
            ++nextNumber_;
        }
    } catch (const SystemFileError&) {
        // The good cases ahead of a malformed one are delivered first. With chunks of 64 and a
        // fault in case 70, the second chunk holds 65 to 69 and the third call throws.
        if (chunk.cases.empty()) throw;
        fault_ = std::current_exception();
    }
    return !chunk.cases.empty();
}

std::optional<size_t> ChunkReader::total() const {
    if (only_) return 1;
    return stream_.total;
}

bool WarningFilter::firstTime(int32_t caseNumber, const std::string& message) {
    if (caseNumber != caseNumber_) {
        caseNumber_ = caseNumber;
        ofCase_.clear();
    }
    // A message that starts with its own case number is compared only within that case; any other
    // is let through once per run. The cases must arrive grouped by number, since a change of
    // number clears ofCase_.
    const std::string own = "case " + std::to_string(caseNumber) + ": ";
    if (message.starts_with(own)) {
        for (const std::string& earlier : ofCase_) {
            if (earlier == message) return false;
        }
        ofCase_.push_back(message);
        return true;
    }
    return seen_.insert(message).second;
}

void CaseWriter::write(const WrittenCase& written) {
    // The separator goes before every case but the first, so none trails the last one.
    if (casesWritten++ > 0) writeCaseSeparator(out, plan.format, plan.kind, plan.table);
    out << written.text;
    warn(written.number, written.warnings);
    nextNumber = written.number + 1;
    tick(progress, casesWritten);
}

void CaseWriter::warn(int32_t number, const std::vector<std::string>& messages) {
    for (const std::string& message : messages) {
        if (!warnings.firstTime(number, message)) continue;
        // Cleared only when a message will really be printed, so that it does not land on the
        // progress line.
        clear(progress);
        printWarnings(err, {WarningRecord{{}, {}, message}});
    }
}

}  // namespace korvan::cli
