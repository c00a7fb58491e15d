// The heap a call needs at its peak, measured by the host's accounting on a large system: the result's
// block and the output membership-function cache dominate; everything else is small beside them.
#include <iostream>

#include "gateway/moduleFixture.h"
#include "reliability/reliabilityCalls.h"

namespace {

// The bytes of a float block holding n elements under the capacity rule: at least 16, doubling.
int64_t blockBytes(int64_t n) {
    int64_t capacity = 16;
    while (capacity < n) capacity *= 2;
    return capacity * static_cast<int64_t>(sizeof(float));
}

using MemoryPeak = gateway_tests::ModuleTest;

TEST_F(MemoryPeak, LargeCallPeaksAtTheResultPlusTheCachePlusASmallConstant) {
    constexpr int32_t kOutputs = 4;
    constexpr int32_t kRules = 2000;
    constexpr int32_t kSamples = 1001;
    constexpr int32_t kFunctionsPerOutput = 3;
    const std::vector<korvan::Value> inputs =
        testing_support::buildInputs(reliability::largeSystem(kOutputs, kRules, kSamples));
    std::vector<HostArray> handles;
    for (const korvan::Value& input : inputs) handles.push_back(input.get());

    const int64_t resultBytes = blockBytes(int64_t{kSamples} * kOutputs * kRules);
    const int64_t cacheBytes = blockBytes(int64_t{kFunctionsPerOutput} * kOutputs * kSamples);
    // The record's copy, the cache's transposed copy and the temporaries: about 150 KB here.
    constexpr int64_t kSmallConstant = 256 * 1024;
    constexpr int64_t kValueRecordBound = 1024;
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass == 0 ? "first call" : "second call, large blocks reused");
        const int64_t before = korvan::heapStats().liveBytes;
        korvan::resetPeak();
        korvan::CallResult result = korvan::callModule(*module_, 1, handles);
        const korvan::HeapStats after = korvan::heapStats();
        ASSERT_EQ(korvan::dimsOf(result.outputs.at(0).get()), (korvan::Dims{kSamples, kOutputs * kRules}));
        const int64_t peak = after.peakBytes - before;
        std::cout << "peak " << peak << " bytes: result " << resultBytes << ", cache " << cacheBytes << ", rest "
                  << peak - resultBytes - cacheBytes << "\n";
        // What stays is the result: its block and the host's record of the value.
        EXPECT_GE(after.liveBytes - before, resultBytes);
        EXPECT_LE(after.liveBytes - before, resultBytes + kValueRecordBound);
        EXPECT_LE(peak, resultBytes + cacheBytes + kSmallConstant);
    }
}

}  // namespace
