// Bytes as a `--cases` file (CSV or JSON) for a fixed system, through the calls, result formats and plot.
#include "fuzz/fuzzTarget.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return korvan_fuzz::runInput(korvan_fuzz::casesFileCase, data, size);
}
