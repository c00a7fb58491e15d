// Element-wise arithmetic of two rows of the same length, written in place into the first operand.
#pragma once

#include "runtime/dynamicArray.h"

// a(i) = a(i) - b(i)
void rowMinus(DynamicArray<float>* a, const DynamicArray<float>* b);
// a(i) = a(i) * b(i)
void rowTimes(DynamicArray<float>* a, const DynamicArray<float>* b);
// a(i) = a(i) * m(i), the mask value taken as 0.0 or 1.0 (so a NaN or infinite a(i) stays NaN)
void rowTimesMask(DynamicArray<float>* a, const DynamicArray<bool>* mask);
// a(i) = (1 - m(i)) + a(i)
void rowPlusMaskComplement(DynamicArray<float>* a, const DynamicArray<bool>* mask);
