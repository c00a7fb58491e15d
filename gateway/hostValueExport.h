// Copies of module arrays into new host values, handed to host functions called by name.
#pragma once

#include "runtime/dynamicArray.h"

// 1 x N single, N the source's second extent.
HostArray exportSingleRow(const DynamicArray<float>* source);
// A single value of one dimension N (N x 1), N the source's only extent.
HostArray exportSingleVector(const DynamicArray<float>* source);
// 1 x N char, from a character row.
HostArray exportCharRow(const StackFrame* frame, const DynamicArray<char>* source);

// A host value held by a function between its creation and the host call that consumes it (or its
// release) is registered in the current cleanup scope, so that an error in between releases it.
// Registers *slot (empty or holding a reference).
void holdHostValue(const StackFrame* frame, HostArray* slot);
// Unregisters *slot and hands its reference over, leaving the slot empty: for a call that consumes it.
HostArray passHostValue(const StackFrame* frame, HostArray* slot);
// Releases the reference in *slot and unregisters it.
void dropHostValue(const StackFrame* frame, HostArray* slot);
