// gbellmf: 1 / (1 + t^b), t = s * s, s = (x - c) * (1 / a), with the zero-base cases.
#include <cmath>

#include "membership/membershipSupport.h"

namespace {

using namespace membership_test;
using testing_support::sameBits;

float gbellAt(float a, float b, float c, float x) {
    volatile float r = 1.0f / a;
    volatile float s = (x - c) * r;
    volatile float t = s * s;
    if (t <= 0.0f) {
        if (b == 0.0f) return 0.5f;
        if (b < 0.0f) return 0.0f;
    }
    volatile float p = powf(t, b);
    return 1.0f / (p + 1.0f);
}

class Gbellmf : public testing_support::HeapBalanced {};

TEST_F(Gbellmf, SpecialPoints) {
    const ShapeCase cases[] = {
        {{2, 4, 6}, {4, 6, 8}, {0.5f, 1, 0.5f}},
        // At the centre: 0.5 for b = 0, 0 for b < 0, 1 for b > 0.
        {{1, 0, 3}, {3}, {0.5f}},
        {{1, -2, 3}, {3}, {0}},
        {{1, 2, 3}, {3}, {1}},
        // b = 0 away from the centre is t^0 = 1, so 0.5, even for a NaN point (pow(NaN, 0) = 1).
        {{1, 0, 3}, {0, 10, -5, kNaN}, {0.5f, 0.5f, 0.5f, 0.5f}},
        // The power overflows (0) or underflows (1).
        {{1, 1000, 0}, {2, 0.5f}, {0, 1}},
        // A NaN exponent: pow(0, NaN) is NaN, pow(1, NaN) is 1.
        {{1, kNaN, 0}, {0, 1}, {kNaN, 0.5f}},
        {{1, 2, 0}, {kNaN, kInf, -kInf}, {kNaN, 0, 0}},
        {{2, 4, 6}, {}, {}},
    };
    expectCases("gbellmf", cases);
}

TEST_F(Gbellmf, SweepFollowsTheStatedOrderAndIgnoresTheWidthSign) {
    const std::vector<float> x = pointsFrom(-3.0f, 0.0291f, 250);
    const std::vector<float> expected = mapPoints(x, [](float xi) { return gbellAt(0.7f, 2.3f, 0.4f, xi); });
    EXPECT_TRUE(sameBits(expected, evaluate("gbellmf", {0.7f, 2.3f, 0.4f}, x).value.y));
    EXPECT_TRUE(sameBits(expected, evaluate("gbellmf", {-0.7f, 2.3f, 0.4f}, x).value.y));
}

}  // namespace
