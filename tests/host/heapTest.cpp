// The host heap: accounting, the failure switch, reuse of large blocks, thread safety.
#include "support/testSupport.h"

#include <cstring>
#include <thread>

namespace {

using korvan::heapStats;

// Checks the host heap by comparing its counters, or the addresses it hands out, with values taken
// before the allocations, so blocks that were already live do not disturb a result. The fixture
// turns the failure switch off before the base teardown, so a test that ends early cannot leave it
// armed for the next one. The switch test gathers its pattern through a helper that arms, tries
// six allocations and disarms.
class Heap : public testing_support::HeapBalanced {
protected:
    void TearDown() override {
        korvan::disarmAllocationFailure();
        HeapBalanced::TearDown();
    }
};

TEST_F(Heap, CountsLiveBlocksBytesAndPeak) {
    const korvan::HeapStats before = heapStats();
    // Restarts the peak at the bytes live now; an older, higher peak would hide the 154 bytes
    // expected below.
    korvan::resetPeak();
    void* a = hostMalloc(100);
    void* b = hostCalloc(10, 3);
    void* c = allocArrayHeader(24);
    ASSERT_TRUE(a && b && c);
    korvan::HeapStats now = heapStats();
    EXPECT_EQ(now.liveBlocks, before.liveBlocks + 3);
    // 100 + 10 * 3 + 24 = 154: blocks count with the size asked for, array headers included,
    // without any bookkeeping bytes.
    EXPECT_EQ(now.liveBytes, before.liveBytes + 154);
    EXPECT_EQ(now.peakBytes, before.liveBytes + 154);
    hostFree(a);
    freeArrayHeader(c);
    now = heapStats();
    EXPECT_EQ(now.liveBytes, before.liveBytes + 30);
    EXPECT_EQ(now.peakBytes, before.liveBytes + 154) << "the peak stays until reset";
    korvan::resetPeak();
    EXPECT_EQ(heapStats().peakBytes, before.liveBytes + 30);
    hostFree(b);
    hostFree(nullptr);
}

TEST_F(Heap, ZeroBytesIsARealBlockAndCallocOverflowFails) {
    void* empty = hostMalloc(0);
    EXPECT_NE(empty, nullptr);
    hostFree(empty);
    // Three times SIZE_MAX / 2 does not fit in size_t, so the call must fail instead of returning
    // a block of the wrapped size.
    EXPECT_EQ(hostCalloc(SIZE_MAX / 2, 3), nullptr);
    const auto* zeros = static_cast<const unsigned char*>(hostCalloc(7, 9));
    ASSERT_NE(zeros, nullptr);
    for (int i = 0; i < 63; ++i) EXPECT_EQ(zeros[i], 0);
    hostFree(const_cast<unsigned char*>(zeros));
}

// Attempts 1..6 under the switch armed at 3: which ones fail.
std::vector<bool> failures(bool continuous) {
    korvan::armAllocationFailure(3, continuous);
    std::vector<bool> failed;
    for (int i = 0; i < 6; ++i) {
        // Alternating the two calls shows that they share one attempt counter.
        void* block = i % 2 == 0 ? hostMalloc(8) : hostCalloc(2, 4);
        failed.push_back(block == nullptr);
        hostFree(block);
    }
    // Failed attempts count as well: the total is 6 even when attempts 3 to 6 return null.
    EXPECT_EQ(korvan::allocationCount(), 6);
    korvan::disarmAllocationFailure();
    EXPECT_EQ(korvan::allocationCount(), 0);
    return failed;
}

TEST_F(Heap, FailureSwitchFailsOnceOrFromTheNthOn) {
    EXPECT_EQ(failures(false), (std::vector<bool>{false, false, true, false, false, false}));
    EXPECT_EQ(failures(true), (std::vector<bool>{false, false, true, true, true, true}));
    void* after = hostMalloc(8);
    EXPECT_NE(after, nullptr) << "disarmed";
    hostFree(after);
    EXPECT_THROW(korvan::armAllocationFailure(0, false), korvan::UsageError);
}

TEST_F(Heap, LargeFreedBlocksAreHandedOutAgainAndNotCounted) {
    const korvan::HeapStats before = heapStats();
    constexpr size_t bytes = 1u << 20;
    auto* first = static_cast<unsigned char*>(hostMalloc(bytes));
    ASSERT_NE(first, nullptr);
    // Dirties the block, so that the zeros read after its reuse prove that calloc cleared it.
    std::memset(first, 0xAB, bytes);
    hostFree(first);
    EXPECT_EQ(heapStats().liveBlocks, before.liveBlocks) << "a cached block is not live";
    EXPECT_EQ(heapStats().liveBytes, before.liveBytes);
    auto* again = static_cast<unsigned char*>(hostCalloc(bytes - 100, 1));
    EXPECT_EQ(again, first);
    // The reused block holds 1048576 bytes, but the count rises by the 1048476 asked for.
    EXPECT_EQ(heapStats().liveBytes, before.liveBytes + static_cast<int64_t>(bytes - 100));
    EXPECT_EQ(again[0], 0);
    EXPECT_EQ(again[bytes - 101], 0) << "calloc zeroes a reused block";
    hostFree(again);
    void* small = hostMalloc(bytes / 4);
    EXPECT_NE(small, first) << "a block much larger than asked is not handed out";
    hostFree(small);
}

TEST_F(Heap, ConcurrentUseKeepsTheCountsExact) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([] {
            // 667 of the 2000 passes take the 70000-byte size, so large and small blocks mix
            // within each thread.
            for (int i = 0; i < 2000; ++i) hostFree(hostMalloc(static_cast<size_t>(i % 3 == 0 ? 70000 : 48)));
        });
    for (auto& thread : threads) thread.join();
}

TEST_F(Heap, BlocksFreedByAnotherThreadOrAfterItEndedStillBalance) {
    const korvan::HeapStats before = heapStats();
    std::vector<void*> blocks;
    std::thread([&] {
        // The sizes cycle through 24, 124, 224, 324 and 424 bytes.
        for (int i = 0; i < 300; ++i) blocks.push_back(hostMalloc(static_cast<size_t>(24 + i % 5 * 100)));
    }).join();
    EXPECT_EQ(heapStats().liveBlocks, before.liveBlocks + 300) << "the ended thread's blocks are still live";
    std::thread([&] {
        for (void* block : blocks) hostFree(block);
        void* again = hostMalloc(24);  // from the blocks this thread keeps now
        EXPECT_EQ(heapStats().liveBlocks, before.liveBlocks + 1);
        hostFree(again);
    }).join();
    EXPECT_EQ(heapStats().liveBlocks, before.liveBlocks);
    EXPECT_EQ(heapStats().liveBytes, before.liveBytes);
}

}  // namespace
