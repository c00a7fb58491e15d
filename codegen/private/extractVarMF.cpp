#include <algorithm>

#include "codegen/outputMFCache.h"
#include "runtime/checks.h"

namespace {

constexpr const char* kFunction = "extractVarMF";
constexpr const char* kFile = "codegen/private/extractVarMF";

constexpr BoundsCheckSite kVariableSite = KORVAN_BOUNDS_SITE(kFunction, kFile);
constexpr ValueCheckSite kCountSite = KORVAN_NONNEGATIVE_SITE(kFunction, kFile);
constexpr StackSite kLoopSite = KORVAN_STACK_SITE(kFunction, kFile);
constexpr BoundsCheckSite kFunctionSite = KORVAN_BOUNDS_SITE(kFunction, kFile);
constexpr BoundsCheckSite kTypeSite = KORVAN_BOUNDS_SITE(kFunction, kFile);
constexpr BoundsCheckSite kParamsSite = KORVAN_BOUNDS_SITE(kFunction, kFile);
constexpr CheckSite kListSite = KORVAN_CHECK_SITE(kFunction, kFile);
constexpr CheckSite kTemporarySite = KORVAN_CHECK_SITE(kFunction, kFile);
constexpr CheckSite kTypeCutSite = KORVAN_CHECK_SITE(kFunction, kFile);
constexpr CheckSite kParamsCutSite = KORVAN_CHECK_SITE(kFunction, kFile);
constexpr BoundsCheckSite kElementSite = KORVAN_BOUNDS_SITE(kFunction, kFile);
constexpr CheckSite kElementCopySite = KORVAN_CHECK_SITE(kFunction, kFile);

// Function k of the variable must exist, and its declared lengths must lie within what it stores.
void checkStoredLengths(const StackFrame* frame, const VarMFRecord& variable, int32_t k) {
    checkUpper(k, variable.mf->size[1], &kFunctionSite, frame);
    const MFRecord& mf = variable.mf->data[k - 1];
    checkRange(mf.origTypeLength, mf.type->size[1], &kTypeSite, frame);
    checkRange(mf.origParamLength, mf.params->size[1], &kParamsSite, frame);
}

// row := the first `length` entries of the stored row (none when length < 1).
template <typename T>
void cutRow(const StackFrame* frame, DynamicArray<T>* row, const DynamicArray<T>* stored, int32_t length,
            const CheckSite* site) {
    const int32_t n = length >= 1 ? length : 0;
    resize2D(frame, row, 1, n, site);
    std::copy_n(stored->data, n, row->data);
}

}  // namespace

void extractVarMF(const StackFrame* frame, DynamicArray<VarMFRecord>* outputMF, int32_t v, MFList** list) {
    checkIndex(v, outputMF->size[1], &kVariableSite, frame);
    const VarMFRecord& variable = outputMF->data[v - 1];
    const int32_t n = variable.origNumMF;
    checkNonNegative(n, &kCountSite, frame);
    const StackFrame loopFrame = childFrame(frame, &kLoopSite);
    loopBoundCheck(&loopFrame, n);
    // Every stored length is tested before the list is sized: a count that fails allocates nothing.
    for (int32_t k = 1; k <= n; ++k) checkStoredLengths(frame, variable, k);

    resize2D(frame, *list, 1, n, &kListSite);
    MFEntry cut{};
    initRecord(frame, cut, &kTemporarySite, true);
    for (int32_t k = 1; k <= n; ++k) {
        const MFRecord& mf = variable.mf->data[k - 1];
        cutRow(frame, cut.type, mf.type, mf.origTypeLength, &kTypeCutSite);
        cutRow(frame, cut.params, mf.params, mf.origParamLength, &kParamsCutSite);
        checkIndexZeroBased(k, (*list)->size[1], &kElementSite, frame);
        copyMFEntry(frame, &(*list)->data[k - 1], &cut, &kElementCopySite);
    }
    freeRecord(frame, cut);
}
