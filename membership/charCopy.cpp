/*
 * Sizes the destination row first, then fills it byte by byte; zero columns copy nothing.
 */
#include "membership/charCopy.h"

#include "runtime/sites.h"

void charCopy(const StackFrame* frame, const DynamicArray<uint8_t>* source, DynamicArray<char>* destination) {
    const int32_t n = source->size[1];
    resize2D(frame, destination, 1, n, KORVAN_CHECK_AT("char", "strfun/char"));
    const uint8_t* bytes = source->data;
    // Read after the resize, so the pointer matches the resized row.
    char* characters = destination->data;
    for (int32_t i = 0; i < n; ++i) characters[i] = static_cast<char>(bytes[i]);
}
