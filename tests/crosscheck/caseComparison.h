// `korvan run --inputs` of a system file against fuzzylite's Engine::process on the grid of its crisp inputs:
// each case's firing strengths and crisp outputs must agree within the bounds of crosscheck/acceptedRange.h.
#pragma once

#include <string>

#include "crosscheck/crosscheckSystems.h"

namespace crosscheck {

struct Tally {
    double largestDifference = 0.0;
    int compared = 0;
    int illConditioned = 0;
    int unfired = 0;
};

// "N outputs compared, largest difference D; N ill-conditioned, N with no rule fired"
std::string tallyText(const Tally& tally);

// Runs `korvan` on the system file (the one `p` was prepared from) over inputGrid and compares every case
// with the prepared engine, counting into `tally`; failures are reported as GoogleTest failures.
void compareRunWithPeer(const Prepared& p, const std::string& systemPath, const std::string& korvan, Tally& tally);

}  // namespace crosscheck
