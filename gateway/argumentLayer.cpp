// The argument layer: the two numeric inputs and the record's arrays are borrowed without copying, and the
// result's block is handed to the new host value instead of being copied.
#include "gateway/argumentLayer.h"

#include "codegen/applyMamdaniImplicationMethod.h"
#include "gateway/importFisRecord.h"
#include "gateway/moduleState.h"
#include "runtime/checks.h"
#include "runtime/sites.h"
#include "runtime/stackFrame.h"

namespace {

constexpr const char* kApi = "_tovik_applyMamdaniImplicationMethod_api";
constexpr const char* kFile = "gateway/argumentLayer";

// The free routine of a host reference held on a cleanup scope.
void releaseReference(const StackFrame*, void* slot) { destroyArray(static_cast<HostArray*>(slot)); }

constexpr int32_t kVectorBounds[1] = {-1};
constexpr bool kVectorFlags[1] = {true};
constexpr int32_t kMatrixBounds[2] = {-1, -1};
constexpr bool kMatrixFlags[2] = {true, true};

}  // namespace

void _tovik_applyMamdaniImplicationMethod_api(const HostArray inputs[3], HostArray* result) {
    const StackFrame root = rootFrame(moduleContextSlot);
    StackFrame call = childFrame(&root, nullptr);
    heapRefEnter(&root);

    DynamicArray<float>* antecedentOutputs = nullptr;
    initArray(at(&call, KORVAN_STACK_AT(kApi, kFile)), &antecedentOutputs, 1, KORVAN_CHECK_AT(kApi, nullptr), true);
    const ValuePath antecedentPath{"antecedentOutputs", nullptr, false};
    // Borrowed, as the sample points are below: the caller holds the inputs for the whole call.
    importBorrowedSingle(at(&call, KORVAN_STACK_AT(kApi, kFile)), inputs[0], &antecedentPath, antecedentOutputs, 1,
                         kVectorBounds, kVectorFlags);

    // The record's arrays read the host values' elements; its rows of records are the module's own.
    FisRecord fis;
    initFisRecord(at(&call, KORVAN_STACK_AT(kApi, kFile)), &fis, KORVAN_CHECK_AT(kApi, nullptr));
    const ValuePath fisPath{"fis", nullptr, false};
    // A persistent reference outlives the call's own references, so a failing import must not strand it:
    // it is held on the scope until it is released.
    HostArray persistent = aliasPersistent(inputs[1]);
    heapRefPushArray(&root, false, &persistent, &releaseReference, nullptr, nullptr, nullptr);
    importFisRecord(at(&call, KORVAN_STACK_AT(kApi, kFile)), aliasArray(persistent), &fisPath, &fis);
    heapRefRemove(&root, &persistent);
    destroyArray(&persistent);

    DynamicArray<float>* outputSamplePoints = nullptr;
    initArray(at(&call, KORVAN_STACK_AT(kApi, kFile)), &outputSamplePoints, 2, KORVAN_CHECK_AT(kApi, nullptr), true);
    const ValuePath samplePointsPath{"outputSamplePoints", nullptr, false};
    // The sample points are row o for output o.
    importBorrowedSingle(at(&call, KORVAN_STACK_AT(kApi, kFile)), inputs[2], &samplePointsPath, outputSamplePoints, 2,
                         kMatrixBounds, kMatrixFlags);

    // The result, whose block the host value takes over once it is computed.
    DynamicArray<float>* out = nullptr;
    initArray(at(&call, KORVAN_STACK_AT(kApi, kFile)), &out, 2, KORVAN_CHECK_AT(kApi, nullptr), true);

    applyMamdaniImplicationMethod(at(&call, KORVAN_STACK_AT(kApi, kFile)), antecedentOutputs, &fis, outputSamplePoints,
                                  out);

    freeArray(at(&call, KORVAN_STACK_AT(kApi, kFile)), &outputSamplePoints);
    freeFisRecord(at(&call, KORVAN_STACK_AT(kApi, kFile)), &fis);
    freeArray(at(&call, KORVAN_STACK_AT(kApi, kFile)), &antecedentOutputs);

    *result = exportResult(out);
    freeArray(at(&call, KORVAN_STACK_AT(kApi, kFile)), &out);
    heapRefLeave(&root);
}

void importBorrowedSingle(const StackFrame* frame, HostArray input, const ValuePath* path,
                          DynamicArray<float>* destination, int32_t numDimensions, const int32_t* upperBounds,
                          const bool* isVariable) {
    // No reference of its own: the caller holds the input while destination is used.
    int32_t extents[2] = {0, 0};
    checkVarSizeBuiltIn(frame, path, input, "single", false, numDimensions, upperBounds, isVariable, extents);
    for (int32_t d = 0; d < numDimensions; ++d) destination->size[d] = extents[d];
    // The array reads the input's elements; their count is checked as the capacity rule checks it.
    borrowElements(destination, static_cast<float*>(getData(input)));
    StackFrame call = childFrame(frame, nullptr);
    checkedNumel(at(&call, KORVAN_STACK_AT("importBorrowedSingle", kFile)), destination, nullptr);
}

HostArray exportResult(DynamicArray<float>* result) {
    static constexpr int32_t emptyExtents[2] = {0, 0};
    // The value exists before the block changes hands, so a failure to create it leaves the block with the
    // result array, whose free routine still owns it.
    const HostArray value = createNumericArray(2, emptyExtents, KORVAN_CLASS_SINGLE, 0);
    result->canFreeData = false;
    setData(value, result->data);
    setDimensions(value, result->size, 2);
    HostArray slot = nullptr;
    assignArray(&slot, value);
    return slot;
}
