// The inference-system record as the module holds it: plain members, variable-size ones as arrays.
#pragma once

#include <cstdint>

#include "runtime/dynamicArray.h"

// One membership function: a type name and parameters, each possibly longer than what it holds.
struct MFRecord {
    DynamicArray<uint8_t>* type;
    int32_t origTypeLength;
    DynamicArray<float>* params;
    int32_t origParamLength;
};

// One variable: its membership functions, of which the first origNumMF are real.
struct VarMFRecord {
    DynamicArray<MFRecord>* mf;
    int32_t origNumMF;
};

struct FisRecord {
    DynamicArray<uint8_t>* type;
    DynamicArray<uint8_t>* andMethod;
    DynamicArray<uint8_t>* orMethod;
    DynamicArray<uint8_t>* defuzzMethod;
    DynamicArray<uint8_t>* impMethod;
    DynamicArray<uint8_t>* aggMethod;
    DynamicArray<float>* inputRange;
    DynamicArray<float>* outputRange;
    DynamicArray<VarMFRecord>* inputMF;
    DynamicArray<VarMFRecord>* outputMF;
    DynamicArray<float>* antecedent;
    DynamicArray<float>* consequent;
    DynamicArray<float>* connection;
    DynamicArray<float>* weight;
    int32_t numSamples;
    int32_t numInputs;
    int32_t numOutputs;
    int32_t numRules;
    DynamicArray<int32_t>* numInputMFs;
    DynamicArray<int32_t>* numCumInputMFs;
    DynamicArray<int32_t>* numOutputMFs;
    DynamicArray<int32_t>* numCumOutputMFs;
    DynamicArray<float>* outputSamplePoints;
    int32_t orrSize[2];
    int32_t aggSize[2];
    int32_t irrSize[2];
    int32_t rfsSize[2];
    int32_t sumSize[2];
    int32_t inputSorvelSetType;
};

// Nested arrays of one record element: created empty (two dimensions), or freed. An MFRecord's two
// headers share one block.
void initRecord(const StackFrame* frame, MFRecord& record, const CheckSite* site);
void freeRecord(const StackFrame* frame, MFRecord& record);
void initRecord(const StackFrame* frame, VarMFRecord& record, const CheckSite* site);
void freeRecord(const StackFrame* frame, VarMFRecord& record);

// Every array member created empty in member order, the record registered on the caller's cleanup scope.
void initFisRecord(const StackFrame* frame, FisRecord* record, const CheckSite* site);
// Every array member freed in member order (1 to 14, then 19 to 23), with the record's registration; the
// slots are left null. Also the record's free routine on the cleanup scope.
void freeFisRecord(const StackFrame* frame, FisRecord* record);

extern template void initArray(const StackFrame*, DynamicArray<MFRecord>**, int32_t, const CheckSite*, bool);
extern template void initArray(const StackFrame*, DynamicArray<VarMFRecord>**, int32_t, const CheckSite*, bool);
extern template void ensureCapacity(const StackFrame*, DynamicArray<MFRecord>*, int32_t, const CheckSite*);
extern template void ensureCapacity(const StackFrame*, DynamicArray<VarMFRecord>*, int32_t, const CheckSite*);
extern template void freeArray(const StackFrame*, DynamicArray<MFRecord>**);
extern template void freeArray(const StackFrame*, DynamicArray<VarMFRecord>**);
