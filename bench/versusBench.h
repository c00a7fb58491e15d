// The benchmark systems' call beside a plain loop of its arithmetic and fuzzylite's evaluation of the same
// job, interleaved in one run.
#pragma once

#include <string>

namespace bench {

// versus/SIZE/METHOD: in every iteration the module call (korvan::callModule on the loaded module file,
// the result freed), then a plain loop of the same arithmetic (the output functions at the sample points,
// then every rule's column of the implication into a result kept from one iteration to the next), then
// fuzzylite's cached evaluation of the same job (its terms of the output functions evaluated at the sample
// points once, then every rule's column through its Minimum or AlgebraicProduct). Counters: the medians
// of each (`ours`, `plain`, `fuzzylite`) and of each iteration's ratios (`oursOverPlain`,
// `oursOverFuzzylite`).
void registerVersusBenchmarks(const std::string& modulePath);

}  // namespace bench
