// smf, zmf and pimf: quadratic spline pieces, midpoint (b + a) * 0.5, 2t^2 as (t + t) * t.
#include "membership/membershipSupport.h"

namespace {

using namespace membership_test;
using testing_support::sameBits;

// Recomputes the smf value in the order of operations the module must share, because the sweep
// compares bits. The volatile locals make each step round to a stored float, so the compiler
// cannot fuse or fold them. For a = 2 and b = 6, mid is 4 and r is 0.25: x = 3 gives t = 0.25 and
// y = 0.5 * 0.25 = 0.125, and x = 5 gives 1 - 0.125 = 0.875.
float sCurveAt(float a, float b, float x) {
    const float mid = (b + a) * 0.5f;
    if (a >= b) return x >= mid ? 1.0f : 0.0f;
    volatile float r = 1.0f / (b - a);
    float y = 0.0f;
    if (x > a && x <= mid) {
        volatile float t = r * (x - a);
        y = (t + t) * t;
    }
    if (x > mid && x <= b) {
        volatile float t = r * (b - x);
        y = 1.0f - (t + t) * t;
    }
    if (x >= b) y = 1.0f;
    return y;
}

float zCurveAt(float a, float b, float x) {
    const float mid = (b + a) * 0.5f;
    if (a >= b) return x <= mid ? 1.0f : 0.0f;
    // Negative here, unlike in sCurveAt, but the sign cancels in (t + t) * t: for 2 and 6, r is
    // -0.25, and x = 3 gives t = -0.25 and 1 - 0.125 = 0.875.
    volatile float r = 1.0f / (a - b);
    float y = 0.0f;
    if (x <= a) y = 1.0f;
    if (x > a && x <= mid) {
        volatile float t = r * (x - a);
        y = 1.0f - (t + t) * t;
    }
    if (x > mid && x <= b) {
        volatile float t = r * (b - x);
        y = (t + t) * t;
    }
    if (x >= b) y = 0.0f;
    return y;
}

class Spline : public testing_support::HeapBalanced {};

TEST_F(Spline, SmfSpecialPoints) {
    const ShapeCase cases[] = {
        {{2, 6}, {2, 3, 4, 5, 6, 7, kNaN, -kInf, kInf}, {0, 0.125f, 0.5f, 0.875f, 1, 1, 0, 0, 1}},
        // Reversed and equal ends: a step at the midpoint; a NaN point is 0 there too.
        {{6, 2}, {3.9f, 4, kNaN}, {0, 1, 0}},
        {{3, 3}, {2.9f, 3}, {0, 1}},
        // A NaN end: only x >= b still holds.
        {{kNaN, 5}, {4, 5, 6}, {0, 1, 1}},
        {{2, 6}, {}, {}},
    };
    expectCases("smf", cases);
}

TEST_F(Spline, ZmfSpecialPoints) {
    const ShapeCase cases[] = {
        {{2, 6}, {1, 2, 3, 4, 5, 6, 7, kNaN, -kInf, kInf}, {1, 1, 0.875f, 0.5f, 0.125f, 0, 0, 0, 1, 0}},
        {{6, 2}, {4, 4.1f, kNaN}, {1, 0, 0}},
        {{3, 3}, {3, 3.1f}, {1, 0}},
        {{2, kNaN}, {1, 2, 3}, {1, 1, 0}},
        {{2, 6}, {}, {}},
    };
    expectCases("zmf", cases);
}

TEST_F(Spline, PimfSpecialPoints) {
    const ShapeCase cases[] = {
        {{1, 4, 5, 10}, {0, 1, 4, 4.5f, 5, 10, 11, kNaN}, {0, 0, 1, 1, 1, 0, 0, 0}},
        // Overlapping sides: the middle is the product of the S and Z values, below 1.
        {{1, 6, 4, 10}, {5}, {sCurveAt(1, 6, 5) * zCurveAt(4, 10, 5)}},
        {{1, 4, 5, 10}, {}, {}},
    };
    expectCases("pimf", cases);
    // At 5 the S value is 1 - 2 * 0.2^2 = 0.92 and the Z value about 0.944, a product near 0.869;
    // a plateau at 1 would not exercise the multiplication.
    EXPECT_LT(sCurveAt(1, 6, 5) * zCurveAt(4, 10, 5), 1.0f);
}

TEST_F(Spline, SweepsFollowTheStatedOrder) {
    // The points run from -1 to about 5.37, past the last foot at 5.3, so each curve is met on its
    // flat parts and on both quadratic pieces.
    const std::vector<float> x = pointsFrom(-1.0f, 0.0213f, 300);
    EXPECT_TRUE(sameBits(mapPoints(x, [](float xi) { return sCurveAt(0.3f, 2.9f, xi); }),
                         evaluate("smf", {0.3f, 2.9f}, x).value.y));
    EXPECT_TRUE(sameBits(mapPoints(x, [](float xi) { return zCurveAt(0.3f, 2.9f, xi); }),
                         evaluate("zmf", {0.3f, 2.9f}, x).value.y));
    EXPECT_TRUE(sameBits(mapPoints(x, [](float xi) { return sCurveAt(0.1f, 1.9f, xi) * zCurveAt(3.1f, 5.3f, xi); }),
                         evaluate("pimf", {0.1f, 1.9f, 3.1f, 5.3f}, x).value.y));
}

}  // namespace
