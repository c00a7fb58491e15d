// The dispatcher: built-in names only by exact spelling, every other name a host function called through
// "feval" with (x, params), whose result is converted to single and must be one row.
#include <string>

#include "membership/membershipSupport.h"

namespace {

using namespace membership_test;
using testing_support::sameBits;

// A host function that records what it was given and returns a fixed value.
struct Recorder {
    std::string name;
    // A plain function pointer, called anew for each call, so that every result is a fresh value.
    // It must be set before the function is called.
    korvan::Value (*result)() = nullptr;
    int calls = 0;
    // This list and the two below grow by one entry per input and are not cleared between calls,
    // so a test compares them after a single call.
    std::vector<KorvanClass> classes{};
    std::vector<korvan::Dims> dims{};
    std::vector<std::vector<float>> values{};

    void install() {
        // The lambda keeps the address of this recorder, so the object must not be moved or copied
        // while it is registered; the destructor ends the registration.
        korvan::registerHostFunction(name, [this](int32_t, std::span<const HostArray> inputs) {
            ++calls;
            for (const HostArray input : inputs) {
                classes.push_back(korvan::classOf(input));
                dims.push_back(korvan::dimsOf(input));
                // toFloats also converts doubles, so the class is recorded separately; otherwise a
                // double input would pass unnoticed.
                values.push_back(korvan::toFloats(input));
            }
            std::vector<korvan::Value> out;
            out.push_back(result());
            return out;
        });
    }
    ~Recorder() { korvan::unregisterHostFunction(name); }
};

korvan::Value threeSingles() {
    const float v[] = {0.25f, 0.5f, 0.75f};
    return korvan::makeSingle({1, 3}, v);
}

class Dispatch : public testing_support::HeapBalanced {};

TEST_F(Dispatch, NamesThatAreNotExactlyBuiltInGoToTheHostUnchanged) {
    const std::vector<float> x = {1, 2};
    const std::vector<float> params = {0, 1, 2};
    // Near misses of built-in names: other case, a trailing space or tab, a longer and a shorter
    // spelling. A lookup that trimmed, ignored case or matched prefixes would never reach the
    // recorder.
    for (const std::string name : {"Trimf", "trimf ", "TRIMF", "gaussmf2", "gauss", "sm", "smff", "pimf\t"}) {
        SCOPED_TRACE("'" + name + "'");
        // A new recorder for each name starts with no calls and is unregistered at the end of the
        // pass.
        Recorder host{name, threeSingles};
        host.install();
        const Outcome outcome = evaluate(name, params, x);
        EXPECT_EQ(host.calls, 1);
        // The points first, then the parameters, each a 1 x n single row.
        EXPECT_EQ(host.classes, (std::vector<KorvanClass>{KORVAN_CLASS_SINGLE, KORVAN_CLASS_SINGLE}));
        EXPECT_EQ(host.dims, (std::vector<korvan::Dims>{{1, 2}, {1, 3}}));
        EXPECT_EQ(host.values, (std::vector<std::vector<float>>{x, params}));
        // A result of another length than x is taken as it is.
        EXPECT_EQ(outcome.value.size, (std::vector<int32_t>{1, 3}));
        EXPECT_TRUE(sameBits({0.25f, 0.5f, 0.75f}, outcome.value.y));
    }
}

TEST_F(Dispatch, EmptyPointsAndParametersReachTheHostAsEmptyRows) {
    Recorder host{"custommf", threeSingles};
    host.install();
    evaluate("custommf", {}, {});
    // Empty inputs stay rows of length 0; they do not turn into 0 x 0.
    EXPECT_EQ(host.dims, (std::vector<korvan::Dims>{{1, 0}, {1, 0}}));
}

TEST_F(Dispatch, UnknownAndEmptyNamesAreTheHostsUndefinedFunction) {
    for (const std::string name : {"nosuchmf", ""}) {
        const korvan::ErrorRecord error = testing_support::expectRaise(
            "QUORX:runTime:UndefinedFunction", [&](const StackFrame* root) { evaluateIn(root, name, {1}, {1}); });
        // The error carries the name as given, even when it is empty.
        EXPECT_EQ(error.arguments, (std::vector<korvan::Argument>{name}));
    }
}

TEST_F(Dispatch, DoubleResultsAreRoundedToSingle) {
    Recorder host{"doublemf", [] {
                      // One third and 0.1 must round to the nearest float, and 1e300 overflows to
                      // infinity without an error.
                      const double v[] = {1.0 / 3.0, 0.1, 1e300};
                      return korvan::makeDouble({1, 3}, v);
                  }};
    host.install();
    const Outcome outcome = evaluate("doublemf", {1}, {1, 2, 3});
    EXPECT_TRUE(sameBits({0x1.555556p-2f, 0x1.99999ap-4f, kInf}, outcome.value.y));
}

TEST_F(Dispatch, ResultsThatAreNotOneSingleRowAreRejected) {
    struct Rejected {
        korvan::Value (*result)();
        const char* identifier;
    };
    // A column fails by its shape even though it has as many elements as x. The 0 x 0 double has a
    // convertible class but is no row. Text fails on its class.
    const Rejected cases[] = {
        {[] {
             const float v[] = {1, 2};
             return korvan::makeSingle({2, 1}, v);
         },
         "QUORX:runTime:SizeMismatch"},
        {[] {
             return korvan::makeNumeric(KORVAN_CLASS_DOUBLE, {0, 0});
         },
         "QUORX:runTime:SizeMismatch"},
        {[] { return korvan::makeChar("abc"); }, "QUORX:runTime:ClassMismatch"},
    };
    for (const Rejected& c : cases) {
        Recorder host{"badmf", c.result};
        host.install();
        const korvan::ErrorRecord error = testing_support::expectRaise(c.identifier, [](const StackFrame* root) {
            evaluateIn(root, "badmf", {1}, {1, 2});
        });
        ASSERT_FALSE(error.arguments.empty());
        EXPECT_EQ(error.arguments[0], korvan::Argument(std::string("<output of feval>")));
    }
}

TEST_F(Dispatch, AnErrorOfTheHostFunctionEndsTheEvaluation) {
    // The body just throws, so without the explicit return type the lambda would return void.
    korvan::registerHostFunction("failingmf", [](int32_t, std::span<const HostArray>) -> std::vector<korvan::Value> {
        throw korvan::FunctionError{"custom:mf:failed", {std::string("why")}};
    });
    const korvan::ErrorRecord error = testing_support::expectRaise("custom:mf:failed", [](const StackFrame* root) {
        evaluateIn(root, "failingmf", {1}, {1, 2});
    });
    ASSERT_FALSE(error.stack.empty());
    // The innermost frame is the evaluator: the host function adds none of its own.
    EXPECT_EQ(error.stack.front().function, "evaluateCommonMembershipFcn");
    korvan::unregisterHostFunction("failingmf");
}

}  // namespace
