// The argument layer between the entry and the computation: inputs borrowed or copied, result handed over.
#pragma once

#include "codegen/fisRecord.h"

// inputs: the three input handles; *result receives the new result value.
void _tovik_applyMamdaniImplicationMethod_api(const HostArray inputs[3], HostArray* result);

// Validates a single input and lets destination borrow its element block. The input is borrowed too: the
// caller holds it for as long as destination is used.
void importBorrowedSingle(const StackFrame* frame, HostArray input, const ValuePath* path,
                          DynamicArray<float>* destination, int32_t numDimensions, const int32_t* upperBounds,
                          const bool* isVariable);

// A new host value that owns the result's element block.
HostArray exportResult(DynamicArray<float>* result);
