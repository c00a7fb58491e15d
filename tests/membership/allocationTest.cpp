// Every allocation of an evaluation failing in turn: the out-of-memory error comes back and the cleanup
// scopes leave no block behind, module arrays and host values alike.
#include "membership/membershipSupport.h"

namespace {

using namespace membership_test;

struct Evaluated {
    const char* type;
    std::vector<float> params;
};

// Fails allocation n = 1, 2, ... (only that one, or every one from it on) until the evaluation succeeds.
void failEachAllocation(const Evaluated& e, bool continuous) {
    const std::vector<float> x = pointsFrom(-2.0f, 0.25f, 20);
    const korvan::HeapStats before = korvan::heapStats();
    for (int64_t n = 1;; ++n) {
        SCOPED_TRACE(std::string(e.type) + " failing allocation " + std::to_string(n) + (continuous ? " onwards" : ""));
        korvan::armAllocationFailure(n, continuous);
        bool failed = false;
        try {
            evaluate(e.type, e.params, x);
        } catch (const korvan::HostError& error) {
            failed = true;
            EXPECT_EQ(error.record().identifier, "QUORX:runTime:OutOfMemory");
            expectSitesInTheirLines(error.record());
        }
        korvan::disarmAllocationFailure();
        const korvan::HeapStats after = korvan::heapStats();
        EXPECT_EQ(after.liveBlocks, before.liveBlocks);
        EXPECT_EQ(after.liveBytes, before.liveBytes);
        if (!failed) break;
        ASSERT_LT(n, 200) << "the evaluation never succeeds";
    }
}

class Allocation : public testing_support::HeapBalanced {};

TEST_F(Allocation, EveryFailureIsReportedAndLeavesNothingBehind) {
    korvan::registerHostFunction("hostmf", [](int32_t, std::span<const HostArray> inputs) {
        std::vector<korvan::Value> out;
        out.push_back(korvan::makeDouble(korvan::dimsOf(inputs[0]), korvan::toDoubles(inputs[0])));
        return out;
    });
    const Evaluated evaluations[] = {
        {"trimf", {0, 1, 2}},          {"trimf", {0, 1, 2, 3}},  // with the warning's host values
        {"trapmf", {0, 1, 2, 3}},      {"gaussmf", {1, 0}},     {"psigmf", {1, 0, -1, 5}}, {"dsigmf", {1, 0, -1, 5}},
        {"gauss2mf", {1, 0, 1, 5, 9}}, {"gbellmf", {1, 2, 0}},  {"pimf", {0, 1, 2, 3}},    {"hostmf", {1, 2}},
    };
    for (const Evaluated& e : evaluations) {
        failEachAllocation(e, false);
        failEachAllocation(e, true);
    }
    korvan::unregisterHostFunction("hostmf");
}

}  // namespace
