// Several threads calling the same loaded module at once: the host serialises the calls, so every thread
// gets the result (or the error, or the warnings) a lone call gives, whatever the others do meanwhile.
#include <atomic>
#include <thread>

#include "gateway/moduleFixture.h"
#include "reliability/reliabilityCalls.h"

namespace {

using reliability::Outcome;

class ConcurrentCallers : public gateway_tests::ModuleTest {
protected:
    void SetUp() override {
        ModuleTest::SetUp();
        reliability::registerHostMF();
    }
    void TearDown() override {
        reliability::unregisterHostMF();
        ModuleTest::TearDown();
    }
};

TEST_F(ConcurrentCallers, EachThreadGetsTheResultOfALoneCall) {
    const std::vector<reliability::NamedSystem> systems = reliability::representativeSystems();
    std::vector<std::vector<korvan::Value>> inputs;
    std::vector<Outcome> alone;
    for (const reliability::NamedSystem& system : systems) {
        inputs.push_back(testing_support::buildInputs(system.spec));
        alone.push_back(reliability::callOnce(*module_, inputs.back()));
    }

    // Two threads per system, the failing and the warning ones among them, all released together.
    constexpr int32_t kCallsPerThread = 40;
    const size_t threadCount = 2 * systems.size();
    std::vector<std::vector<Outcome>> outcomes(threadCount);
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (size_t t = 0; t < threadCount; ++t)
        threads.emplace_back([&, t] {
            while (!go.load()) std::this_thread::yield();
            for (int32_t i = 0; i < kCallsPerThread; ++i)
                outcomes[t].push_back(reliability::callOnce(*module_, inputs[t % systems.size()]));
        });
    go.store(true);
    for (std::thread& thread : threads) thread.join();

    for (size_t t = 0; t < threadCount; ++t) {
        const size_t s = t % systems.size();
        SCOPED_TRACE(systems[s].name + ", thread " + std::to_string(t));
        ASSERT_EQ(outcomes[t].size(), static_cast<size_t>(kCallsPerThread));
        for (const Outcome& outcome : outcomes[t]) ASSERT_TRUE(reliability::sameOutcome(alone[s], outcome));
    }
}

}  // namespace
