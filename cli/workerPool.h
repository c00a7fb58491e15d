// Cases evaluated in worker processes: each worker is forked from this process after the system is read
// and the module loaded, so it has its own loaded module; calls into one loaded module are serialised, so
// processes are the way to use the cores. Chunks of cases go to the workers over sockets as raw float bits,
// each case comes back as soon as it is written, and the cases reach the sink in input order.
#pragma once

#include "cli/casePipeline.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

namespace korvan::cli {

// Evaluates a chunk's cases from index `from` on, handing each to the sink once it is written; throws what a
// case raised.
using ChunkWork = std::function<void(const Chunk& chunk, size_t from, const CaseSink& sink)>;

// A worker that ended before handing back every case of its chunk.
struct WorkerDeath {
    int32_t caseNumber;  // the case it was on
    std::string cause;   // "killed by signal 9 (Killed)", "exited with status 3"
};

// Runs `work` over the chunks `next` gives in `jobs` worker processes. A chunk whose work raised in a
// worker is worked again here from the case that raised, so that what it raises leaves this call as in a
// run without workers, the cases before it written. A worker's death ends the run once every case before
// the one it was on has reached the sink; the other workers are then stopped.
//
// For tests only: the environment variable KORVAN_TEST_WORKER_DIES_AT=N makes the worker that is about to
// evaluate case N kill itself with SIGKILL.
std::optional<WorkerDeath> runInWorkers(size_t jobs, const std::function<bool(Chunk&)>& next, const ChunkWork& work,
                                        const CaseSink& sink);

// The cores this process may run on.
size_t availableCores();

}  // namespace korvan::cli
