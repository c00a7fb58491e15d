// Difference of sigmoids: y(i) = |sigmoid(a1, c1)(x(i)) - sigmoid(a2, c2)(x(i))|, each sigmoid formed as
// sigmf forms it, the first minus the second. Zero slopes give 0.5 at finite points and NaN at infinite
// ones ((x - c) * -0 is NaN there).
#include "membership/shapes.h"
#include "runtime/checks.h"
#include "runtime/rowArithmetic.h"
#include "runtime/sites.h"

namespace {
constexpr const char* kFile = "membership/dsigmf";
}  // namespace

void dsigmf(const StackFrame* frame, const DynamicArray<float>* x, const DynamicArray<float>* params,
            DynamicArray<float>* y) {
    static constexpr const char* kName = "dsigmf";
    heapRefEnter(frame);
    DynamicArray<float>* first = nullptr;
    initArray(frame, &first, 2, KORVAN_CHECK_AT(kName, kFile), true);
    validatedSigmoidPair(frame, KORVAN_SIGMOID_PAIR_SITES_AT(kName, kFile), &validateDSigMFParameterValues, x, params,
                         first, y);
    rowMinus(first, y);
    const int32_t n = first->size[1];
    resize2D(frame, y, first->size[0], n, KORVAN_CHECK_AT(kName, kFile));
    StackFrame call = childFrame(frame, nullptr);
    loopBoundCheck(at(&call, KORVAN_STACK_AT(kName, kFile)), n);
    const float* difference = first->data;
    float* ys = y->data;
    for (int32_t i = 0; i < n; ++i) ys[i] = scalarAbs(difference[i]);
    freeArray(frame, &first);
    heapRefLeave(frame);
}
