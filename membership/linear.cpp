// Open-ended linear ramps between a and b: linsmf rises from 0 to 1, linzmf falls from 1 to 0.
// The ramp is the reciprocal of the width times the distance (linsmf (0, 10) at 9 is 0.90000004); a = b
// is a step, the reciprocal of its zero width never used; a NaN point fails every test and stays 0.
#include "membership/shapes.h"
#include "runtime/sites.h"

namespace {

constexpr const char* kFile = "membership/linear";

// After the opening steps at sites, y(i) := ramp(x(i), a, b, r) with (a, b) = (p(1), p(2)) and
// r = 1 / (b - a).
template <typename Ramp>
void rampRow(const StackFrame* frame, const LoopRowSites& sites, ParameterValidator validate,
             const DynamicArray<float>* x, const DynamicArray<float>* params, DynamicArray<float>* y, Ramp ramp) {
    const int32_t n = validatedLoopRow(frame, sites, validate, x, params, y);
    const float a = params->data[0];
    const float b = params->data[1];
    const float r = 1.0f / (b - a);
    const float* xs = x->data;
    float* ys = y->data;
    for (int32_t i = 0; i < n; ++i) ys[i] = ramp(xs[i], a, b, r);
}

}  // namespace

void linsmf(const StackFrame* frame, const DynamicArray<float>* x, const DynamicArray<float>* params,
            DynamicArray<float>* y) {
    rampRow(frame, KORVAN_LOOP_ROW_SITES_AT("linsmf", kFile), &validateLinSMFParameterValues, x, params, y,
            [](float xi, float a, float b, float r) {
                return selectValue(xi >= b, 1.0f, selectValue(xi >= a, r * (xi - a), 0.0f));
            });
}

void linzmf(const StackFrame* frame, const DynamicArray<float>* x, const DynamicArray<float>* params,
            DynamicArray<float>* y) {
    rampRow(frame, KORVAN_LOOP_ROW_SITES_AT("linzmf", kFile), &validateLinZMFParameterValues, x, params, y,
            [](float xi, float a, float b, float r) {
                return selectValue(a > xi, 1.0f, selectValue(b > xi, r * (b - xi), 0.0f));
            });
}
