// fuzzylite 6.0's Engine::process on the cross-check's systems (tests/crosscheck/systems), built by the
// test kit's translator from the same files our evaluation reads: the peer figures for crisp evaluation.
#pragma once

#include <string>

namespace bench {

// fuzzylite/SYSTEM/SAMPLES: Engine::process on one case per iteration, cases per second as items per
// second; fuzzyliteSplit/SYSTEM/SAMPLES: the same steps timed apart (the rules' activation, which
// fuzzifies and fires; the defuzzification, which evaluates the implied and aggregated sets at the
// points), their per-case medians as counters. SYSTEM is tipper (6 rules) or controller49 (49 rules),
// SAMPLES the points per output (101 and 1001).
void registerFuzzyliteBenchmarks(const std::string& systemsDir);

}  // namespace bench
