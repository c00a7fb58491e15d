// Benchmarks of each built-in shape's evaluation against a plain loop of the same formula.
#pragma once

namespace bench {

// Registers reference/NAME, then shape/NAME, for the thirteen shapes.
void registerShapeBenchmarks();

}  // namespace bench
