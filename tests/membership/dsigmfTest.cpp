// dsigmf: |first sigmoid - second sigmoid|, each formed as sigmf forms it.
#include <cmath>

#include "membership/membershipSupport.h"

namespace {

using namespace membership_test;
using testing_support::sameBits;

float dsigmfAt(float a1, float c1, float a2, float c2, float x) {
    volatile float difference = sigmoidAt(a1, c1, x) - sigmoidAt(a2, c2, x);
    return fabsf(difference);
}

class Dsigmf : public testing_support::HeapBalanced {};

TEST_F(Dsigmf, SpecialPoints) {
    const ShapeCase cases[] = {
        // Two equal sigmoids cancel everywhere, infinite points included.
        {{2, 0, 2, 0}, {-3, 0, 1.5f, 1e30f, -kInf, kInf}, {0, 0, 0, 0, 0, 0}},
        // A zero first slope: 0.5 at finite points, NaN at infinite ones.
        {{0, 0, 1, 0}, {0, 2, kInf}, {0, dsigmfAt(0, 0, 1, 0, 2), kNaN}},
        // exp overflows in the first sigmoid (0) and underflows in the second (1).
        {{1, 0, -1, 0}, {-200}, {1}},
        {{1, 0, -1, 0}, {kNaN}, {kNaN}},
        {{1, 0, -1, 0}, {}, {}},
    };
    expectCases("dsigmf", cases);
}

TEST_F(Dsigmf, SweepFollowsTheStatedOrder) {
    const std::vector<float> x = pointsFrom(-6.0f, 0.0417f, 300);
    Outcome out = evaluate("dsigmf", {1.3f, -2.2f, 2.9f, 2.5f}, x);
    EXPECT_TRUE(sameBits(mapPoints(x, [](float xi) { return dsigmfAt(1.3f, -2.2f, 2.9f, 2.5f, xi); }), out.value.y));
}

}  // namespace
