// Two-sided Gaussian: a left flank (sigma1, c1) rising to 1, a plateau of 1, a right flank (sigma2, c2)
// falling from 1. Each flank is a full Gaussian switched to 1 outside its side by a 0/1 mask, by
// arithmetic rather than a branch: masked value m * g + (1 - m), so a NaN Gaussian stays NaN on the side
// where its mask is 0. y(i) = left(i) * right(i).
#include "membership/shapes.h"
#include "runtime/checks.h"
#include "runtime/rowArithmetic.h"

namespace {

constexpr const char* kFile = "membership/gauss2mf";

// row := the Gaussian (sigma, c) at x, times the mask, plus the mask's complement.
void maskedFlank(const StackFrame* frame, const DynamicArray<float>* x, float sigma, float c,
                 const DynamicArray<bool>* mask, DynamicArray<float>* row) {
    static constexpr const char* kName = "maskedFlank";
    static const StackSite exponentCall = KORVAN_STACK_SITE(kName, kFile);
    StackFrame child = childFrame(frame, &exponentCall);
    gaussianExponent(&child, x, sigma, c, row);
    static const StackSite expCall = KORVAN_STACK_SITE(kName, kFile);
    child.site = &expCall;
    expInPlace(&child, row);
    rowTimesMask(row, mask);
    rowPlusMaskComplement(row, mask);
}

}  // namespace

void gauss2mf(const StackFrame* frame, const DynamicArray<float>* x, const DynamicArray<float>* params,
              DynamicArray<float>* y) {
    static constexpr const char* kName = "gauss2mf";
    heapRefEnter(frame);
    DynamicArray<float>* right = nullptr;
    static const CheckSite rightSite = KORVAN_CHECK_SITE(kName, kFile);
    initArray(frame, &right, 2, &rightSite, true);
    static const StackSite validateCall = KORVAN_STACK_SITE(kName, kFile);
    StackFrame child = childFrame(frame, &validateCall);
    validateGauss2MFParameterValues(&child, params);
    const float* p = params->data;
    const float c1 = p[1];
    const float c2 = p[3];
    const int32_t n = x->size[1];
    DynamicArray<bool>* leftMask = nullptr;
    static const CheckSite leftMaskSite = KORVAN_CHECK_SITE(kName, kFile);
    initArray(frame, &leftMask, 2, &leftMaskSite, true);
    static const CheckSite leftMaskResizeSite = KORVAN_CHECK_SITE(kName, kFile);
    resize2D(frame, leftMask, 1, n, &leftMaskResizeSite);
    DynamicArray<bool>* rightMask = nullptr;
    static const CheckSite rightMaskSite = KORVAN_CHECK_SITE(kName, kFile);
    initArray(frame, &rightMask, 2, &rightMaskSite, true);
    static const CheckSite rightMaskResizeSite = KORVAN_CHECK_SITE(kName, kFile);
    resize2D(frame, rightMask, 1, n, &rightMaskResizeSite);
    const float* xs = x->data;
    bool* m1 = leftMask->data;
    bool* m2 = rightMask->data;
    for (int32_t i = 0; i < n; ++i) {
        m1[i] = xs[i] <= c1;
        m2[i] = xs[i] >= c2;
    }
    static const StackSite leftCall = KORVAN_STACK_SITE(kName, kFile);
    child.site = &leftCall;
    maskedFlank(&child, x, p[0], c1, leftMask, y);
    freeArray(frame, &leftMask);
    static const StackSite rightCall = KORVAN_STACK_SITE(kName, kFile);
    child.site = &rightCall;
    maskedFlank(&child, x, p[2], c2, rightMask, right);
    freeArray(frame, &rightMask);
    rowTimes(y, right);
    freeArray(frame, &right);
    heapRefLeave(frame);
}
