// The character copy of a uint8 name row, for handing the name to the host as a char value.
#pragma once

#include "runtime/dynamicArray.h"

// destination := 1 x N char row holding the N bytes of source (N its column count), unchanged.
void charCopy(const StackFrame* frame, const DynamicArray<uint8_t>* source, DynamicArray<char>* destination);
