// Bytes as an FLL system file, read, written back and run.
#include "fuzz/fuzzTarget.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return korvan_fuzz::runInput(korvan_fuzz::fllFileCase, data, size);
}
