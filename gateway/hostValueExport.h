// Copies of module arrays into new host values, handed to host functions called by name.
#pragma once

#include "runtime/dynamicArray.h"

// 1 x N single, N the source's second extent.
HostArray exportSingleRow(const DynamicArray<float>* source);
// A single value of one dimension N (N x 1), N the source's only extent.
HostArray exportSingleVector(const DynamicArray<float>* source);
// 1 x N char, from a character row.
HostArray exportCharRow(const StackFrame* frame, const DynamicArray<char>* source);
