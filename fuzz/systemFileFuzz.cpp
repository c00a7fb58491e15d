// Bytes as a system file, through `korvan run`'s reading, calls, result formats and plot.
#include "fuzz/fuzzTarget.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return korvan_fuzz::runInput(korvan_fuzz::systemFileCase, data, size);
}
