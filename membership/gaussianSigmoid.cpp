// Gaussian (width sigma, centre c), sigmoid (slope a, centre c) and the product of two sigmoids, with the
// in-place exponential they share with the difference of sigmoids and the two-sided Gaussian.
// Each shape writes its exponent into the result row, exponentiates it in place and finishes in place.
#include "membership/shapes.h"
#include "runtime/checks.h"
#include "runtime/rowArithmetic.h"
#include "runtime/sites.h"

namespace {

constexpr const char* kFile = "membership/gaussianSigmoid";

using ScalarFunction = float (*)(float);

// row(j) := f(row(j)); the loop bound is tested before any element is touched.
void applyScalarFunctionInPlace(const StackFrame* frame, DynamicArray<float>* row, ScalarFunction f) {
    const int32_t k = row->size[1];
    StackFrame call = childFrame(frame, nullptr);
    loopBoundCheck(at(&call, KORVAN_STACK_AT("applyScalarFunctionInPlace", kFile)), k);
    float* values = row->data;
    for (int32_t j = 0; j < k; ++j) values[j] = f(values[j]);
}

}  // namespace

void expInPlace(const StackFrame* frame, DynamicArray<float>* row) {
    StackFrame call = childFrame(frame, nullptr);
    applyScalarFunctionInPlace(at(&call, KORVAN_STACK_AT("exp", kFile)), row, &scalarExp);
}

void gaussianExponent(const StackFrame* frame, const DynamicArray<float>* x, float sigma, float c,
                      DynamicArray<float>* row) {
    // 2 sigma^2 as the square rounded once, then doubled exactly by an addition.
    float den = sigma * sigma;
    den = den + den;
    const int32_t n = x->size[1];
    resize2D(frame, row, 1, n, KORVAN_CHECK_AT("gaussianExponent", kFile));
    const float* xs = x->data;
    float* values = row->data;
    for (int32_t i = 0; i < n; ++i) {
        float t = xs[i] - c;
        t = t * t;
        t = -t;
        values[i] = t / den;
    }
}

void sigmoidCurve(const StackFrame* frame, const DynamicArray<float>* x, float a, float c, DynamicArray<float>* row) {
    static constexpr const char* kName = "sigmoidCurve";
    const float na = -a;
    const int32_t n = x->size[1];
    resize2D(frame, row, 1, n, KORVAN_CHECK_AT(kName, kFile));
    const float* xs = x->data;
    float* values = row->data;
    for (int32_t i = 0; i < n; ++i) values[i] = (xs[i] - c) * na;
    StackFrame call = childFrame(frame, nullptr);
    expInPlace(at(&call, KORVAN_STACK_AT(kName, kFile)), row);
    for (int32_t i = 0; i < n; ++i) values[i] = 1.0f / (1.0f + values[i]);
}

void validatedSigmoidPair(const StackFrame* frame, const SigmoidPairSites& sites, ParameterValidator validate,
                          const DynamicArray<float>* x, const DynamicArray<float>* params, DynamicArray<float>* first,
                          DynamicArray<float>* second) {
    StackFrame child = childFrame(frame, sites.validateCall);
    validate(&child, params);
    const float* p = params->data;
    child.site = sites.firstCall;
    sigmoidCurve(&child, x, p[0], p[1], first);
    child.site = sites.secondCall;
    sigmoidCurve(&child, x, p[2], p[3], second);
}

// y(i) = exp(-(x(i) - c)^2 / (2 sigma^2)): exactly 1 at c, 0 far from it, NaN everywhere for a NaN sigma.
void gaussmf(const StackFrame* frame, const DynamicArray<float>* x, const DynamicArray<float>* params,
             DynamicArray<float>* y) {
    static constexpr const char* kName = "gaussmf";
    StackFrame call = childFrame(frame, nullptr);
    validateGaussMFParameterValues(at(&call, KORVAN_STACK_AT(kName, kFile)), params);
    gaussianExponent(at(&call, KORVAN_STACK_AT(kName, kFile)), x, params->data[0], params->data[1], y);
    expInPlace(at(&call, KORVAN_STACK_AT(kName, kFile)), y);
}

// y(i) = 1 / (1 + exp((x(i) - c) * (-a))): exactly 0.5 at c; 0 when exp overflows, 1 when it underflows.
void sigmf(const StackFrame* frame, const DynamicArray<float>* x, const DynamicArray<float>* params,
           DynamicArray<float>* y) {
    static constexpr const char* kName = "sigmf";
    StackFrame call = childFrame(frame, nullptr);
    validateSigMFParameterValues(at(&call, KORVAN_STACK_AT(kName, kFile)), params);
    sigmoidCurve(at(&call, KORVAN_STACK_AT(kName, kFile)), x, params->data[0], params->data[1], y);
}

// y(i) = sigmoid(a1, c1) * sigmoid(a2, c2), the first factor as the first operand.
void psigmf(const StackFrame* frame, const DynamicArray<float>* x, const DynamicArray<float>* params,
            DynamicArray<float>* y, DynamicArray<float>* secondFactor) {
    static constexpr const char* kName = "psigmf";
    validatedSigmoidPair(frame, KORVAN_SIGMOID_PAIR_SITES_AT(kName, kFile), &validatePSigMFParameterValues, x, params,
                         y, secondFactor);
    rowTimes(y, secondFactor);
}
