// Benchmarks of whole systems: the call through the module file, its two stages alone, and the limit.
#pragma once

#include <string>

namespace bench {

// Registers, for every size: limit, cache, then per method implication and endToEnd.
void registerSystemBenchmarks(const std::string& modulePath);

}  // namespace bench
