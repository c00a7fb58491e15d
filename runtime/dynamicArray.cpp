/*
 * Instantiates the array operations for the scalar element types, which other units see only as
 * extern templates, and compares rows with literals through one template shared by both byte-sized
 * element types.
 */
#include "runtime/dynamicArrayImpl.h"

KORVAN_INSTANTIATE_ARRAY(float);
KORVAN_INSTANTIATE_ARRAY(int32_t);
KORVAN_INSTANTIATE_ARRAY(uint8_t);
KORVAN_INSTANTIATE_ARRAY(char);
KORVAN_INSTANTIATE_ARRAY(bool);

namespace {
template <typename C>
bool rowEqualsLiteral(const DynamicArray<C>* row, const char* literal, int32_t n) {
    // The length is settled first, so the loop stays inside both operands.
    if (row->size[1] != n) return false;
    for (int32_t i = 0; i < n; ++i)
        if (static_cast<uint8_t>(row->data[i]) != static_cast<uint8_t>(literal[i])) return false;
    return true;
}
}  // namespace

bool equalsLiteral(const DynamicArray<uint8_t>* row, const char* literal, int32_t n) {
    return rowEqualsLiteral(row, literal, n);
}

bool equalsLiteral(const DynamicArray<char>* row, const char* literal, int32_t n) {
    return rowEqualsLiteral(row, literal, n);
}
