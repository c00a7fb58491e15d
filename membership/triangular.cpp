// Triangle (feet a, c, peak b) and trapezoid (feet a, d, shoulders b, c).
// An edge is the reciprocal of the width times the distance, never the distance over the width: the two
// differ in the last bit (trimf (0, 10, 20) at 9 is 0.1f * 9 = 0.90000004, not 0.9f). A NaN point fails
// every test and stays 0.
#include "membership/shapes.h"
#include "runtime/checks.h"
#include "runtime/sites.h"

namespace {
// Evaluates both shapes point by point, starting from 0 and overwriting by range tests, so the
// later of two matching tests wins. trimf writes y directly, while trapmf keeps its two edges in
// temporary rows and takes the smaller at each point. Parameters are read only after validation,
// and data pointers only after the rows are sized.
constexpr const char* kFile = "membership/triangular";
}  // namespace

void trimf(const StackFrame* frame, const DynamicArray<float>* x, const DynamicArray<float>* params,
           DynamicArray<float>* y) {
    static constexpr const char* kName = "trimf";
    const int32_t n =
        validatedLoopRow(frame, KORVAN_LOOP_ROW_SITES_AT(kName, kFile), &validateTriMFParameterValues, x, params, y);
    const float a = params->data[0];
    const float b = params->data[1];
    const float c = params->data[2];
    // A zero-width edge makes its reciprocal infinite and its product possibly NaN, but its range
    // test then matches no point, so selectValue drops the result.
    const float rising = 1.0f / (b - a);
    const float falling = 1.0f / (c - b);
    const float* xs = x->data;
    float* ys = y->data;
    for (int32_t i = 0; i < n; ++i) {
        const float xi = xs[i];
        float v = 0.0f;
        v = selectValue((a != b) & (xi > a) & (b > xi), rising * (xi - a), v);
        v = selectValue((b != c) & (xi > b) & (c > xi), falling * (c - xi), v);
        // Both edge ranges exclude b, so the peak needs its own test. For (0, 8, 16), 12 gives
        // 0.125 * 4 = 0.5 and 8 gives 1.
        v = selectValue(xi == b, 1.0f, v);
        ys[i] = v;
    }
}

void trapmf(const StackFrame* frame, const DynamicArray<float>* x, const DynamicArray<float>* params,
            DynamicArray<float>* y) {
    static constexpr const char* kName = "trapmf";
    heapRefEnter(frame);
    const int32_t n = validatedRow(frame, KORVAN_STACK_AT(kName, kFile), KORVAN_CHECK_AT(kName, kFile),
                                   &validateTrapMFParameterValues, x, params, y);
    const float a = params->data[0];
    const float b = params->data[1];
    const float c = params->data[2];
    const float d = params->data[3];
    DynamicArray<float>* left = nullptr;
    createRow(frame, &left, n, KORVAN_CHECK_AT(kName, kFile), KORVAN_CHECK_AT(kName, kFile));
    DynamicArray<float>* right = nullptr;
    createRow(frame, &right, n, KORVAN_CHECK_AT(kName, kFile), KORVAN_CHECK_AT(kName, kFile));
    checkLoopUpper(n, x->size[1], KORVAN_BOUNDS_AT(kName, kFile), frame);
    checkLoopUpper(n, left->size[1], KORVAN_BOUNDS_AT(kName, kFile), frame);
    checkLoopUpper(n, right->size[1], KORVAN_BOUNDS_AT(kName, kFile), frame);
    checkLoopUpper(n, y->size[1], KORVAN_BOUNDS_AT(kName, kFile), frame);
    const float rising = 1.0f / (b - a);
    const float falling = 1.0f / (d - c);
    const float* xs = x->data;
    float* ls = left->data;
    float* rs = right->data;
    float* ys = y->data;
    for (int32_t i = 0; i < n; ++i) {
        const float xi = xs[i];
        float l = 0.0f;
        l = selectValue(xi >= b, 1.0f, l);
        l = selectValue(a > xi, 0.0f, l);
        // With a == b the ramp is skipped, leaving a step that is already 1 at a.
        l = selectValue((xi >= a) & (b > xi) & (a != b), rising * (xi - a), l);
        float r = 0.0f;
        r = selectValue(c >= xi, 1.0f, r);
        r = selectValue(xi > d, 0.0f, r);
        r = selectValue((xi > c) & (d >= xi) & (c != d), falling * (d - xi), r);
        ls[i] = l;
        rs[i] = r;
        // With b > c the edges cross below 1: for (0, 16, 8, 24) at 12 both give 0.0625 * 12 =
        // 0.75, the highest value of y.
        ys[i] = scalarMin(ls[i], rs[i]);
    }
    // Both rows go in reverse order of creation, before the scope opened by heapRefEnter closes.
    freeArray(frame, &right);
    freeArray(frame, &left);
    heapRefLeave(frame);
}
