// Saturating arithmetic, the single-to-int32 conversion, the loop-bound guard and the subscript tests.
#include <cmath>

#include "runtime/checks.h"
#include "runtime/sites.h"
#include "support/testSupport.h"

using testing_support::expectRaise;

namespace {

// Feeds boundary values to the int32 helpers and guards and compares what comes back with exact
// expectations. The arithmetic tests walk tables of operands and results. The guards report
// failure by raising, so they run through expectRaise or korvan::runInContext, which hand them the
// root stack frame. Raising cases then inspect the error record's arguments, and for the loop and
// subscript checks also the innermost stack entries. Accepted inputs are wrapped in
// EXPECT_NO_THROW.
struct IntCase {
    int32_t a;
    int32_t b;
    int32_t expected;
};

TEST(SaturatingArithmetic, AddClampsAtBothEnds) {
    // The lowest int32 is spelled -2147483647 - 1 because 2147483648 does not fit an int before
    // the minus applies. The row 2147483646 + 1 lands exactly on the maximum, and -1 + 2147483647
    // stays one below it, so neither may be changed by clamping.
    const IntCase cases[] = {
        {2147483647, 1, 2147483647}, {-2147483647 - 1, -1, -2147483647 - 1}, {-5, 3, -2},
        {2147483646, 1, 2147483647}, {0, -2147483647 - 1, -2147483647 - 1},  {0, 2147483647, 2147483647},
        {1, 2147483647, 2147483647}, {-1, -2147483647 - 1, -2147483647 - 1}, {-1, 2147483647, 2147483646},
    };
    for (const IntCase& c : cases) EXPECT_EQ(saturatingAdd(c.a, c.b), c.expected) << c.a << " + " << c.b;
}

TEST(SaturatingArithmetic, MultiplyClampsTheExactProduct) {
    // 65536 * 65536 is 2^32, whose low 32 bits are zero, so a product that wrapped would look like
    // 0 instead of the maximum. 46341 * 46340 = 2147441940 still fits and must come back exact.
    // The minimum times -1 is 2147483648, one too many, and clamps.
    const IntCase cases[] = {
        {65536, 65536, 2147483647},        {-65536, 65536, -2147483647 - 1},      {0, 2147483647, 0},
        {-2147483647 - 1, -1, 2147483647}, {-2147483647 - 1, 1, -2147483647 - 1}, {46341, 46340, 2147441940},
    };
    for (const IntCase& c : cases) EXPECT_EQ(saturatingMultiply(c.a, c.b), c.expected) << c.a << " * " << c.b;
}

TEST(SaturatingArithmetic, AbsAndDecrementKeepInt32Min) {
    // The magnitude of the minimum is 2147483648, which int32 cannot hold, so the expected result
    // is the maximum.
    EXPECT_EQ(saturatingAbs(-2147483647 - 1), 2147483647);
    EXPECT_EQ(saturatingAbs(-7), 7);
    EXPECT_EQ(saturatingAbs(2147483647), 2147483647);
    EXPECT_EQ(saturatingDecrement(-2147483647 - 1), -2147483647 - 1);
    EXPECT_EQ(saturatingDecrement(0), -1);
}

TEST(SingleToInt32, RoundsHalvesAwayThenSaturates) {
    // 2.5 must give 3, which rounding halves to even would not. Near 2^31 neighbouring floats
    // below it are 128 apart, so 2147483520 is the largest one that fits and converts unchanged,
    // while 2147483648 already saturates. NaN is expected to become 0.
    const struct {
        float x;
        int32_t expected;
    } cases[] = {
        {2.5f, 3},
        {-2.5f, -3},
        {0.49f, 0},
        {-0.0f, 0},
        {NAN, 0},
        {3.0e9f, 2147483647},
        {2147483648.0f, 2147483647},
        {-3.0e9f, -2147483647 - 1},
        {-2147483648.0f, -2147483647 - 1},
        {INFINITY, 2147483647},
        {-INFINITY, -2147483647 - 1},
        {0.5f, 1},
        {1.7f, 2},
        {2147483520.0f, 2147483520},
    };
    // The expected values belong to the pair: scalarRound settles the fraction first, and
    // singleToInt32 then receives a whole number, an infinity or NaN.
    for (const auto& c : cases) EXPECT_EQ(singleToInt32(scalarRound(c.x)), c.expected) << c.x;
}

// The guard gets a child frame of its own with a named site, so that the recorded stack has a
// calling function to show beneath the guard.
void loopIn(const StackFrame* root, int32_t bound) {
    StackFrame call = childFrame(root, nullptr);
    loopBoundCheck(at(&call, KORVAN_STACK_AT("looper", "tests/looper")), bound);
}

TEST(LoopBoundCheck, RejectsOnlyInt32Max) {
    // A counter that must pass its bound to end the loop needs one value more than the bound:
    // 2147483646 leaves room for it, 2147483647 does not. Zero and negative bounds describe loops
    // that do not run, and are accepted.
    for (int32_t bound : {2147483646, 0, -5, 1, -2147483647 - 1})
        EXPECT_NO_THROW(korvan::runInContext([&](const StackFrame* root) { loopIn(root, bound); })) << bound;
    const korvan::ErrorRecord e =
        expectRaise("Tovik:toolbox:int_forloop_overflow", [](const StackFrame* root) { loopIn(root, 2147483647); });
    // The size is asserted, not merely expected, because the next line indexes the vector.
    ASSERT_EQ(e.arguments.size(), 1u);
    EXPECT_EQ(std::get<std::string>(e.arguments[0]), "int32");
    // Innermost first: the raise, then the guard, then the looping function.
    ASSERT_GE(e.stack.size(), 3u);
    EXPECT_EQ(e.stack[0].function, "check_forloop_overflow_error");
    EXPECT_EQ(e.stack[1].function, "loopBoundCheck");
    EXPECT_EQ(e.stack[2].function, "looper");
    EXPECT_EQ(e.stack[2].file, "tests/looper");
}

// Keeps the order in which the error record lists them: the offending index, then the lowest and
// the highest one allowed.
std::vector<korvan::Argument> boundsArguments(int32_t index, int32_t low, int32_t high) { return {index, low, high}; }

// The site of every subscript test below: these tests are about the checks, not the lines.
const BoundsCheckSite* subscripts() { return KORVAN_BOUNDS_AT("subscripts", "tests/subscripts"); }

TEST(SubscriptChecks, OneBasedAndZeroBasedBounds) {
    // checkIndexZeroBased takes a one-based index but is expected to report it from zero: index 5
    // of 4 appears as 4 outside 0 to 3. With an extent of 0 the permitted interval is empty,
    // giving 1 to 0 in one-based form and 0 to -1 in zero-based form.
    const struct {
        std::function<void(const StackFrame*)> body;
        std::vector<korvan::Argument> arguments;
    } failing[] = {
        {[](const StackFrame* f) { checkIndex(0, 4, subscripts(), f); }, boundsArguments(0, 1, 4)},
        {[](const StackFrame* f) { checkIndex(5, 4, subscripts(), f); }, boundsArguments(5, 1, 4)},
        {[](const StackFrame* f) { checkUpper(5, 4, subscripts(), f); }, boundsArguments(5, 1, 4)},
        {[](const StackFrame* f) { checkIndexZeroBased(5, 4, subscripts(), f); }, boundsArguments(4, 0, 3)},
        {[](const StackFrame* f) { checkIndexZeroBased(1, 0, subscripts(), f); }, boundsArguments(0, 0, -1)},
        {[](const StackFrame* f) { checkRange(3, 2, subscripts(), f); }, boundsArguments(3, 1, 2)},
        {[](const StackFrame* f) { checkRange(1, 0, subscripts(), f); }, boundsArguments(1, 1, 0)},
    };
    for (const auto& c : failing) {
        const korvan::ErrorRecord e = expectRaise("QUORX:runTime:IndexOutOfBounds", c.body);
        EXPECT_EQ(e.arguments, c.arguments);
        ASSERT_FALSE(e.stack.empty());
        EXPECT_EQ(e.stack[0].function, "subscripts");
    }
    // These calls share one context, so the first that raised would skip the others. They cover
    // the last valid index in both forms and ranges ending at or below zero.
    EXPECT_NO_THROW(korvan::runInContext([](const StackFrame* f) {
        checkIndex(1, 1, subscripts(), f);
        checkIndex(4, 4, subscripts(), f);
        checkIndexZeroBased(4, 4, subscripts(), f);
        checkRange(0, 0, subscripts(), f);  // 1:0 of an empty row is empty and not tested
        checkRange(-3, 0, subscripts(), f);
    }));
}

const ValueCheckSite* sizes() { return KORVAN_NONNEGATIVE_AT("sizes", "tests/sizes"); }

TEST(SizeChecks, NegativeSizesRaiseWithTheValue) {
    const korvan::ErrorRecord e =
        expectRaise("QUORX:runTime:NonNegativeSize", [](const StackFrame* f) { checkNonNegative(-3, sizes(), f); });
    ASSERT_EQ(e.arguments.size(), 1u);
    // The size goes in as an integer, but the record holds it as a double; std::get for another
    // alternative would throw.
    EXPECT_EQ(std::get<double>(e.arguments[0]), -3.0);
    EXPECT_NO_THROW(korvan::runInContext([](const StackFrame* f) { checkNonNegative(0, sizes(), f); }));
}

}  // namespace
