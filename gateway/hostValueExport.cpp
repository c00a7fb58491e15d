/*
 * Each export builds a new host value, copies the source's elements into it and returns a
 * reference the caller owns.
 */
#include "gateway/hostValueExport.h"

namespace {

// A new host single array holding a copy of count elements.
HostArray exportSingle(int32_t numDimensions, const int32_t* extents, const float* elements, int32_t count) {
    HostArray slot = nullptr;
    HostArray value = createNumericArray(numDimensions, extents, KORVAN_CLASS_SINGLE, 0);
    auto* target = static_cast<float*>(getData(value));
    // For count 0 the target is null, and the loop never touches it.
    for (int32_t i = 0; i < count; ++i) target[i] = elements[i];
    assignArray(&slot, value);
    return slot;
}

}  // namespace

HostArray exportSingleRow(const DynamicArray<float>* source) {
    // The row count is assumed to be 1, unchecked: a 2 x 3 source would yield just its first 3
    // elements.
    const int32_t n = source->size[1];
    const int32_t extents[2] = {1, n};
    return exportSingle(2, extents, source->data, n);
}

HostArray exportSingleVector(const DynamicArray<float>* source) {
    return exportSingle(1, source->size, source->data, source->size[0]);
}

HostArray exportCharRow(const StackFrame* frame, const DynamicArray<char>* source) {
    const int32_t n = source->size[1];
    const int32_t extents[2] = {1, n};
    HostArray slot = nullptr;
    HostArray value = createCharArray(2, extents);
    initCharArray(frame, n, value, source->data);
    // The slot takes over value's reference, so value must not be destroyed here.
    assignArray(&slot, value);
    return slot;
}
