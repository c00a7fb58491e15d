// Host functions that fail with something other than an identified error, in the middle of a module call:
// the call still ends in an identified error, the module's arrays and host values are freed, and the next
// call is unaffected. The failure names the function that threw, not "feval", which called it.
#include <stdexcept>

#include "gateway/moduleFixture.h"
#include "reliability/reliabilityCalls.h"

namespace {

using reliability::Outcome;

// The one name that ties the test together: each failing function is registered under it, the
// system below names it as a membership function, and it is the first argument expected in the
// error.
constexpr const char* kThrowingMF = "throwingmf";

class ForeignExceptions : public gateway_tests::ModuleTest {
protected:
    void TearDown() override {
        // Done here rather than in the test body, because a failed ASSERT leaves the body early
        // and the name would stay registered for later tests.
        korvan::unregisterHostFunction(kThrowingMF);
        ModuleTest::TearDown();
    }
};

TEST_F(ForeignExceptions, AThrowingHostFunctionEndsTheCallWithAnIdentifiedErrorAndLeaksNothing) {
    const struct {
        const char* what;
        std::function<void()> fail;
        std::vector<korvan::Argument> arguments;
    } failures[] = {
        {"a standard exception", [] { throw std::runtime_error("no data"); }, {kThrowingMF, "no data"}},
        {"an exception of another type", [] { throw 7; }, {kThrowingMF, "an unknown exception"}},
    };
    testing_support::FisSpec spec = testing_support::heatingSystem();
    // Only the second function of the second output is replaced, so the throw comes from inside an
    // otherwise ordinary evaluation.
    spec.outputMFs[1][1] = {kThrowingMF, {1.0f}};
    const std::vector<korvan::Value> inputs = testing_support::buildInputs(spec);
    const std::vector<korvan::Value> plain = testing_support::buildInputs(testing_support::heatingSystem());
    // The reference is taken before any function has thrown; the plain system is called again
    // after each failure and must still match it.
    const Outcome unaffected = reliability::callOnce(*module_, plain);
    for (const auto& failure : failures) {
        SCOPED_TRACE(failure.what);
        // The lambda refers to the loop's failure, so it may be called only while this body runs,
        // though the name stays registered until TearDown.
        korvan::registerHostFunction(kThrowingMF,
                                     [&](int32_t, std::span<const HostArray>) -> std::vector<korvan::Value> {
                                         failure.fail();
                                         return {};
                                     });
        // Read after the inputs and the registration exist, so that only what the failing call
        // leaves behind can change the counts.
        const korvan::HeapStats before = korvan::heapStats();
        const Outcome outcome = reliability::callOnce(*module_, inputs);
        ASSERT_TRUE(outcome.failed);
        EXPECT_EQ(outcome.error.identifier, "QUORX:runTime:HostFunctionFailed");
        EXPECT_EQ(outcome.error.arguments, failure.arguments);
        EXPECT_EQ(korvan::heapStats().liveBlocks, before.liveBlocks);
        EXPECT_EQ(korvan::heapStats().liveBytes, before.liveBytes);
        EXPECT_TRUE(reliability::sameOutcome(unaffected, reliability::callOnce(*module_, plain)));
    }
}

// No module takes part: the body throws directly under runInContext. The error therefore carries a
// single argument, the exception's text or a fixed phrase, and no function name.
TEST(ForeignExceptionsInContext, AnExceptionOfTheBodyComesBackAsAnUnhandledError) {
    const struct {
        const char* what;
        std::function<void()> fail;
        std::string argument;
    } failures[] = {
        {"a standard exception", [] { throw std::logic_error("broken"); }, "broken"},
        {"an exception of another type", [] { throw 7; }, "an exception of unknown type"},
    };
    for (const auto& failure : failures) {
        SCOPED_TRACE(failure.what);
        try {
            korvan::runInContext([&](const StackFrame*) { failure.fail(); });
            ADD_FAILURE() << "the body's exception was swallowed";
        } catch (const korvan::HostError& error) {
            EXPECT_EQ(error.record().identifier, "QUORX:runTime:UnhandledException");
            EXPECT_EQ(error.record().arguments, std::vector<korvan::Argument>{failure.argument});
        }
    }
}

}  // namespace
