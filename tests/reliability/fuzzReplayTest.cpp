// The fuzz targets' seed corpora and every input they found a fault with, replayed through the same cases:
// each must end in a result or an identified error and leave the heap as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <utility>
#include <vector>

#include "fuzz/fuzzCases.h"

namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> bytesOf(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class FuzzReplay : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        korvan_fuzz::registerHostFunctions();
        module_ = korvan::loadModule(KORVAN_MODULE_PATH);
    }
    static void TearDownTestSuite() {
        korvan::unloadModule(module_);
        korvan::unregisterHostFunction("rampmf");
        korvan::unregisterHostFunction("shapemf");
    }

    // Replays every file of fuzz/<folder>/<target>, if the folder exists; returns how many there were.
    template <typename Case>
    static size_t replay(const std::string& folder, const std::string& target, Case fuzzCase) {
        const fs::path directory = fs::path(KORVAN_FUZZ_DIR) / folder / target;
        size_t replayed = 0;
        if (!fs::is_directory(directory)) return replayed;
        for (const fs::directory_entry& entry : fs::directory_iterator(directory)) {
            if (!entry.is_regular_file()) continue;
            SCOPED_TRACE(entry.path().string());
            const std::vector<uint8_t> bytes = bytesOf(entry.path());
            EXPECT_EQ(fuzzCase(*module_, std::span<const uint8_t>(bytes)), "");
            ++replayed;
        }
        return replayed;
    }

    static inline std::shared_ptr<korvan::LoadedModule> module_;
};

using FuzzCase = std::string (*)(korvan::LoadedModule&, std::span<const uint8_t>);

// Every fuzz target, by the name of its folders.
const std::vector<std::pair<std::string, FuzzCase>> kTargets = {{"valueFile", korvan_fuzz::valueFileCase},
                                                                {"record", korvan_fuzz::recordCase},
                                                                {"systemFile", korvan_fuzz::systemFileCase},
                                                                {"casesFile", korvan_fuzz::casesFileCase},
                                                                {"fllFile", korvan_fuzz::fllFileCase},
                                                                {"fclFile", korvan_fuzz::fclFileCase}};

TEST_F(FuzzReplay, SeedCorporaEndInAResultOrAnIdentifiedError) {
    for (const auto& [target, fuzzCase] : kTargets) {
        SCOPED_TRACE(target);
        EXPECT_GT(replay("corpus", target, fuzzCase), 0u);
    }
}

TEST_F(FuzzReplay, InputsThatFoundFaultsEndInAResultOrAnIdentifiedError) {
    for (const auto& [target, fuzzCase] : kTargets) replay("regressions", target, fuzzCase);
    EXPECT_GT(replay("regressions", "record", korvan_fuzz::recordCase), 0u);
}

}  // namespace
