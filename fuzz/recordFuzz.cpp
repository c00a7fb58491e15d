// Valid systems with their description, record fields and sizes mutated, through a call of the module.
#include "fuzz/fuzzTarget.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return korvan_fuzz::runInput(korvan_fuzz::recordCase, data, size);
}
