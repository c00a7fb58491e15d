// Open-ended linear ramps between a and b: linsmf rises from 0 to 1, linzmf falls from 1 to 0.
// The ramp is the reciprocal of the width times the distance (linsmf (0, 10) at 9 is 0.90000004); a = b
// is a step, the reciprocal of its zero width never used; a NaN point fails every test and stays 0.
#include "membership/shapes.h"
#include "runtime/sites.h"

namespace {
constexpr const char* kFile = "membership/linear";
}  // namespace

void linsmf(const StackFrame* frame, const DynamicArray<float>* x, const DynamicArray<float>* params,
            DynamicArray<float>* y) {
    static constexpr const char* kName = "linsmf";
    const int32_t n = validatedRow(frame, &validateLinSMFParameterValues, KORVAN_STACK_AT(kName, kFile), x, params,
                                   y, KORVAN_CHECK_AT(kName, kFile));
    const float a = params->data[0];
    const float b = params->data[1];
    checkRowLoops(frame, n, x, y, KORVAN_BOUNDS_AT(kName, kFile), KORVAN_BOUNDS_AT(kName, kFile));
    const float r = 1.0f / (b - a);
    const float* xs = x->data;
    float* ys = y->data;
    for (int32_t i = 0; i < n; ++i) {
        const float xi = xs[i];
        ys[i] = selectValue(xi >= b, 1.0f, selectValue(xi >= a, r * (xi - a), 0.0f));
    }
}

void linzmf(const StackFrame* frame, const DynamicArray<float>* x, const DynamicArray<float>* params,
            DynamicArray<float>* y) {
    static constexpr const char* kName = "linzmf";
    const int32_t n = validatedRow(frame, &validateLinZMFParameterValues, KORVAN_STACK_AT(kName, kFile), x, params,
                                   y, KORVAN_CHECK_AT(kName, kFile));
    const float a = params->data[0];
    const float b = params->data[1];
    checkRowLoops(frame, n, x, y, KORVAN_BOUNDS_AT(kName, kFile), KORVAN_BOUNDS_AT(kName, kFile));
    const float r = 1.0f / (b - a);
    const float* xs = x->data;
    float* ys = y->data;
    for (int32_t i = 0; i < n; ++i) {
        const float xi = xs[i];
        ys[i] = selectValue(a > xi, 1.0f, selectValue(b > xi, r * (b - xi), 0.0f));
    }
}
