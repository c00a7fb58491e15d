#include "membership/charCopy.h"

#include "runtime/checks.h"

void charCopy(const StackFrame* frame, const DynamicArray<uint8_t>* source, DynamicArray<char>* destination) {
    static const CheckSite resizeSite = KORVAN_CHECK_SITE("char", "strfun/char");
    const int32_t n = source->size[1];
    resize2D(frame, destination, 1, n, &resizeSite);
    const uint8_t* bytes = source->data;
    char* characters = destination->data;
    for (int32_t i = 0; i < n; ++i) characters[i] = static_cast<char>(bytes[i]);
}
