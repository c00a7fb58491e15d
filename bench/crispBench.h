// Our crisp evaluation (frontend/crispEvaluation.h) on the systems fuzzylite's benchmarks run, beside
// fuzzylite's Engine::process in the same iterations, and the share of each of its stages.
#pragma once

#include <string>

namespace bench {

// For every system and number of samples of fuzzyliteBench.h:
//   crisp/SYSTEM/SAMPLES: evaluateCrispCases on all kPeerCases cases per iteration, as `korvan run` does;
//     items per second are cases per second.
//   crispVsFuzzylite/SYSTEM/SAMPLES: a block of cases through ours, then the same block through
//     Engine::process, in every iteration; counters: the per-case medians of each and of their ratio.
//   crispStages/SYSTEM/SAMPLES: a block of cases with every stage timed apart, then the same block
//     evaluated whole; counters: each stage's median per case, the whole's, and each one's share of it.
void registerCrispBenchmarks(const std::string& systemsDir, const std::string& modulePath);

}  // namespace bench
