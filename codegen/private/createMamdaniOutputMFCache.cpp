#include <algorithm>
#include <cstddef>

#include "codegen/outputMFCache.h"
#include "membership/evaluateCommonMembershipFcn.h"
#include "runtime/checks.h"
#include "runtime/datafun/sum.h"
#include "runtime/sites.h"

namespace {

constexpr const char* kFunction = "createMamdaniOutputMFCache";
constexpr const char* kFile = "codegen/private/createMamdaniOutputMFCache";

// The cache's row count: the sum of numOutputMFs, which must be a non-negative int32.
int32_t cacheRowCount(const StackFrame* frame, DynamicArray<int32_t>* numOutputMFs) {
    StackFrame call = childFrame(frame, nullptr);
    const double total = sum(at(&call, KORVAN_STACK_AT(kFunction, kFile)), numOutputMFs);
    if (!(total >= 0.0)) [[unlikely]]
        nonNegativeCheck(total, KORVAN_NONNEGATIVE_AT(kFunction, kFile), frame);
    // The round trip through int32 fails for 2^31 and beyond too, so no extent is formed from a wrapped value.
    const double floored = scalarFloorDouble(total);
    if (!(floored < 2147483648.0) || static_cast<double>(static_cast<int32_t>(floored)) != total) [[unlikely]]
        integerCheck(total, KORVAN_INTEGER_AT(kFunction, kFile), frame);
    return static_cast<int32_t>(total);
}

// x := row o of the sample points.
void copySampleRow(const StackFrame* frame, DynamicArray<float>* x, const DynamicArray<float>* points, int32_t o) {
    const int32_t rows = points->size[0];
    const int32_t count = points->size[1];
    resize2D(frame, x, 1, count, KORVAN_CHECK_AT(kFunction, kFile));
    // Indexed from the block's start: with no samples the block may be null, and no offset may be applied.
    for (int32_t s = 0; s < count; ++s) x->data[s] = points->data[(o - 1) + static_cast<ptrdiff_t>(s) * rows];
}

// cache(row, :) := y, after the host has compared the row slice with y's extents.
void storeCacheRow(const StackFrame* frame, DynamicArray<float>* cache, int32_t row, const DynamicArray<float>* y) {
    const int32_t slice[2] = {1, cache->size[1]};
    subAssignSizeCheck(slice, 2, y->size, 2, KORVAN_EXTENT_AT(kFunction, kFile), frame);
    const int32_t rows = cache->size[0];
    for (int32_t s = 0; s < slice[1]; ++s) cache->data[(row - 1) + static_cast<ptrdiff_t>(s) * rows] = y->data[s];
}

}  // namespace

void createMamdaniOutputMFCache(const StackFrame* frame, DynamicArray<VarMFRecord>* outputMF, int32_t numSamples,
                                int32_t numOutputs, DynamicArray<int32_t>* numOutputMFs,
                                DynamicArray<int32_t>* numCumOutputMFs, DynamicArray<float>* outputSamplePoints,
                                DynamicArray<float>* cache) {
    heapRefEnter(frame);
    const int32_t total = cacheRowCount(frame, numOutputMFs);
    checkNonNegative(numSamples, KORVAN_NONNEGATIVE_AT(kFunction, kFile), frame);
    resize2D(frame, cache, total, numSamples, KORVAN_CHECK_AT(kFunction, kFile));
    // Rows that an inconsistent record never writes read as 0.
    std::fill_n(cache->data, numelOf(cache), 0.0f);

    // Every variable is extracted, so its stored lengths are tested even when it is never evaluated.
    DynamicArray<MFList*>* varMFs = nullptr;
    initArray(frame, &varMFs, 2, KORVAN_CHECK_AT(kFunction, kFile), true);
    const int32_t variables = outputMF->size[1];
    resize2D(frame, varMFs, 1, variables, KORVAN_CHECK_AT(kFunction, kFile));
    StackFrame call = childFrame(frame, nullptr);
    for (int32_t v = 1; v <= variables; ++v)
        extractVarMF(at(&call, KORVAN_STACK_AT(kFunction, kFile)), outputMF, v, &varMFs->data[v - 1]);

    loopBoundCheck(at(&call, KORVAN_STACK_AT(kFunction, kFile)), numOutputs);
    DynamicArray<float>* x = nullptr;
    DynamicArray<float>* y = nullptr;
    initArray(frame, &x, 2, KORVAN_CHECK_AT(kFunction, kFile), true);
    initArray(frame, &y, 2, KORVAN_CHECK_AT(kFunction, kFile), true);
    for (int32_t o = 1; o <= numOutputs; ++o) {
        checkUpper(o, numOutputMFs->size[1], KORVAN_BOUNDS_AT(kFunction, kFile), frame);
        const int32_t functions = numOutputMFs->data[o - 1];
        loopBoundCheck(at(&call, KORVAN_STACK_AT(kFunction, kFile)), functions);
        for (int32_t k = 1; k <= functions; ++k) {
            checkUpper(o, numCumOutputMFs->size[1], KORVAN_BOUNDS_AT(kFunction, kFile), frame);
            const int32_t row = saturatingAdd(numCumOutputMFs->data[o - 1], k);
            checkIndex(row, cache->size[0], KORVAN_BOUNDS_AT(kFunction, kFile), frame);
            checkIndexZeroBased(o, varMFs->size[1], KORVAN_BOUNDS_AT(kFunction, kFile), frame);
            checkUpper(o, outputSamplePoints->size[0], KORVAN_BOUNDS_AT(kFunction, kFile), frame);
            if (k == 1) copySampleRow(frame, x, outputSamplePoints, o);  // once an output: read only
            MFList* list = varMFs->data[o - 1];
            checkIndexZeroBased(k, list->size[1], KORVAN_BOUNDS_AT(kFunction, kFile), frame);
            MFEntry& entry = list->data[k - 1];
            evaluateCommonMembershipFcn(at(&call, KORVAN_STACK_AT(kFunction, kFile)), &entry.type, x, &entry.params, y);
            storeCacheRow(frame, cache, row, y);
        }
    }
    freeArray(frame, &y);
    freeArray(frame, &x);
    freeArray(frame, &varMFs);
    heapRefLeave(frame);
}
