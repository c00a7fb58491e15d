// The layers of the summation, each with its own frame so that the call chain reads like the library's.
#include "runtime/datafun/sum.h"

#include "runtime/checks.h"
#include "runtime/sites.h"

namespace {

constexpr const char* kSumFile = "datafun/sum";
constexpr const char* kSumprodFile = "datafun/private/sumprod";
constexpr const char* kCombineFile = "datafun/private/combineVectorElements";
constexpr const char* kBlockedFile = "datafun/private/blockedSummation";
constexpr const char* kMatrixFile = "datafun/private/sumMatrixIncludeNaN";

// k counts from 1, so k = 1 reads data[0]. An int32 converts to double without loss, so rounding
// can come only from the additions.
inline double element(const DynamicArray<int32_t>* x, int32_t k) { return static_cast<double>(x->data[k - 1]); }

// x(vstart) + ... + x(vstart + vlen - 1), left to right, for vlen of 1 to 1024.
double sumColumn(const StackFrame* frame, const DynamicArray<int32_t>* x, int32_t vlen, int32_t vstart) {
    // Read before the length is looked at, so vlen must be at least 1; with vlen 1 the loop bound
    // is 0 and this element is the whole sum.
    double s = element(x, vstart);
    StackFrame call = childFrame(frame, nullptr);
    loopBoundCheck(at(&call, KORVAN_STACK_AT("sumColumn", kMatrixFile)), vlen - 1);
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
    StackFrame call = childFrame(frame, nullptr);
    if (vlen <= 1024) return sumColumn(at(&call, KORVAN_STACK_AT("sumColumnB", kMatrixFile)), x, vlen, vstart);
    // With vlen 2500, nfull is 2 and rem is 452: runs start at vstart and vstart + 1024, and the
    // remainder at vstart + 2048.
    const int32_t nfull = vlen >> 10;
    const int32_t rem = vlen - (nfull << 10);
    double s = sumRun(x, vstart);
    for (int32_t j = 2; j <= nfull; ++j) s += sumRun(x, vstart + 1024 * (j - 1));
    // A remainder of 0 must not get here: sumColumn would read one element past the last full run.
    if (rem > 0) s += sumColumn(at(&call, KORVAN_STACK_AT("sumColumnB", kMatrixFile)), x, rem, vstart + 1024 * nfull);
    return s;
}

// 4096 elements as four interleaved runs of 1024, combined as (p1 + p2) + (p3 + p4).
double sumFullBlock(const DynamicArray<int32_t>* x, int32_t vstart) {
    double p1 = element(x, vstart);
    double p2 = element(x, vstart + 1024);
    double p3 = element(x, vstart + 2048);
    double p4 = element(x, vstart + 3072);
    // The four partial sums advance together over elements 1024 apart. They already hold their
    // first elements, so i starts at 1. Folding them into one running sum could change the
    // rounding of large totals.
    for (int32_t i = 1; i <= 1023; ++i) {
        p1 += element(x, vstart + i);
        p2 += element(x, vstart + 1024 + i);
        p3 += element(x, vstart + 2048 + i);
        p4 += element(x, vstart + 3072 + i);
    }
    return (p1 + p2) + (p3 + p4);
}

double sumMatrixColumns(const StackFrame* frame, const DynamicArray<int32_t>* x, int32_t n) {
    StackFrame call = childFrame(frame, nullptr);
    if (n < 4096) return sumColumnB(at(&call, KORVAN_STACK_AT("sumMatrixColumns", kMatrixFile)), x, n, 1);
    // With n 10000, nb is 2 and r is 1808. Blocks start at 1 and 4097, and the remainder at 8193
    // goes to sumColumnB, which splits it into one run of 1024 and 784 more.
    const int32_t nb = n >> 12;
    const int32_t r = n - (nb << 12);
    double s = sumFullBlock(x, 1);
    for (int32_t b = 2; b <= nb; ++b) s += sumFullBlock(x, 4096 * (b - 1) + 1);
    if (r > 0) s += sumColumnB(at(&call, KORVAN_STACK_AT("sumMatrixColumns", kMatrixFile)), x, r, 4096 * nb + 1);
    return s;
}

double sumMatrixIncludeNaN(const StackFrame* frame, const DynamicArray<int32_t>* x, int32_t n) {
    StackFrame call = childFrame(frame, nullptr);
    return sumMatrixColumns(at(&call, KORVAN_STACK_AT("sumMatrixIncludeNaN", kMatrixFile)), x, n);
}

double blockedSummation(const StackFrame* frame, const DynamicArray<int32_t>* x, int32_t n) {
    StackFrame call = childFrame(frame, nullptr);
    return sumMatrixIncludeNaN(at(&call, KORVAN_STACK_AT("blockedSummation", kBlockedFile)), x, n);
}

double combineVectorElements(const StackFrame* frame, const DynamicArray<int32_t>* x) {
    // Only the column count is used, so x is taken to be a single row.
    const int32_t n = x->size[1];
    // The empty row has to end here, because the layers below start from a first element instead
    // of from zero.
    if (n == 0) return 0.0;
    StackFrame call = childFrame(frame, nullptr);
    return blockedSummation(at(&call, KORVAN_STACK_AT("combineVectorElements", kCombineFile)), x, n);
}

double sumprod(const StackFrame* frame, const DynamicArray<int32_t>* x) {
    StackFrame call = childFrame(frame, nullptr);
    return combineVectorElements(at(&call, KORVAN_STACK_AT("sumprod", kSumprodFile)), x);
}

}  // namespace

double sum(const StackFrame* frame, const DynamicArray<int32_t>* x) {
    StackFrame call = childFrame(frame, nullptr);
    return sumprod(at(&call, KORVAN_STACK_AT("sum", kSumFile)), x);
}
