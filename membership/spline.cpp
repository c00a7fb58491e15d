// Quadratic spline curves: smf rises from 0 at a to 1 at b, zmf falls from 1 at a to 0 at b, pimf is an
// S curve (a, b) times a Z curve (c, d). The midpoint is (b + a) * 0.5; t is the distance times the
// reciprocal of the width, and 2t^2 is (t + t) * t. Reversed or equal ends make a step at the midpoint.
// A NaN point fails every test and gives 0.
#include "membership/shapes.h"
#include "runtime/rowArithmetic.h"
#include "runtime/sites.h"
#include "runtime/stackFrame.h"

namespace {

constexpr const char* kFile = "membership/spline";

// row (already 1 x n) := the S curve with ends (a, b) at x; later ranges overwrite earlier ones.
void evaluateSCurve(const StackFrame* frame, const DynamicArray<float>* x, float a, float b, DynamicArray<float>* row) {
    static constexpr const char* kName = "evaluateSCurve";
    const float mid = (b + a) * 0.5f;
    const int32_t n = x->size[1];
    const float* xs = x->data;
    float* values = row->data;
    if (a >= b) {
        for (int32_t i = 0; i < n; ++i) values[i] = xs[i] >= mid ? 1.0f : 0.0f;
        return;
    }
    checkRowLoops(frame, n, x, row, KORVAN_BOUNDS_AT(kName, kFile), KORVAN_BOUNDS_AT(kName, kFile));
    const float r = 1.0f / (b - a);
    for (int32_t i = 0; i < n; ++i) {
        const float xi = xs[i];
        const float lower = r * (xi - a);
        const float upper = r * (b - xi);
        const float lowerValue = (lower + lower) * lower;
        const float upperValue = 1.0f - (upper + upper) * upper;
        float v = 0.0f;
        v = selectValue((xi > a) & (xi <= mid), lowerValue, v);
        v = selectValue((xi > mid) & (xi <= b), upperValue, v);
        v = selectValue(xi >= b, 1.0f, v);
        values[i] = v;
    }
}

// row (already 1 x n) := the Z curve with ends (a, b) at x; the width is a - b here.
void evaluateZCurve(const StackFrame* frame, const DynamicArray<float>* x, float a, float b, DynamicArray<float>* row) {
    static constexpr const char* kName = "evaluateZCurve";
    const float mid = (b + a) * 0.5f;
    const int32_t n = x->size[1];
    const float* xs = x->data;
    float* values = row->data;
    if (a >= b) {
        for (int32_t i = 0; i < n; ++i) values[i] = xs[i] <= mid ? 1.0f : 0.0f;
        return;
    }
    checkRowLoops(frame, n, x, row, KORVAN_BOUNDS_AT(kName, kFile), KORVAN_BOUNDS_AT(kName, kFile));
    const float r = 1.0f / (a - b);
    for (int32_t i = 0; i < n; ++i) {
        const float xi = xs[i];
        const float lower = r * (xi - a);
        const float upper = r * (b - xi);
        const float lowerValue = 1.0f - (lower + lower) * lower;
        const float upperValue = (upper + upper) * upper;
        float v = 0.0f;
        v = selectValue(xi <= a, 1.0f, v);
        v = selectValue((xi > a) & (xi <= mid), lowerValue, v);
        v = selectValue((xi > mid) & (xi <= b), upperValue, v);
        v = selectValue(xi >= b, 0.0f, v);
        values[i] = v;
    }
}

using Curve = void (*)(const StackFrame* frame, const DynamicArray<float>* x, float a, float b,
                       DynamicArray<float>* row);

// A one-curve shape: validate(params) and y sized 1 x n (at the shape's validateCall and resizeSite),
// then y := curve (p(1), p(2)) at x, called at curveCall.
void curveRow(const StackFrame* frame, const StackSite* validateCall, const CheckSite* resizeSite,
              const StackSite* curveCall, ParameterValidator validate, Curve curve, const DynamicArray<float>* x,
              const DynamicArray<float>* params, DynamicArray<float>* y) {
    validatedRow(frame, validateCall, resizeSite, validate, x, params, y);
    const StackFrame child = childFrame(frame, curveCall);
    curve(&child, x, params->data[0], params->data[1], y);
}

}  // namespace

void smf(const StackFrame* frame, const DynamicArray<float>* x, const DynamicArray<float>* params,
         DynamicArray<float>* y) {
    curveRow(frame, KORVAN_STACK_AT("smf", kFile), KORVAN_CHECK_AT("smf", kFile), KORVAN_STACK_AT("smf", kFile),
             &validateSMFParameterValues, &evaluateSCurve, x, params, y);
}

void zmf(const StackFrame* frame, const DynamicArray<float>* x, const DynamicArray<float>* params,
         DynamicArray<float>* y) {
    curveRow(frame, KORVAN_STACK_AT("zmf", kFile), KORVAN_CHECK_AT("zmf", kFile), KORVAN_STACK_AT("zmf", kFile),
             &validateZMFParameterValues, &evaluateZCurve, x, params, y);
}

void pimf(const StackFrame* frame, const DynamicArray<float>* x, const DynamicArray<float>* params,
          DynamicArray<float>* y) {
    static constexpr const char* kName = "pimf";
    heapRefEnter(frame);
    DynamicArray<float>* falling = nullptr;
    initArray(frame, &falling, 2, KORVAN_CHECK_AT(kName, kFile), true);
    const int32_t n = validatedRow(frame, KORVAN_STACK_AT(kName, kFile), KORVAN_CHECK_AT(kName, kFile),
                                   &validatePiMFParameterValues, x, params, y);
    const float* p = params->data;
    StackFrame call = childFrame(frame, nullptr);
    evaluateSCurve(at(&call, KORVAN_STACK_AT(kName, kFile)), x, p[0], p[1], y);
    resize2D(frame, falling, 1, n, KORVAN_CHECK_AT(kName, kFile));
    evaluateZCurve(at(&call, KORVAN_STACK_AT(kName, kFile)), x, p[2], p[3], falling);
    rowTimes(y, falling);
    freeArray(frame, &falling);
    heapRefLeave(frame);
}
