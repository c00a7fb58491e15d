#include "codegen/outputMFCache.h"
#include "runtime/checks.h"
#include "runtime/sites.h"

namespace {

constexpr const char* kFunction = "extractVarMF";
constexpr const char* kFile = "codegen/private/extractVarMF";

// Function k of the variable must exist, and its declared lengths must lie within what it stores.
void checkStoredLengths(const StackFrame* frame, const VarMFRecord& variable, int32_t k) {
    checkUpper(k, variable.mf->size[1], KORVAN_BOUNDS_AT(kFunction, kFile), frame);
    const MFRecord& mf = variable.mf->data[k - 1];
    checkRange(mf.origTypeLength, mf.type->size[1], KORVAN_BOUNDS_AT(kFunction, kFile), frame);
    checkRange(mf.origParamLength, mf.params->size[1], KORVAN_BOUNDS_AT(kFunction, kFile), frame);
}

// row := a view of the first `length` entries of the stored row (none when length < 1), its extents in
// `extents`.
template <typename T>
void viewRow(DynamicArray<T>& row, int32_t (&extents)[2], const DynamicArray<T>* stored, int32_t length) {
    extents[0] = 1;
    extents[1] = length >= 1 ? length : 0;
    row.size = extents;
    row.numDimensions = 2;
    borrowElements(&row, stored->data);
}

}  // namespace

void extractVarMF(const StackFrame* frame, DynamicArray<VarMFRecord>* outputMF, int32_t v, MFList** list) {
    checkIndex(v, outputMF->size[1], KORVAN_BOUNDS_AT(kFunction, kFile), frame);
    const VarMFRecord& variable = outputMF->data[v - 1];
    const int32_t n = variable.origNumMF;
    checkNonNegative(n, KORVAN_NONNEGATIVE_AT(kFunction, kFile), frame);
    StackFrame call = childFrame(frame, nullptr);
    loopBoundCheck(at(&call, KORVAN_STACK_AT(kFunction, kFile)), n);
    // Every stored length is tested before the list is sized: a count that fails allocates nothing.
    for (int32_t k = 1; k <= n; ++k) checkStoredLengths(frame, variable, k);

    resize2D(frame, *list, 1, n, KORVAN_CHECK_AT(kFunction, kFile));
    // The entries read the stored rows, which the evaluation does not change and which outlive the list.
    for (int32_t k = 1; k <= n; ++k) {
        const MFRecord& mf = variable.mf->data[k - 1];
        checkIndexZeroBased(k, (*list)->size[1], KORVAN_BOUNDS_AT(kFunction, kFile), frame);
        MFEntry& entry = (*list)->data[k - 1];
        viewRow(entry.type, entry.typeExtents, mf.type, mf.origTypeLength);
        viewRow(entry.params, entry.paramsExtents, mf.params, mf.origParamLength);
    }
}
