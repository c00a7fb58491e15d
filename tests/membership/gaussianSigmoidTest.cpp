// gaussmf, sigmf and psigmf: exponent into the row, exponential in place, finish in place.
#include "membership/membershipSupport.h"

namespace {

using namespace membership_test;
using testing_support::sameBits;

class GaussianSigmoid : public testing_support::HeapBalanced {};

TEST_F(GaussianSigmoid, GaussmfSpecialPoints) {
    const ShapeCase cases[] = {
        // Exactly 1 at the centre (the exponent is -0), underflow to 0 far from it, NaN for a NaN point.
        {{1, 0}, {0, 100, -100, kNaN, kInf}, {1, 0, 0, kNaN, 0}},
        {{2, 3}, {3}, {1}},
        // An infinite width gives 1 at every finite point, and -Inf / Inf = NaN at an infinite one.
        {{kInf, 0}, {-1e15f, 0, 5, kInf}, {1, 1, 1, kNaN}},
        {{kNaN, 0}, {-1, 0, 1}, {kNaN, kNaN, kNaN}},
        {{1, 0}, {}, {}},
    };
    expectCases("gaussmf", cases);
}

TEST_F(GaussianSigmoid, SigmfSpecialPoints) {
    const ShapeCase cases[] = {
        // 0.5 at the centre; exp overflow gives exactly 0, underflow exactly 1.
        {{2, 1}, {1, -200, 200, -kInf, kInf, kNaN}, {0.5f, 0, 1, 0, 1, kNaN}},
        // A zero slope: 0.5 at finite points, (x - c) * -0 is NaN at infinite ones.
        {{0, 5}, {-1e30f, 0, 5, kInf}, {0.5f, 0.5f, 0.5f, kNaN}},
        {{1, 0}, {}, {}},
    };
    expectCases("sigmf", cases);
}

TEST_F(GaussianSigmoid, PsigmfSpecialPoints) {
    const ShapeCase cases[] = {
        {{1, 0, -1, 5}, {0, kNaN}, {0.5f * sigmoidAt(-1, 5, 0), kNaN}},
        {{1, 0, -1, 5}, {}, {}},
    };
    expectCases("psigmf", cases);
}

TEST_F(GaussianSigmoid, SweepsFollowTheStatedOrder) {
    const std::vector<float> x = pointsFrom(-4.0f, 0.0371f, 250);
    Outcome gauss = evaluate("gaussmf", {0.7f, 0.3f}, x);
    EXPECT_TRUE(sameBits(mapPoints(x, [](float xi) { return gaussAt(0.7f, 0.3f, xi); }), gauss.value.y));
    Outcome sig = evaluate("sigmf", {-3.1f, 0.4f}, x);
    EXPECT_TRUE(sameBits(mapPoints(x, [](float xi) { return sigmoidAt(-3.1f, 0.4f, xi); }), sig.value.y));
    Outcome product = evaluate("psigmf", {2.3f, -1.1f, -1.7f, 1.9f}, x);
    EXPECT_TRUE(sameBits(mapPoints(x, [](float xi) { return sigmoidAt(2.3f, -1.1f, xi) * sigmoidAt(-1.7f, 1.9f, xi); }),
                         product.value.y));
}

}  // namespace
