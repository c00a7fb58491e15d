// Helpers shared by the tests that use GoogleTest: bit comparisons as assertions, expected raises, heap balance.
#pragma once

#include <gtest/gtest.h>
#include <korvan/host.hpp>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "runtime/dynamicArray.h"
#include "support/bits.h"

namespace testing_support {

// Floats equal by bit pattern: NaN equals NaN, -0 differs from +0.
::testing::AssertionResult sameBits(float expected, float actual);
::testing::AssertionResult sameBits(const std::vector<float>& expected, const std::vector<float>& actual);

// Runs body in a fresh call context; expects it to raise `identifier` and returns the record.
korvan::ErrorRecord expectRaise(const std::string& identifier, const std::function<void(const StackFrame* root)>& body);

// The elements of a module array, in storage order (numel of its extents).
std::vector<float> elementsOf(const DynamicArray<float>* array);

// Fixture that checks the host heap is back where it started when the test ends.
class HeapBalanced : public ::testing::Test {
protected:
    void SetUp() override { baseline_ = korvan::heapStats(); }
    void TearDown() override {
        const korvan::HeapStats now = korvan::heapStats();
        EXPECT_EQ(now.liveBlocks, baseline_.liveBlocks) << "host blocks leaked";
        EXPECT_EQ(now.liveBytes, baseline_.liveBytes) << "host bytes leaked";
    }

private:
    korvan::HeapStats baseline_;
};

}  // namespace testing_support
