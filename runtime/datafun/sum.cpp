// The layers of the summation, each with its own frame so that the call chain reads like the library's.
#include "runtime/datafun/sum.h"

#include "runtime/checks.h"

namespace {

constexpr const char* kSumFile = "datafun/sum";
constexpr const char* kSumprodFile = "datafun/private/sumprod";
constexpr const char* kCombineFile = "datafun/private/combineVectorElements";
constexpr const char* kBlockedFile = "datafun/private/blockedSummation";
constexpr const char* kMatrixFile = "datafun/private/sumMatrixIncludeNaN";

inline double element(const DynamicArray<int32_t>* x, int32_t k) { return static_cast<double>(x->data[k - 1]); }

// x(vstart) + ... + x(vstart + vlen - 1), left to right, for vlen of 1 to 1024.
double sumColumn(const StackFrame* frame, const DynamicArray<int32_t>* x, int32_t vlen, int32_t vstart) {
    double s = element(x, vstart);
    static const StackSite loopSite = KORVAN_STACK_SITE("sumColumn", kMatrixFile);
    const StackFrame loopFrame = childFrame(frame, &loopSite);
    loopBoundCheck(&loopFrame, vlen - 1);
    for (int32_t k = 1; k <= vlen - 1; ++k) s += element(x, vstart + k);
    return s;
}

// One run of 1024 left to right, started from its first element.
double sumRun(const DynamicArray<int32_t>* x, int32_t start) {
    double t = element(x, start);
    for (int32_t k = 1; k < 1024; ++k) t += element(x, start + k);
    return t;
}

// Runs of 1024 added one after another, then the remainder.
double sumColumnB(const StackFrame* frame, const DynamicArray<int32_t>* x, int32_t vlen, int32_t vstart) {
    static const StackSite site = KORVAN_STACK_SITE("sumColumnB", kMatrixFile);
    const StackFrame child = childFrame(frame, &site);
    if (vlen <= 1024) return sumColumn(&child, x, vlen, vstart);
    const int32_t nfull = vlen >> 10;
    const int32_t rem = vlen - (nfull << 10);
    double s = sumRun(x, vstart);
    for (int32_t j = 2; j <= nfull; ++j) s += sumRun(x, vstart + 1024 * (j - 1));
    if (rem > 0) s += sumColumn(&child, x, rem, vstart + 1024 * nfull);
    return s;
}

// 4096 elements as four interleaved runs of 1024, combined as (p1 + p2) + (p3 + p4).
double sumFullBlock(const DynamicArray<int32_t>* x, int32_t vstart) {
    double p1 = element(x, vstart);
    double p2 = element(x, vstart + 1024);
    double p3 = element(x, vstart + 2048);
    double p4 = element(x, vstart + 3072);
    for (int32_t i = 1; i <= 1023; ++i) {
        p1 += element(x, vstart + i);
        p2 += element(x, vstart + 1024 + i);
        p3 += element(x, vstart + 2048 + i);
        p4 += element(x, vstart + 3072 + i);
    }
    return (p1 + p2) + (p3 + p4);
}

double sumMatrixColumns(const StackFrame* frame, const DynamicArray<int32_t>* x, int32_t n) {
    static const StackSite site = KORVAN_STACK_SITE("sumMatrixColumns", kMatrixFile);
    const StackFrame child = childFrame(frame, &site);
    if (n < 4096) return sumColumnB(&child, x, n, 1);
    const int32_t nb = n >> 12;
    const int32_t r = n - (nb << 12);
    double s = sumFullBlock(x, 1);
    for (int32_t b = 2; b <= nb; ++b) s += sumFullBlock(x, 4096 * (b - 1) + 1);
    if (r > 0) s += sumColumnB(&child, x, r, 4096 * nb + 1);
    return s;
}

double sumMatrixIncludeNaN(const StackFrame* frame, const DynamicArray<int32_t>* x, int32_t n) {
    static const StackSite site = KORVAN_STACK_SITE("sumMatrixIncludeNaN", kMatrixFile);
    const StackFrame child = childFrame(frame, &site);
    return sumMatrixColumns(&child, x, n);
}

double blockedSummation(const StackFrame* frame, const DynamicArray<int32_t>* x, int32_t n) {
    static const StackSite site = KORVAN_STACK_SITE("blockedSummation", kBlockedFile);
    const StackFrame child = childFrame(frame, &site);
    return sumMatrixIncludeNaN(&child, x, n);
}

double combineVectorElements(const StackFrame* frame, const DynamicArray<int32_t>* x) {
    const int32_t n = x->size[1];
    if (n == 0) return 0.0;
    static const StackSite site = KORVAN_STACK_SITE("combineVectorElements", kCombineFile);
    const StackFrame child = childFrame(frame, &site);
    return blockedSummation(&child, x, n);
}

double sumprod(const StackFrame* frame, const DynamicArray<int32_t>* x) {
    static const StackSite site = KORVAN_STACK_SITE("sumprod", kSumprodFile);
    const StackFrame child = childFrame(frame, &site);
    return combineVectorElements(&child, x);
}

}  // namespace

double sum(const StackFrame* frame, const DynamicArray<int32_t>* x) {
    static const StackSite site = KORVAN_STACK_SITE("sum", kSumFile);
    const StackFrame child = childFrame(frame, &site);
    return sumprod(&child, x);
}
