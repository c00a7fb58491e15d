// Each built-in shape as one plain loop of its formula, in the module's order of operations: what the
// module's evaluation of that shape is timed against.
#pragma once

#include <cstdint>
#include <string>

namespace bench {

// y(i) for i < n from the points x and the shape's parameters p.
using ReferenceShape = void (*)(const float* x, const float* p, float* y, int32_t n);

ReferenceShape referenceShape(const std::string& name);

}  // namespace bench
