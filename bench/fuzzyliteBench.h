// fuzzylite 6.0's Engine::process on the cross-check's systems (tests/crosscheck/systems), built by the
// test kit's translator from the same files our evaluation reads: the peer figures for crisp evaluation.
#pragma once

#include <korvan/frontend/systemFile.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "support/fuzzylitePeer.h"

namespace bench {

// The systems both evaluations run, by file name, and the points per output they run at.
inline constexpr const char* kPeerSystems[] = {"tipper", "controller49"};
inline constexpr int32_t kPeerSamples[] = {101, 1001};
inline constexpr size_t kPeerCases = 1024;

// One system at a number of samples: our reading of the file, fuzzylite's engine of it and the cases.
struct PeerBench {
    korvan::frontend::SystemSpec system;
    fuzzylite_peer::PeerSystem peer;
    std::vector<std::vector<float>> cases;  // kPeerCases, the same for every run
};

std::shared_ptr<PeerBench> peerBench(const std::string& path, int32_t samples);

// Engine::process on case c; returns output 0's crisp value.
double processPeerCase(const PeerBench& bench, size_t c);

// fuzzylite/SYSTEM/SAMPLES: Engine::process on one case per iteration, cases per second as items per
// second; fuzzyliteSplit/SYSTEM/SAMPLES: the same steps timed apart (the rules' activation, which
// fuzzifies and fires; the defuzzification, which evaluates the implied and aggregated sets at the
// points), their per-case medians as counters. SYSTEM is tipper (6 rules) or controller49 (49 rules),
// SAMPLES the points per output (101 and 1001).
void registerFuzzyliteBenchmarks(const std::string& systemsDir);

}  // namespace bench
