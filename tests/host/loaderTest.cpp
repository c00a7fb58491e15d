// Module files: load errors, calls through the entry protocol, recorded errors and warnings, failing
// allocations one at a time, serialised calls, and the unload callback.
#include "support/testSupport.h"

#include <cmath>
#include <thread>

namespace {

using korvan::CallResult;
using korvan::HostError;
using korvan::LoadError;
using korvan::Value;

// Loads builds of the probe module and checks what comes back to the host: load messages, results,
// warnings and errors. This helper turns a load error into its text for comparison. The other
// tests run once per way of unwinding; the fixture loads the module before each test and unloads
// it before the base teardown. Most calls go through callWith, which wraps a double and passes it
// to the module's entry.
std::string loadFailure(const std::string& path) {
    try {
        korvan::loadModule(path);
    } catch (const LoadError& error) {
        return error.what();
    }
    return "loaded";
}

TEST(Loader, EachLoadFailureHasItsOwnMessage) {
    // rfind with position 0 is a prefix test; the reason that follows the colon is left open.
    EXPECT_EQ(loadFailure("/nonexistent/probe.zef").rfind("cannot open /nonexistent/probe.zef: ", 0), 0u);
    EXPECT_EQ(loadFailure(PROBE_WITHOUT_ENTRY), std::string("no entry point zefFunction in ") + PROBE_WITHOUT_ENTRY);
    EXPECT_EQ(loadFailure(PROBE_WITHOUT_VERSION),
              std::string("no entry point zeffilerequiredapiversion in ") + PROBE_WITHOUT_VERSION);
    EXPECT_EQ(loadFailure(PROBE_OTHER_VERSION),
              std::string(PROBE_OTHER_VERSION) + ": interface version 131642, host supports 131643");
}

// How the probe's error callback unwinds a raise: every call reports the recorded error whatever it throws.
struct Unwinding {
    const char* name;
    const char* path;
};

// GoogleTest finds this through argument-dependent lookup and prints the name instead of the raw
// bytes of the struct.
void PrintTo(const Unwinding& unwinding, std::ostream* out) { *out << unwinding.name; }

const Unwinding kUnwindings[] = {
    {"ProbeType", PROBE_MODULE},
    {"StandardException", PROBE_STANDARD_UNWIND},
    {"HostWithoutCallback", PROBE_HOST_UNWIND},
};

class Calls : public testing_support::HeapBalanced, public testing::WithParamInterface<Unwinding> {
protected:
    void SetUp() override {
        HeapBalanced::SetUp();
        module_ = korvan::loadModule(GetParam().path);
    }
    void TearDown() override {
        // After the unload test module_ is already null, so this call also runs with a null
        // pointer.
        korvan::unloadModule(module_);
        korvan::disarmAllocationFailure();
        HeapBalanced::TearDown();
    }

    CallResult callWith(double x, int32_t outputCount = 1) {
        // The Value owns the input for the whole call; the array below holds just its handle.
        const Value input = korvan::makeDoubleScalar(x);
        const HostArray inputs[] = {input.get()};
        return korvan::callModule(*module_, outputCount, inputs);
    }

