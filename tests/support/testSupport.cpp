/*
 * Turns float comparisons and expected raises into GoogleTest results whose messages show exact
 * values, and copies module arrays into vectors that the comparisons accept.
 */
#include "support/testSupport.h"

#include <cstdio>

namespace testing_support {

namespace {
std::string describe(float f) {
    char text[64];
    // The hexadecimal form is exact and nine significant digits tell any two floats apart; the
    // bits also separate NaN payloads.
    std::snprintf(text, sizeof text, "%a (%.9g, bits 0x%08x)", static_cast<double>(f), static_cast<double>(f),
                  bitsOf(f));
    return text;
}
}  // namespace

::testing::AssertionResult sameBits(float expected, float actual) {
    // Only NaN differs from itself, so two NaNs match whatever their payloads, while 0x00000000
    // and 0x80000000, the two zeros, do not.
    if (bitsOf(expected) == bitsOf(actual) || (expected != expected && actual != actual))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "expected " << describe(expected) << ", got " << describe(actual);
}

::testing::AssertionResult sameBits(const std::vector<float>& expected, const std::vector<float>& actual) {
    if (expected.size() != actual.size())
        return ::testing::AssertionFailure() << "expected " << expected.size() << " elements, got " << actual.size();
    for (size_t i = 0; i < expected.size(); ++i) {
        ::testing::AssertionResult one = sameBits(expected[i], actual[i]);
        if (!one) return ::testing::AssertionFailure() << "element " << i << ": " << one.message();
    }
    return ::testing::AssertionSuccess();
}

korvan::ErrorRecord expectRaise(const std::string& identifier,
                                const std::function<void(const StackFrame* root)>& body) {
    try {
        korvan::runInContext(body);
    } catch (const korvan::HostError& e) {
        // A wrong identifier is a non-fatal failure, so the record is still returned. Exceptions
        // of other types pass through to the caller.
        EXPECT_EQ(e.record().identifier, identifier) << e.record().message;
        return e.record();
    }
    ADD_FAILURE() << "expected " << identifier << ", nothing was raised";
    return {};
}

std::vector<float> elementsOf(const DynamicArray<float>* array) {
    const int32_t n = numelOf(array);
    // A count of zero or less gives an empty vector.
    return std::vector<float>(array->data, array->data + (n > 0 ? n : 0));
}

}  // namespace testing_support
