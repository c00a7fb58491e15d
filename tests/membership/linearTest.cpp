// linsmf and linzmf: one ramp between a and b, the reciprocal of the width times the distance.
#include "membership/membershipSupport.h"

namespace {

using namespace membership_test;
using testing_support::sameBits;

constexpr float kNineTenths = 0x1.cccccep-1f;  // (1 / 10) * 9

class Linear : public testing_support::HeapBalanced {};

TEST_F(Linear, LinsmfRamp) {
    const ShapeCase cases[] = {
        {{0, 1}, {-1, 0, 0.5f, 1, 2, kNaN, -kInf, kInf}, {0, 0, 0.5f, 1, 1, 0, 0, 1}},
        {{0, 10}, {9}, {kNineTenths}},
        // a = b is a step at b.
        {{2, 2}, {1, 2, 3}, {0, 1, 1}},
        // An infinite end: 0 times an infinite distance is NaN on the ramp.
        {{-kInf, 0}, {-1, 0}, {kNaN, 1}},
        // A NaN end passes validation and fails every comparison with it.
        {{kNaN, 1}, {0.5f, 1}, {0, 1}},
        {{0, 1}, {}, {}},
    };
    expectCases("linsmf", cases);
}

TEST_F(Linear, LinzmfRamp) {
    const ShapeCase cases[] = {
        {{0, 1}, {-1, 0, 0.5f, 1, 2, kNaN, -kInf, kInf}, {1, 1, 0.5f, 0, 0, 0, 1, 0}},
        {{0, 10}, {1}, {kNineTenths}},
        {{2, 2}, {1, 2, 3}, {1, 0, 0}},
        {{0, 1}, {}, {}},
    };
    expectCases("linzmf", cases);
}

TEST_F(Linear, SweepMatchesTheReciprocalTimesDistance) {
    const std::vector<float> x = pointsFrom(-0.2f, 0.0113f, 200);
    const float a = 0.1f, b = 1.3f;
    auto ramp = [&](float distance) {
        volatile float r = 1.0f / (b - a);
        return r * distance;
    };
    Outcome s = evaluate("linsmf", {a, b}, x);
    EXPECT_TRUE(
        sameBits(mapPoints(x, [&](float xi) { return xi >= b ? 1.0f : (xi >= a ? ramp(xi - a) : 0.0f); }), s.value.y));
    Outcome z = evaluate("linzmf", {a, b}, x);
    EXPECT_TRUE(
        sameBits(mapPoints(x, [&](float xi) { return a > xi ? 1.0f : (b > xi ? ramp(b - xi) : 0.0f); }), z.value.y));
}

}  // namespace
