// The sum of an int32 row as a double, in a fixed blocked order: runs of 1024 left to right, full blocks
// of 4096 as four interleaved runs combined as (p1 + p2) + (p3 + p4).
#pragma once

#include "runtime/dynamicArray.h"

double sum(const StackFrame* frame, const DynamicArray<int32_t>* x);
