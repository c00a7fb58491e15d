// Every allocation of a representative call failed in turn, through the loaded module file: allocation n
// fails (alone, or with every one after it) for n = 1, 2, ... until the call no longer reaches it. Each
// failing run raises the out-of-memory error and leaves the host heap as it found it; the run that reaches
// no failure gives the same bits as an unfailed call.
#include <iostream>
#include <set>
#include <tuple>

#include "gateway/moduleFixture.h"
#include "reliability/reliabilityCalls.h"

namespace {

using reliability::Outcome;

constexpr const char* kOutOfMemory = "QUORX:runTime:OutOfMemory";

// Where an allocation failure was reported: the innermost frame of the raise.
using Site = std::tuple<std::string, std::string, int32_t>;

// The host's value creation has no frame of the module's: those failures share one site of their own.
Site siteOf(const korvan::ErrorRecord& error) {
    if (error.stack.empty()) return {"host value creation", "", 0};
    const korvan::FrameEntry& top = error.stack.front();
    return {top.function, top.file, top.line};
}

struct SweepTotals {
    std::set<Site> sites;
    int64_t failingRuns = 0;
};

class AllocationSweep : public gateway_tests::ModuleTest {
protected:
    void SetUp() override {
        ModuleTest::SetUp();
        reliability::registerHostMF();
    }
    void TearDown() override {
        korvan::disarmAllocationFailure();
        reliability::unregisterHostMF();
        ModuleTest::TearDown();
    }

    static void sweep(const reliability::NamedSystem& system, bool continuous, SweepTotals& totals) {
        const std::vector<korvan::Value> inputs = testing_support::buildInputs(system.spec);
        const Outcome unfailed = reliability::callOnce(*module_, inputs);
        ASSERT_EQ(unfailed.failed ? unfailed.error.identifier : "", system.error);
        ASSERT_EQ(unfailed.warnings.empty(), !system.warns);
        const korvan::HeapStats before = korvan::heapStats();
        for (int64_t n = 1;; ++n) {
            SCOPED_TRACE("allocation " + std::to_string(n) + (continuous ? " and every one after it" : " alone"));
            korvan::armAllocationFailure(n, continuous);
            const Outcome outcome = reliability::callOnce(*module_, inputs);
            const bool fired = korvan::allocationCount() >= n;
            korvan::disarmAllocationFailure();
            const korvan::HeapStats after = korvan::heapStats();
            EXPECT_EQ(after.liveBlocks, before.liveBlocks) << "blocks leaked";
            EXPECT_EQ(after.liveBytes, before.liveBytes) << "bytes leaked";
            if (!fired) {
                EXPECT_TRUE(reliability::sameOutcome(unfailed, outcome));
                EXPECT_GT(n, 1) << "the call allocates nothing";
                return;
            }
            ++totals.failingRuns;
            ASSERT_TRUE(outcome.failed) << "the call returned with a failed allocation";
            if (outcome.error.identifier != kOutOfMemory) {
                EXPECT_EQ(outcome.error.identifier, unfailed.error.identifier);
            }
            totals.sites.insert(siteOf(outcome.error));
            ASSERT_LT(n, 100000) << "the sweep does not end";
        }
    }
};

TEST_F(AllocationSweep, EveryFailedAllocationIsReportedAndLeavesTheHeapAsItWas) {
    SweepTotals totals;
    for (const reliability::NamedSystem& system : reliability::representativeSystems()) {
        SCOPED_TRACE(system.name);
        sweep(system, false, totals);
        sweep(system, true, totals);
    }
    std::cout << "allocation sweep: " << totals.failingRuns << " failing runs over " << totals.sites.size()
              << " allocation sites\n";
    RecordProperty("allocationSites", static_cast<int>(totals.sites.size()));
}

}  // namespace
