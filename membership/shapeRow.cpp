// The opening steps the shapes share: validation, the result's size and the loop-bound tests.
#include "membership/shapes.h"
#include "runtime/checks.h"

// Validates first and sizes second, so a parameter error raised by the validator leaves y
// untouched. The column count of x, returned as n, then serves as the width of y and as the
// caller's loop bound. validatedLoopRow adds the bound tests, which must follow the resize because
// they read the new y->size[1].
int32_t validatedRow(const StackFrame* frame, const StackSite* validateCall, const CheckSite* resizeSite,
                     ParameterValidator validate, const DynamicArray<float>* x, const DynamicArray<float>* params,
                     DynamicArray<float>* y) {
    const StackFrame child = childFrame(frame, validateCall);
    validate(&child, params);
    const int32_t n = x->size[1];
    resize2D(frame, y, 1, n, resizeSite);
    return n;
}

int32_t validatedLoopRow(const StackFrame* frame, const LoopRowSites& sites, ParameterValidator validate,
                         const DynamicArray<float>* x, const DynamicArray<float>* params, DynamicArray<float>* y) {
    const int32_t n = validatedRow(frame, sites.validateCall, sites.resize, validate, x, params, y);
    checkRowLoops(frame, n, x, y, sites.xLoop, sites.yLoop);
    return n;
}

void checkRowLoops(const StackFrame* frame, int32_t n, const DynamicArray<float>* x, const DynamicArray<float>* row,
                   const BoundsCheckSite* xSite, const BoundsCheckSite* rowSite) {
    checkLoopUpper(n, x->size[1], xSite, frame);
    checkLoopUpper(n, row->size[1], rowSite, frame);
}
