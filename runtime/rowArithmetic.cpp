/*
 * Each loop takes its length from the first operand alone, so the second must hold at least as
 * many elements.
 */
#include "runtime/rowArithmetic.h"

// Plain loops over the column count: each compiles to vector code with the bits of the scalar formula.

void rowMinus(DynamicArray<float>* a, const DynamicArray<float>* b) {
    const int32_t n = a->size[1];
    float* u = a->data;
    const float* v = b->data;
    for (int32_t i = 0; i < n; ++i) u[i] = u[i] - v[i];
}

void rowTimes(DynamicArray<float>* a, const DynamicArray<float>* b) {
    const int32_t n = a->size[1];
    float* u = a->data;
    const float* v = b->data;
    for (int32_t i = 0; i < n; ++i) u[i] = u[i] * v[i];
}

void rowTimesMask(DynamicArray<float>* a, const DynamicArray<bool>* mask) {
    const int32_t n = a->size[1];
    float* u = a->data;
    const bool* m = mask->data;
    for (int32_t i = 0; i < n; ++i) u[i] = u[i] * (m[i] ? 1.0f : 0.0f);
}

void rowPlusMaskComplement(DynamicArray<float>* a, const DynamicArray<bool>* mask) {
    const int32_t n = a->size[1];
    float* u = a->data;
    const bool* m = mask->data;
    // After rowTimesMask with the same mask, a finite element stays as it was where the mask is
    // true and becomes 1 where it is false: 0.3 gives 0 + 0.3 or 1 + 0.
    for (int32_t i = 0; i < n; ++i) u[i] = (1.0f - (m[i] ? 1.0f : 0.0f)) + u[i];
}
