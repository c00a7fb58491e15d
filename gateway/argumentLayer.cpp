// The argument layer: the two numeric inputs are borrowed without copying, the record is copied member by
// member, and the result's block is handed to the new host value instead of being copied.
#include "gateway/argumentLayer.h"

#include "codegen/applyMamdaniImplicationMethod.h"
#include "gateway/importFisRecord.h"
#include "gateway/moduleState.h"
#include "runtime/checks.h"
#include "runtime/stackFrame.h"

namespace {

constexpr const char* kApiName = "_tovik_applyMamdaniImplicationMethod_api";
constexpr const char* kSourceFile = "gateway/argumentLayer";

// One site per call position of the argument layer.
template <int32_t Line>
constexpr StackSite kApiCall{Line, kApiName, kSourceFile};

const StackFrame* at(StackFrame* child, const StackSite& site) {
    child->site = &site;
    return child;
}

// The free routine of a host reference held on a cleanup scope.
void releaseReference(const StackFrame*, void* slot) { destroyArray(static_cast<HostArray*>(slot)); }

constexpr int32_t kVectorBounds[1] = {-1};
constexpr bool kVectorFlags[1] = {true};
constexpr int32_t kMatrixBounds[2] = {-1, -1};
constexpr bool kMatrixFlags[2] = {true, true};

}  // namespace

void _tovik_applyMamdaniImplicationMethod_api(const HostArray inputs[3], HostArray* result) {
    static const CheckSite site = {__LINE__, 0, kApiName, nullptr};
    const StackFrame root = rootFrame(moduleContextSlot);
    StackFrame child = childFrame(&root, nullptr);
    heapRefEnter(&root);

    DynamicArray<float>* antecedentOutputs = nullptr;
    initArray(at(&child, kApiCall<__LINE__>), &antecedentOutputs, 1, &site, true);
    antecedentOutputs->canFreeData = false;
    const ValuePath antecedentPath{"antecedentOutputs", nullptr, false};
    HostArray input = aliasArray(inputs[0]);
    importBorrowedSingle(at(&child, kApiCall<__LINE__>), aliasArray(input), &antecedentPath, antecedentOutputs, 1,
                         kVectorBounds, kVectorFlags);
    destroyArray(&input);

    FisRecord fis;
    initFisRecord(at(&child, kApiCall<__LINE__>), &fis, &site);
    const ValuePath fisPath{"fis", nullptr, false};
    // A persistent reference outlives the call's own references, so a failing import must not strand it:
    // it is held on the scope until it is released.
    HostArray persistent = aliasPersistent(inputs[1]);
    heapRefPushArray(&root, false, &persistent, &releaseReference, nullptr, nullptr, nullptr);
    importFisRecord(at(&child, kApiCall<__LINE__>), aliasArray(persistent), &fisPath, &fis);
    heapRefRemove(&root, &persistent);
    destroyArray(&persistent);

    DynamicArray<float>* outputSamplePoints = nullptr;
    initArray(at(&child, kApiCall<__LINE__>), &outputSamplePoints, 2, &site, true);
    outputSamplePoints->canFreeData = false;
    const ValuePath samplePointsPath{"outputSamplePoints", nullptr, false};
    input = aliasArray(inputs[2]);
    importBorrowedSingle(at(&child, kApiCall<__LINE__>), aliasArray(input), &samplePointsPath, outputSamplePoints,
                         2, kMatrixBounds, kMatrixFlags);
    destroyArray(&input);

    DynamicArray<float>* out = nullptr;
    initArray(at(&child, kApiCall<__LINE__>), &out, 2, &site, true);

    applyMamdaniImplicationMethod(at(&child, kApiCall<__LINE__>), antecedentOutputs, &fis, outputSamplePoints, out);

    freeArray(at(&child, kApiCall<__LINE__>), &outputSamplePoints);
    freeFisRecord(at(&child, kApiCall<__LINE__>), &fis);
    freeArray(at(&child, kApiCall<__LINE__>), &antecedentOutputs);

    *result = exportResult(out);
    freeArray(at(&child, kApiCall<__LINE__>), &out);
    heapRefLeave(&root);
}

void importBorrowedSingle(const StackFrame* frame, HostArray input, const ValuePath* path,
                          DynamicArray<float>* destination, int32_t numDimensions, const int32_t* upperBounds,
                          const bool* isVariable) {
    HostArray checked = aliasArray(input);
    int32_t extents[2] = {0, 0};
    checkVarSizeBuiltIn(frame, path, checked, "single", false, numDimensions, upperBounds, isVariable, extents);
    // The capacity is the block's exact numel, so the capacity rule below allocates nothing.
    uint32_t numel = 1;
    for (int32_t d = 0; d < numDimensions; ++d) numel *= static_cast<uint32_t>(extents[d]);
    destination->allocatedSize = static_cast<int32_t>(numel);
    const int32_t oldNumel = numelOf(destination);
    for (int32_t d = 0; d < numDimensions; ++d) destination->size[d] = extents[d];
    static const StackSite capacitySite = KORVAN_STACK_SITE("importBorrowedSingle", kSourceFile);
    const StackFrame child = childFrame(frame, &capacitySite);
    ensureCapacity(&child, destination, oldNumel, nullptr);
    destination->data = static_cast<float*>(getData(checked));
    destination->canFreeData = false;
    destroyArray(&checked);
    destroyArray(&input);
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
