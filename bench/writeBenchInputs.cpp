// Writes the inputs of every benchmark system as a value file DIRECTORY/SIZE-METHOD.json, for
// `korvan call MODULE FILE --repeat N`.
#include <fstream>
#include <iostream>
#include <string>

#include <korvan/frontend/valueFile.h>

#include "support/benchSystems.h"

using testing_support::benchSystem;
using testing_support::kSystemSeed;

// Exits with 2 on wrong usage and 1 at the first file that cannot be written; files written before
// that stay.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: korvan_bench_inputs DIRECTORY\n";
        return 2;
    }
    const std::string directory = argv[1];
    for (const testing_support::SystemSize& size : testing_support::kSizes) {
        for (const char* method : {"min", "prod"}) {
            std::string text = "[";
            // Empty before the first value and a comma with a line break afterwards, so the array
            // has no trailing comma.
            const char* separator = "";
            for (const korvan::Value& input : testing_support::buildInputs(benchSystem(size, method, kSystemSeed))) {
                text += separator;
                korvan::frontend::appendValue(text, input.get());
                separator = ",\n";
            }
            text += "]\n";
            const std::string path = directory + "/" + size.name + "-" + method + ".json";
            // The directory must already exist, since std::ofstream does not create one. A failed
            // open makes the write fail too, so the single test after it covers both.
            std::ofstream file(path);
            file << text;
            if (!file) {
                std::cerr << "cannot write " << path << "\n";
                return 1;
            }
        }
    }
    return 0;
}
