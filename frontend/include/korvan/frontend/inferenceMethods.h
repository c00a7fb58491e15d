// The methods of the inference stages around the module: the system file's names resolved once, the
// built-in operators in single precision, and host-named methods called through the host by name.
//
// Built-in operators, each in exactly this order (no fused operations):
//   min(a, b) = a if a is NaN, else b if b is NaN, else (b < a ? b : a)   (ties keep a, so -0 vs +0 keeps a)
//   max(a, b) = a if a is NaN, else b if b is NaN, else (b > a ? b : a)
//   prod(a, b) = a * b
//   sum(a, b) = a + b
//   probor(a, b) = t - p with t = a + b, then p = a * b
//
// Host-named methods (C++ or Python host functions alike) are called with singles and must return one
// real single or double value of the size stated; its elements are rounded to single. Anything else is
// raised as a HostError with identifier korvan:inference:HostResult.
//   andMethod / orMethod NAME(a, b): two 1 x 1 singles (the value so far, the next input's grade) -> 1 element
//   aggregation NAME(sets): numSamples x numRules single (column r: rule r's implied set) -> numSamples elements
//   defuzzification NAME(x, m): two 1 x numSamples singles (points, aggregated set) -> 1 element
#pragma once

#include <korvan/frontend/systemFile.h>

#include <korvan/host.hpp>

#include <span>
#include <string>
#include <vector>

namespace korvan::frontend {

enum class MethodKind { Min, Max, Prod, Sum, Probor, Centroid, Bisector, Mom, Som, Lom, Host };

struct Method {
    MethodKind kind = MethodKind::Min;
    std::string name;  // as the system file gives it; for Host the function to call
    std::string role;  // the system file's key, for messages: "andMethod", ...
};

struct InferenceMethods {
    Method andMethod;
    Method orMethod;
    Method aggregation;
    Method defuzzification;
};

// The system's methods; a name that is not built in for its role is a host function's.
InferenceMethods resolveMethods(const SystemSpec& system);

float fuzzyMin(float a, float b);
float fuzzyMax(float a, float b);
float probabilisticOr(float a, float b);

// a op b for a binary method (min, max, prod, sum, probor or a host function).
float combine(const Method& method, float a, float b);

// Calls the host function method.name with `inputs` and returns its single result as `count` singles;
// a raise comes back as HostError, a result of another class or size as HostError korvan:inference:HostResult.
std::vector<float> callHostMethod(const Method& method, std::span<const HostArray> inputs, size_t count);

}  // namespace korvan::frontend
