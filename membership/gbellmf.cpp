// Generalized bell: y(i) = 1 / (1 + t^b) with t = s * s and s = (x(i) - c) * (1 / a), the reciprocal of
// the width times the distance. At x(i) = c (t = 0) the value is 0.5 for b = 0, 0 for b < 0 and 1
// otherwise; an overflowing power gives 0, an underflowing one 1.
#include "membership/shapes.h"
#include "runtime/sites.h"
#include "runtime/stackFrame.h"

namespace {

constexpr const char* kFile = "membership/gbellmf";

float fltpower(const StackFrame*, float base, float exponent) { return scalarPower(base, exponent); }

float power(const StackFrame* frame, float base, float exponent) {
    StackFrame call = childFrame(frame, nullptr);
    return fltpower(at(&call, KORVAN_STACK_AT("power", "ops/power")), base, exponent);
}

// A scalar matrix power is the element power.
float mpower(const StackFrame* frame, float base, float exponent) {
    StackFrame call = childFrame(frame, nullptr);
    return power(at(&call, KORVAN_STACK_AT("mpower", "ops/mpower")), base, exponent);
}

}  // namespace

void gbellmf(const StackFrame* frame, const DynamicArray<float>* x, const DynamicArray<float>* params,
             DynamicArray<float>* y) {
    static constexpr const char* kName = "gbellmf";
    const int32_t n =
        validatedLoopRow(frame, KORVAN_LOOP_ROW_SITES_AT(kName, kFile), &validateGBellMFParameterValues, x, params, y);
    const float a = params->data[0];
    const float b = params->data[1];
    const float c = params->data[2];
    const float reciprocal = 1.0f / a;
    const float* xs = x->data;
    float* ys = y->data;
    for (int32_t i = 0; i < n; ++i) ys[i] = 0.0f;
    StackFrame call = childFrame(frame, nullptr);
    for (int32_t i = 0; i < n; ++i) {
        const float s = (xs[i] - c) * reciprocal;
        const float t = s * s;
        if (t <= 0.0f) {
            if (b == 0.0f) {
                ys[i] = 0.5f;
                continue;
            }
            if (b < 0.0f) continue;
        }
        const float p = mpower(at(&call, KORVAN_STACK_AT(kName, kFile)), t, b);
        ys[i] = 1.0f / (p + 1.0f);
    }
}
