// Template bodies of the dynamic arrays. Included only by the units that instantiate an element type:
// runtime/dynamicArray.cpp for the scalar types, and the units of the record types for theirs.
#pragma once

#include "runtime/dynamicArray.h"
