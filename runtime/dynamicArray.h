// Column-major n-dimensional arrays on the host heap, for every element type of the module.
// Scalar element types: float (single), int32_t, uint8_t (record names), char (host characters),
// bool (masks). Record element types (MFRecord, VarMFRecord, MFEntry, MFList*) may own nested arrays,
// created by initRecord and freed by freeRecord, overloads declared beside each record type.
#pragma once

#include <cstdint>
#include <type_traits>

#include "runtime/hostInterface.h"

template <typename T>
struct DynamicArray {
    T* data;
    int32_t* size;
    int32_t allocatedSize;
    int32_t numDimensions;
    bool canFreeData;
};

template <typename T>
inline constexpr bool isRecordElement = !std::is_arithmetic_v<T>;

// The largest capacity: the largest element count an int32 extent can describe.
inline constexpr int32_t kCapacityLimit = 2147483647;

// Creates an empty array (extents 0, data null, owning) in *slot; when `registerIt` is set it is pushed
// on the current cleanup scope with the element type's free routine. Record elements are made by
// initRecord(frame, record, site), never registered: their array frees them.
template <typename T>
void initArray(const StackFrame* frame, DynamicArray<T>** slot, int32_t numDimensions, const CheckSite* site,
               bool registerIt);

// Makes room for the numel of the extents now in `size`, keeping the first oldNumel elements: capacity at
// least 16, doubling, clamped to 2147483647; record elements beyond the old count get fresh nested
// arrays, those dropped by a shrink have theirs freed.
template <typename T>
void ensureCapacity(const StackFrame* frame, DynamicArray<T>* array, int32_t oldNumel, const CheckSite* site);

// Frees the array in *slot (nested arrays of record elements too) and empties the slot; null is ignored.
// Also the free callback registered on cleanup scopes.
template <typename T>
void freeArray(const StackFrame* frame, DynamicArray<T>** slot);

template <typename T>
void freeArrayCallback(const StackFrame* frame, void* slot) {
    freeArray(frame, static_cast<DynamicArray<T>**>(slot));
}

// The plain product of an array's extents (wrapping, as int32 arithmetic of the hardware would).
template <typename T>
int32_t numelOf(const DynamicArray<T>* array) {
    uint32_t n = 1;
    for (int32_t d = 0; d < array->numDimensions; ++d) n *= static_cast<uint32_t>(array->size[d]);
    return static_cast<int32_t>(n);
}

// The product of the extents; only a product beyond 2147483647 calls the host, which raises.
inline uint32_t checkedExtentProduct(uint32_t product, uint32_t extent, const CheckSite* site,
                                     const StackFrame* frame) {
    const uint64_t wide = uint64_t{product} * uint64_t{extent};
    if (wide > 2147483647u) [[unlikely]]
        return checkedSizeMul(product, extent, site, frame);
    return static_cast<uint32_t>(wide);
}

// The numel of the extents now in `size`, raised as too large beyond 2147483647.
template <typename T>
int32_t checkedNumel(const StackFrame* frame, const DynamicArray<T>* array, const CheckSite* site) {
    uint32_t product = 1;
    for (int32_t d = 0; d < array->numDimensions; ++d)
        product = checkedExtentProduct(product, static_cast<uint32_t>(array->size[d]), site, frame);
    return static_cast<int32_t>(product);
}

// The array reads its elements from `elements`, a block it neither owns nor frees, sized by the numel of
// the extents now in `size`. The array holds no block of its own.
template <typename T>
void borrowElements(DynamicArray<T>* array, T* elements) {
    array->allocatedSize = numelOf(array);
    array->data = elements;
    array->canFreeData = false;
}

// Gives the array the extents rows x cols and applies the capacity rule.
template <typename T>
void resize2D(const StackFrame* frame, DynamicArray<T>* array, int32_t rows, int32_t cols, const CheckSite* site) {
    const int32_t old = numelOf(array);
    array->size[0] = rows;
    array->size[1] = cols;
    ensureCapacity(frame, array, old, site);
}

// True when the row's column count is n and its n bytes equal the literal's, case-sensitive, untrimmed.
bool equalsLiteral(const DynamicArray<uint8_t>* row, const char* literal, int32_t n);
bool equalsLiteral(const DynamicArray<char>* row, const char* literal, int32_t n);

extern template void initArray(const StackFrame*, DynamicArray<float>**, int32_t, const CheckSite*, bool);
extern template void initArray(const StackFrame*, DynamicArray<int32_t>**, int32_t, const CheckSite*, bool);
extern template void initArray(const StackFrame*, DynamicArray<uint8_t>**, int32_t, const CheckSite*, bool);
extern template void initArray(const StackFrame*, DynamicArray<char>**, int32_t, const CheckSite*, bool);
extern template void initArray(const StackFrame*, DynamicArray<bool>**, int32_t, const CheckSite*, bool);
extern template void ensureCapacity(const StackFrame*, DynamicArray<float>*, int32_t, const CheckSite*);
extern template void ensureCapacity(const StackFrame*, DynamicArray<int32_t>*, int32_t, const CheckSite*);
extern template void ensureCapacity(const StackFrame*, DynamicArray<uint8_t>*, int32_t, const CheckSite*);
extern template void ensureCapacity(const StackFrame*, DynamicArray<char>*, int32_t, const CheckSite*);
extern template void ensureCapacity(const StackFrame*, DynamicArray<bool>*, int32_t, const CheckSite*);
extern template void freeArray(const StackFrame*, DynamicArray<float>**);
extern template void freeArray(const StackFrame*, DynamicArray<int32_t>**);
extern template void freeArray(const StackFrame*, DynamicArray<uint8_t>**);
extern template void freeArray(const StackFrame*, DynamicArray<char>**);
extern template void freeArray(const StackFrame*, DynamicArray<bool>**);
