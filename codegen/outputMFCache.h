// The output membership-function cache: every output membership function sampled once per call.
#pragma once

#include <cstdint>

#include "codegen/fisRecord.h"

// One extracted membership function: views of its stored rows, cut to its declared lengths. It owns no
// block: its headers and their extents are its own members, set by extractVarMF once the list is sized.
struct MFEntry {
    DynamicArray<uint8_t> type;
    DynamicArray<float> params;
    int32_t typeExtents[2];
    int32_t paramsExtents[2];
};

// The extracted functions of one variable.
using MFList = DynamicArray<MFEntry>;

void initRecord(const StackFrame* frame, MFEntry& entry, const CheckSite* site);
void freeRecord(const StackFrame* frame, MFEntry& entry);
// An element of an array of lists is itself one list.
void initRecord(const StackFrame* frame, MFList*& list, const CheckSite* site);
void freeRecord(const StackFrame* frame, MFList*& list);

// Sizes the cache (sum of numOutputMFs) x numSamples and fills row numCumOutputMFs(o) + k with function k
// of output o evaluated at row o of outputSamplePoints.
void createMamdaniOutputMFCache(const StackFrame* frame, DynamicArray<VarMFRecord>* outputMF, int32_t numSamples,
                                int32_t numOutputs, DynamicArray<int32_t>* numOutputMFs,
                                DynamicArray<int32_t>* numCumOutputMFs, DynamicArray<float>* outputSamplePoints,
                                DynamicArray<float>* cache);

// The MFList of variable v (one-based) into *list, an empty list the caller created.
void extractVarMF(const StackFrame* frame, DynamicArray<VarMFRecord>* outputMF, int32_t v, MFList** list);

extern template void initArray(const StackFrame*, DynamicArray<MFEntry>**, int32_t, const CheckSite*, bool);
extern template void initArray(const StackFrame*, DynamicArray<MFList*>**, int32_t, const CheckSite*, bool);
extern template void ensureCapacity(const StackFrame*, DynamicArray<MFEntry>*, int32_t, const CheckSite*);
extern template void ensureCapacity(const StackFrame*, DynamicArray<MFList*>*, int32_t, const CheckSite*);
extern template void freeArray(const StackFrame*, DynamicArray<MFEntry>**);
extern template void freeArray(const StackFrame*, DynamicArray<MFList*>**);
