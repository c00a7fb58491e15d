// Arbitrary bytes through the value file reader into a call of the module.
#include "fuzz/fuzzTarget.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return korvan_fuzz::runInput(korvan_fuzz::valueFileCase, data, size);
}
