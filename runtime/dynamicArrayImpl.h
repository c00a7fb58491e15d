// Template bodies of the dynamic arrays. Included only by the units that instantiate an element type:
// runtime/dynamicArray.cpp for the scalar types, and the units of the record types for theirs.
#pragma once

#include <cstring>

#include "runtime/dynamicArray.h"

// An empty array (extents 0, data null, owning) laid out at `at`, its extents right after the header.
template <typename T>
DynamicArray<T>* placeEmptyArray(void* at, int32_t numDimensions) {
    auto* array = static_cast<DynamicArray<T>*>(at);
    auto* size = reinterpret_cast<int32_t*>(array + 1);
    for (int32_t d = 0; d < numDimensions; ++d) size[d] = 0;
    array->data = nullptr;
    array->size = size;
    array->allocatedSize = 0;
    array->numDimensions = numDimensions;
    array->canFreeData = true;
    return array;
}

template <typename T>
void initArray(const StackFrame* frame, DynamicArray<T>** slot, int32_t numDimensions, const CheckSite* site,
               bool registerIt) {
    // The extents live in the header's own block, right after it: one allocation and one free per array.
    const size_t extentBytes = sizeof(int32_t) * static_cast<size_t>(numDimensions);
    void* header = allocArrayHeader(sizeof(DynamicArray<T>) + extentBytes);
    if (header == nullptr) heapAllocationError(site, frame);
    *slot = placeEmptyArray<T>(header, numDimensions);
    if (registerIt) heapRefPushArray(frame, true, slot, &freeArrayCallback<T>, nullptr, nullptr, nullptr);
}

template <typename T>
void ensureCapacity(const StackFrame* frame, DynamicArray<T>* array, int32_t oldNumel, const CheckSite* site) {
    const int32_t keep = oldNumel < 0 ? 0 : oldNumel;
    const int32_t newNumel = checkedNumel(frame, array, site);
    if (newNumel > array->allocatedSize) {
        int32_t capacity = array->allocatedSize < 16 ? 16 : array->allocatedSize;
        while (capacity < newNumel) capacity = capacity > 0x3FFFFFFF ? kCapacityLimit : capacity * 2;
        const auto count = static_cast<size_t>(capacity);
        void* block = isRecordElement<T> ? hostCalloc(count, sizeof(T)) : hostMalloc(count * sizeof(T));
        if (block == nullptr) heapAllocationError(site, frame);
        if (array->data != nullptr) {
            // Records move as raw bytes: their nested arrays now belong to the new block's elements.
            std::memcpy(block, static_cast<const void*>(array->data), static_cast<size_t>(keep) * sizeof(T));
            if (array->canFreeData) hostFree(array->data);
        }
        array->data = static_cast<T*>(block);
        array->allocatedSize = capacity;
        array->canFreeData = true;
    }
    if constexpr (isRecordElement<T>) {
        for (int32_t i = newNumel; i < keep; ++i) freeRecord(frame, array->data[i]);
        for (int32_t i = keep; i < newNumel; ++i) initRecord(frame, array->data[i], site);
    }
}

// Frees what the array owns (nested arrays of record elements, its own block), not its header.
template <typename T>
void freeElements(const StackFrame* frame, DynamicArray<T>* array) {
    if constexpr (isRecordElement<T>) {
        if (array->data != nullptr) {
            const int32_t n = numelOf(array);
            for (int32_t i = 0; i < n; ++i) freeRecord(frame, array->data[i]);
        }
    }
    if (array->data != nullptr && array->canFreeData) hostFree(array->data);
}

template <typename T>
void freeArray(const StackFrame* frame, DynamicArray<T>** slot) {
    DynamicArray<T>* array = *slot;
    if (array == nullptr) return;
    freeElements(frame, array);
    heapRefRemove(frame, slot);
    freeArrayHeader(array);
    *slot = nullptr;
}

#define KORVAN_INSTANTIATE_ARRAY(T)                                                                 \
    template void initArray(const StackFrame*, DynamicArray<T>**, int32_t, const CheckSite*, bool); \
    template void ensureCapacity(const StackFrame*, DynamicArray<T>*, int32_t, const CheckSite*);   \
    template void freeArray(const StackFrame*, DynamicArray<T>**)
