// Every allocation of a representative call failed in turn, through the loaded module file: allocation n
// fails (alone, or with every one after it) for n = 1, 2, ... until the call no longer reaches it. Each
// failing run raises the out-of-memory error and leaves the host heap as it found it; the run that reaches
// no failure gives the same bits as an unfailed call.
#include <korvan/frontend/crispEvaluation.h>
#include <nlohmann/json.hpp>

#include <iostream>
#include <new>
#include <optional>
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

    // Runs `run` with allocation n failed (alone, or with every one after it) for n = 1, 2, ..., checks the
    // heap after each run and hands `judge` the run's result and whether the failure was reached; stops
    // after the first run that does not reach it.
    template <typename Run, typename Judge>
    static void failInTurn(bool continuous, Run run, Judge judge) {
        const korvan::HeapStats before = korvan::heapStats();
        for (int64_t n = 1;; ++n) {
            SCOPED_TRACE("allocation " + std::to_string(n) + (continuous ? " and every one after it" : " alone"));
            korvan::armAllocationFailure(n, continuous);
            const auto result = run();
            const bool fired = korvan::allocationCount() >= n;
            korvan::disarmAllocationFailure();
            const korvan::HeapStats after = korvan::heapStats();
            EXPECT_EQ(after.liveBlocks, before.liveBlocks) << "blocks leaked";
            EXPECT_EQ(after.liveBytes, before.liveBytes) << "bytes leaked";
            judge(result, fired, n);
            if (!fired || ::testing::Test::HasFatalFailure()) return;
            ASSERT_LT(n, 100000) << "the sweep does not end";
        }
    }

    static void sweep(const reliability::NamedSystem& system, bool continuous, SweepTotals& totals) {
        const std::vector<korvan::Value> inputs = testing_support::buildInputs(system.spec);
        const Outcome unfailed = reliability::callOnce(*module_, inputs);
        ASSERT_EQ(unfailed.failed ? unfailed.error.identifier : "", system.error);
        ASSERT_EQ(unfailed.warnings.empty(), !system.warns);
        failInTurn(
            continuous, [&] { return reliability::callOnce(*module_, inputs); },
            [&](const Outcome& outcome, bool fired, int64_t n) {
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
            });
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

// A crisp evaluation: two module calls (the batch's fuzzification, the case's implication) and the host
// values the front end makes around them. A failed allocation inside a call raises the out-of-memory
// error; one while the front end makes a value throws std::bad_alloc. Either way the heap is as it was.
TEST_F(AllocationSweep, ACrispEvaluationReportsEveryFailedAllocationAndLeavesTheHeapAsItWas) {
    const korvan::frontend::SystemSpec system = korvan::frontend::parseSystem(nlohmann::ordered_json::parse(R"({
      "samples": 5, "andMethod": "prod",
      "inputs": [{"name": "a", "range": [0, 1], "mfs": [
        {"name": "lo", "type": "trimf", "params": [0, 0, 1]}, {"name": "hi", "type": "gaussmf", "params": [0.3, 1]}]},
        {"name": "b", "range": [0, 1], "mfs": [{"name": "mid", "type": "trimf", "params": [0, 0.5, 1]}]}],
      "outputs": [{"name": "y", "range": [0, 1], "mfs": [
        {"name": "low", "type": "trimf", "params": [0, 0, 1]}, {"name": "high", "type": "smf", "params": [0, 1]}]}],
      "rules": [{"if": {"a": "lo", "b": "mid"}, "then": [1]}, {"if": {"a": "hi"}, "then": [-2]}]})"));
    const auto evaluate = [&] {
        std::vector<korvan::frontend::CrispCase> cases = korvan::frontend::crispCases({{0.25f, 0.5f}, {0.8f, 0.1f}});
        korvan::frontend::evaluateCrispCases(*module_, system, cases);
        return cases;
    };
    const std::vector<korvan::frontend::CrispCase> unfailed = evaluate();
    // The evaluation's cases, or none when it raised or threw.
    const auto attempt = [&]() -> std::optional<std::vector<korvan::frontend::CrispCase>> {
        try {
            return evaluate();
        } catch (const korvan::HostError& raised) {
            EXPECT_EQ(raised.record().identifier, kOutOfMemory);
        } catch (const std::bad_alloc&) {
        }
        return std::nullopt;
    };
    for (const bool continuous : {false, true}) {
        failInTurn(continuous, attempt, [&](const auto& cases, bool fired, int64_t) {
            if (fired) {
                EXPECT_FALSE(cases.has_value()) << "the evaluation returned with a failed allocation";
                return;
            }
            ASSERT_TRUE(cases.has_value());
            for (size_t c = 0; c < cases->size(); ++c) {
                EXPECT_TRUE(
                    testing_support::sameBits(unfailed[c].implication.strengths, (*cases)[c].implication.strengths));
                EXPECT_TRUE(testing_support::sameBits(unfailed[c].outputs, (*cases)[c].outputs));
            }
        });
    }
}

}  // namespace
