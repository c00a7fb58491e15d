// gauss2mf: two Gaussian flanks switched to 1 outside their sides by masks, multiplied.
#include "membership/membershipSupport.h"

namespace {

using namespace membership_test;
using testing_support::sameBits;

// The masked flank m * g + (1 - m), the switch made by arithmetic.
float flank(bool onSide, float g) {
    const float m = onSide ? 1.0f : 0.0f;
    volatile float masked = g * m;
    return (1.0f - m) + masked;
}

float gauss2mfAt(float s1, float c1, float s2, float c2, float x) {
    return flank(x <= c1, gaussAt(s1, c1, x)) * flank(x >= c2, gaussAt(s2, c2, x));
}

class Gauss2mf : public testing_support::HeapBalanced {};

TEST_F(Gauss2mf, SpecialPoints) {
    const ShapeCase cases[] = {
        // Plateau between the centres, 1 at each centre, one flank outside.
        {{1, 0, 1, 5}, {2, 0, 5, -1, 6, kNaN, -kInf, kInf}, {1, 1, 1, gaussAt(1, 0, -1), gaussAt(1, 5, 6), kNaN, 0, 0}},
        // Centres reversed: both masks hold between them and both Gaussians count.
        {{1, 5, 1, 0}, {2}, {gaussAt(1, 5, 2) * gaussAt(1, 0, 2)}},
        // sigma1 * sigma1 rounds to 0: -0 / 0 is NaN at c1, -Inf below it, and the flank is 1 above it.
        {{1e-30f, 0, 1, 5}, {0, -1, 1}, {kNaN, 0, 1}},
        // A NaN width makes its flank NaN on both sides of its centre.
        {{kNaN, 0, 1, 5}, {-1, 2, 6}, {kNaN, kNaN, kNaN}},
        {{1, 0, 1, 5}, {}, {}},
    };
    expectCases("gauss2mf", cases);
}

TEST_F(Gauss2mf, SweepFollowsTheStatedOrder) {
    const std::vector<float> x = pointsFrom(-5.0f, 0.0333f, 300);
    Outcome out = evaluate("gauss2mf", {0.9f, -1.3f, 1.7f, 2.1f}, x);
    EXPECT_TRUE(sameBits(mapPoints(x, [](float xi) { return gauss2mfAt(0.9f, -1.3f, 1.7f, 2.1f, xi); }), out.value.y));
}

}  // namespace
