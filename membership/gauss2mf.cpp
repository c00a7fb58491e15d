// Two-sided Gaussian: a left flank (sigma1, c1) rising to 1, a plateau of 1, a right flank (sigma2, c2)
// falling from 1. Each flank is a full Gaussian switched to 1 outside its side by a 0/1 mask, by
// arithmetic rather than a branch: masked value m * g + (1 - m), so a NaN Gaussian stays NaN on the side
// where its mask is 0. y(i) = left(i) * right(i).
#include "membership/shapes.h"
#include "runtime/rowArithmetic.h"
#include "runtime/sites.h"
#include "runtime/stackFrame.h"

namespace {

constexpr const char* kFile = "membership/gauss2mf";

// row := the Gaussian (sigma, c) at x, times the mask, plus the mask's complement.
void maskedFlank(const StackFrame* frame, const DynamicArray<float>* x, float sigma, float c,
                 const DynamicArray<bool>* mask, DynamicArray<float>* row) {
    static constexpr const char* kName = "maskedFlank";
    StackFrame call = childFrame(frame, nullptr);
    gaussianExponent(at(&call, KORVAN_STACK_AT(kName, kFile)), x, sigma, c, row);
    expInPlace(at(&call, KORVAN_STACK_AT(kName, kFile)), row);
    rowTimesMask(row, mask);
    rowPlusMaskComplement(row, mask);
}

}  // namespace

void gauss2mf(const StackFrame* frame, const DynamicArray<float>* x, const DynamicArray<float>* params,
              DynamicArray<float>* y) {
    static constexpr const char* kName = "gauss2mf";
    heapRefEnter(frame);
    DynamicArray<float>* right = nullptr;
    initArray(frame, &right, 2, KORVAN_CHECK_AT(kName, kFile), true);
    StackFrame call = childFrame(frame, nullptr);
    validateGauss2MFParameterValues(at(&call, KORVAN_STACK_AT(kName, kFile)), params);
    const float* p = params->data;
    const float c1 = p[1];
    const float c2 = p[3];
    const int32_t n = x->size[1];
    DynamicArray<bool>* leftMask = nullptr;
    createRow(frame, &leftMask, n, KORVAN_CHECK_AT(kName, kFile), KORVAN_CHECK_AT(kName, kFile));
    DynamicArray<bool>* rightMask = nullptr;
    createRow(frame, &rightMask, n, KORVAN_CHECK_AT(kName, kFile), KORVAN_CHECK_AT(kName, kFile));
    const float* xs = x->data;
    bool* m1 = leftMask->data;
    bool* m2 = rightMask->data;
    for (int32_t i = 0; i < n; ++i) {
        m1[i] = xs[i] <= c1;
        m2[i] = xs[i] >= c2;
    }
    maskedFlank(at(&call, KORVAN_STACK_AT(kName, kFile)), x, p[0], c1, leftMask, y);
    freeArray(frame, &leftMask);
    maskedFlank(at(&call, KORVAN_STACK_AT(kName, kFile)), x, p[2], c2, rightMask, right);
    freeArray(frame, &rightMask);
    rowTimes(y, right);
    freeArray(frame, &right);
    heapRefLeave(frame);
}