    std::shared_ptr<korvan::LoadedModule> module_;
};

TEST_P(Calls, ResultsAndWarningsComeBack) {
    const CallResult plain = callWith(1.5, 0);
    ASSERT_EQ(plain.outputs.size(), 1u) << "the result is returned when none is asked for";
    EXPECT_EQ(korvan::toDoubles(plain.outputs[0].get()), std::vector<double>{3.0});
    EXPECT_TRUE(plain.warnings.empty());
    const CallResult warned = callWith(-1.0);
    EXPECT_EQ(korvan::toDoubles(warned.outputs[0].get()), std::vector<double>{-2.0});
    ASSERT_EQ(warned.warnings.size(), 1u);
    // The probe passes an identifier, "Probe" and 2.0 to "message"; the last two are what the
    // record keeps as arguments.
    EXPECT_EQ(warned.warnings[0].arguments, (std::vector<korvan::Argument>{std::string("Probe"), 2.0}));
}

TEST_P(Calls, ARaisedErrorComesBackWithItsFramesAndTheTemporaryFreed) {
    try {
        // NaN passes the input count check and raises after the probe has put its 64-byte
        // temporary in the cleanup scope, so the unwinding has to free it.
        callWith(NAN);
        FAIL() << "nothing raised";
    } catch (const HostError& error) {
        EXPECT_EQ(error.record().identifier, "QUORX:runTime:IndexOutOfBounds");
        ASSERT_EQ(error.record().stack.size(), 2u);
        EXPECT_EQ(error.record().stack[0].function, "probeCompute");
        EXPECT_EQ(error.record().stack[0].line, 43);
        EXPECT_EQ(error.record().stack[1].function, "zefFunction");
    }
    const Value input = korvan::makeDoubleScalar(1.0);
    const HostArray two[] = {input.get(), input.get()};
    try {
        korvan::callModule(*module_, 2, two);
        FAIL() << "nothing raised";
    } catch (const HostError& error) {
        EXPECT_EQ(error.record().identifier, "QUORX:runTime:WrongNumberOfInputs");
        EXPECT_EQ(error.record().message, "The function probe takes exactly 1 inputs.");
    }
}

TEST_P(Calls, EveryFailingAllocationReportsOutOfMemoryAndLeaksNothing) {
    // A single failure lets the error path allocate again; a continuous one denies memory to the
    // reporting and the cleanup too.
    for (const bool continuous : {false, true}) {
        const korvan::HeapStats baseline = korvan::heapStats();
        bool succeeded = false;
        // Once n exceeds the number of allocations in a call, nothing fails and the loop ends; the
        // bound of 100 stops it if that never happens.
        for (int64_t n = 1; !succeeded && n < 100; ++n) {
            SCOPED_TRACE("allocation " + std::to_string(n) + (continuous ? " on" : " once"));
            // Made before the switch is armed, so its own allocations are not counted. The
            // negative number takes the warning path and adds those allocations to the ones tried.
            const Value input = korvan::makeDoubleScalar(-4.0);
            const HostArray inputs[] = {input.get()};
            korvan::armAllocationFailure(n, continuous);
            try {
                const CallResult result = korvan::callModule(*module_, 1, inputs);
                // Disarmed before the result is read, so the checks themselves cannot run into the
                // failure.
                korvan::disarmAllocationFailure();
                EXPECT_EQ(korvan::toDoubles(result.outputs[0].get()), std::vector<double>{-8.0});
                succeeded = true;
            } catch (const HostError& error) {
                korvan::disarmAllocationFailure();
                EXPECT_EQ(error.record().identifier, "QUORX:runTime:OutOfMemory");
            }
        }
        EXPECT_TRUE(succeeded);
        EXPECT_EQ(korvan::heapStats().liveBlocks, baseline.liveBlocks);
    }
}

TEST_P(Calls, CallsIntoOneModuleAreSerialised) {
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 300; ++i) {
                // Every call gets its own number, from 0 to 3299, so a result mixed up between
                // threads shows as a wrong value. The probe keeps its context in one static
                // variable, which overlapping calls would share.
                const double x = t * 1000 + i;
                if (korvan::toDoubles(callWith(x).outputs[0].get()) != std::vector<double>{2 * x}) ++wrong;
            }
        });
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST_P(Calls, UnloadRunsTheRegisteredCallbackOnceAndEndsTheModule) {
    int unloaded = 0;
    korvan::registerHostFunction("probeUnloaded", [&](int32_t, std::span<const HostArray>) {
        ++unloaded;
        return std::vector<Value>{};
    });
    // The entry registers the unload callback, so a call has to come before the unload for there
    // to be one to run.
    callWith(1.0);
    // The second pointer keeps the module object alive, which shows that unloading does not wait
    // for the last owner and that a later call is refused.
    auto other = module_;
    korvan::unloadModule(module_);
    EXPECT_EQ(unloaded, 1);
    EXPECT_EQ(module_, nullptr);
    const Value input = korvan::makeDoubleScalar(1.0);
    const HostArray inputs[] = {input.get()};
    EXPECT_THROW(korvan::callModule(*other, 1, inputs), korvan::UsageError);
    other.reset();
    EXPECT_EQ(unloaded, 1);
    // The registered lambda refers to the local counter, so it must be gone before this function
    // returns.
    korvan::unregisterHostFunction("probeUnloaded");
}

TEST_P(Calls, BadUseIsAUsageError) {
    const HostArray null[] = {nullptr};
    EXPECT_THROW(korvan::callModule(*module_, 1, null), korvan::UsageError);
    const Value input = korvan::makeDoubleScalar(1.0);
    const HostArray inputs[] = {input.get()};
    EXPECT_THROW(korvan::callModule(*module_, -1, inputs), korvan::UsageError);
}

INSTANTIATE_TEST_SUITE_P(Unwindings, Calls, testing::ValuesIn(kUnwindings),
                         [](const testing::TestParamInfo<Unwinding>& unwinding) { return unwinding.param.name; });

}  // namespace
