/*
 * Reduces a sampled fuzzy set to one number, where m[s] is the membership at the point x[s].
 * defuzzify picks the method by its kind and passes a kind without a case of its own to the host.
 * Centroid and bisector both build on setTotal, and the three maximum methods share one scan. Sums
 * run in double, and only the result is narrowed to float.
 */
#include <korvan/frontend/defuzzification.h>

#include <cmath>
#include <limits>

namespace korvan::frontend {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

float centroid(std::span<const float> x, std::span<const float> m) {
    double moment = 0.0;
    for (size_t s = 0; s < m.size(); ++s) moment += static_cast<double>(x[s]) * static_cast<double>(m[s]);
    return static_cast<float>(moment / setTotal(m));
}

float bisector(std::span<const float> x, std::span<const float> m) {
    // With memberships 1, 1, 2 the total is 4 and half of it 2, so the running sum reaches it at
    // the second sample and x[1] is returned. A NaN total makes the comparison false throughout,
    // which leads to the NaN below.
    const double half = setTotal(m) / 2.0;
    double running = 0.0;
    for (size_t s = 0; s < m.size(); ++s) {
        running += static_cast<double>(m[s]);
        if (running >= half) return x[s];
    }
    return kNaN;
}

// Reads m[0] before the loop, so the set must hold at least one sample.
float peakOf(std::span<const float> m) {
    float peak = m[0];
    for (size_t s = 1; s < m.size(); ++s) peak = fuzzyMax(peak, m[s]);
    return peak;
}

float ofMaximum(MethodKind kind, std::span<const float> x, std::span<const float> m) {
    const float peak = peakOf(m);
    // No sample equals a NaN peak, so the scan below would count nothing and divide 0 by 0.
    if (std::isnan(peak)) return kNaN;
    double sum = 0.0;
    size_t count = 0;
    float first = kNaN;
    float last = kNaN;
    for (size_t s = 0; s < m.size(); ++s) {
        if (m[s] != peak) continue;
        if (count == 0) first = x[s];
        last = x[s];
        sum += static_cast<double>(x[s]);
        ++count;
    }
    if (kind == MethodKind::Som) return first;
    if (kind == MethodKind::Lom) return last;
    return static_cast<float>(sum / static_cast<double>(count));
}

float hostDefuzzification(const Method& method, std::span<const float> x, std::span<const float> m) {
    const int32_t count = static_cast<int32_t>(m.size());
    const Value points = makeSingle({1, count}, x);
    const Value set = makeSingle({1, count}, m);
    const HostArray inputs[2] = {points.get(), set.get()};
    return callHostMethod(method, inputs, 1)[0];
}

}  // namespace

double setTotal(std::span<const float> m) {
    double total = 0.0;
    for (const float value : m) total += static_cast<double>(value);
    return total;
}

float defuzzify(const Method& method, std::span<const float> x, std::span<const float> m) {
    switch (method.kind) {
        case MethodKind::Centroid: return centroid(x, m);
        case MethodKind::Bisector: return bisector(x, m);
        case MethodKind::Mom:
        case MethodKind::Som:
        case MethodKind::Lom: return ofMaximum(method.kind, x, m);
        default: return hostDefuzzification(method, x, m);
    }
}

}  // namespace korvan::frontend
