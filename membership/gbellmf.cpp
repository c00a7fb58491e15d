// Generalized bell: y(i) = 1 / (1 + t^b) with t = s * s and s = (x(i) - c) * (1 / a), the reciprocal of
// the width times the distance. At x(i) = c (t = 0) the value is 0.5 for b = 0, 0 for b < 0 and 1
// otherwise; an overflowing power gives 0, an underflowing one 1.
#include "membership/shapes.h"
#include "runtime/checks.h"

namespace {

constexpr const char* kFile = "membership/gbellmf";

float fltpower(const StackFrame*, float base, float exponent) { return scalarPower(base, exponent); }

float power(const StackFrame* frame, float base, float exponent) {
    static const StackSite call = KORVAN_STACK_SITE("power", "ops/power");
    const StackFrame child = childFrame(frame, &call);
    return fltpower(&child, base, exponent);
}

// A scalar matrix power is the element power.
float mpower(const StackFrame* frame, float base, float exponent) {
    static const StackSite call = KORVAN_STACK_SITE("mpower", "ops/mpower");
    const StackFrame child = childFrame(frame, &call);
    return power(&child, base, exponent);
}

}  // namespace

void gbellmf(const StackFrame* frame, const DynamicArray<float>* x, const DynamicArray<float>* params,
             DynamicArray<float>* y) {
    static constexpr const char* kName = "gbellmf";
    static const StackSite validateCall = KORVAN_STACK_SITE(kName, kFile);
    static const CheckSite resizeSite = KORVAN_CHECK_SITE(kName, kFile);
    const int32_t n = validatedRow(frame, &validateGBellMFParameterValues, &validateCall, x, params, y,
                                   &resizeSite);
    const float a = params->data[0];
    const float b = params->data[1];
    const float c = params->data[2];
    static const BoundsCheckSite xSite = KORVAN_BOUNDS_SITE(kName, kFile);
    static const BoundsCheckSite ySite = KORVAN_BOUNDS_SITE(kName, kFile);
    checkRowLoops(frame, n, x, y, &xSite, &ySite);
    const float reciprocal = 1.0f / a;
    const float* xs = x->data;
    float* ys = y->data;
    for (int32_t i = 0; i < n; ++i) ys[i] = 0.0f;
    static const StackSite powerCall = KORVAN_STACK_SITE(kName, kFile);
    const StackFrame child = childFrame(frame, &powerCall);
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
        const float p = mpower(&child, t, b);
        ys[i] = 1.0f / (p + 1.0f);
    }
}
