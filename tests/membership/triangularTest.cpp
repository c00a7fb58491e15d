// trimf and trapmf: edges as the reciprocal of the width times the distance, NaN points 0.
#include "membership/membershipSupport.h"

namespace {

using namespace membership_test;
using testing_support::sameBits;

// (1 / 10) * 9: one unit in the last place above 0.9f, which 9 / 10 would give.
constexpr float kNineTenths = 0x1.cccccep-1f;
// (1 / 3) * 2.
constexpr float kTwoThirds = 0x1.555556p-1f;

float edge(float width, float distance) {
    volatile float t = width;
    volatile float r = 1.0f / t;
    volatile float u = distance;
    return r * u;
}

float trimfAt(float a, float b, float c, float x) {
    float y = 0.0f;
    if (a != b && x > a && b > x) y = edge(b - a, x - a);
    if (b != c && x > b && c > x) y = edge(c - b, c - x);
    if (x == b) y = 1.0f;
    return y;
}

float trapmfAt(float a, float b, float c, float d, float x) {
    float l = 0.0f;
    if (x >= b) l = 1.0f;
    if (a > x) l = 0.0f;
    if (x >= a && b > x && a != b) l = edge(b - a, x - a);
    float r = 0.0f;
    if (c >= x) r = 1.0f;
    if (x > d) r = 0.0f;
    if (x > c && d >= x && c != d) r = edge(d - c, d - x);
    return scalarMin(l, r);
}

class Triangular : public testing_support::HeapBalanced {};

TEST_F(Triangular, TrimfAtVerticesFeetAndSpecialPoints) {
    const ShapeCase cases[] = {
        {{0, 1, 2}, {-1, 0, 0.5f, 1, 1.5f, 2, 3, kNaN, -kInf, kInf}, {0, 0, 0.5f, 1, 0.5f, 0, 0, 0, 0, 0}},
        {{0, 10, 20}, {9, 11}, {kNineTenths, kNineTenths}},
        // a = b: no rising edge; b = c: no falling edge; all equal: only the vertex.
        {{1, 1, 3}, {0, 1, 2, 3}, {0, 1, 0.5f, 0}},
        {{0, 2, 2}, {0, 1, 2, 3}, {0, 0.5f, 1, 0}},
        {{1, 1, 1}, {0.5f, 1, 1.5f}, {0, 1, 0}},
        // Infinite feet: the reciprocal of an infinite width is 0, and 0 times an infinite distance is NaN.
        {{-kInf, 0, kInf}, {-1, 0, 1}, {kNaN, 1, kNaN}},
        // A NaN foot fails every comparison with it; the other edge still works.
        {{kNaN, 0, 1}, {-1, 0, 0.5f}, {0, 1, 0.5f}},
        {{0, 1, 2}, {}, {}},
    };
    expectCases("trimf", cases);
}

TEST_F(Triangular, TrapmfAtShouldersFeetAndSpecialPoints) {
    const ShapeCase cases[] = {
        {{0, 1, 2, 3},
         {-1, 0, 0.5f, 1, 1.5f, 2, 2.5f, 3, 4, kNaN, -kInf, kInf},
         {0, 0, 0.5f, 1, 1, 1, 0.5f, 0, 0, 0, 0, 0}},
        {{0, 10, 20, 30}, {9, 21}, {kNineTenths, kNineTenths}},
        // Vertical edges.
        {{1, 1, 2, 3}, {0.5f, 1, 2}, {0, 1, 1}},
        {{0, 1, 2, 2}, {1, 2, 2.5f}, {1, 1, 0}},
        // Shoulders out of order are accepted: the top is cut at the crossing of the edges.
        {{0, 3, 1, 4}, {2}, {kTwoThirds}},
        // An infinite foot makes the left edge NaN; the minimum then takes the right edge.
        {{-kInf, 0, 1, 2}, {-1}, {1}},
        {{0, 1, 2, 3}, {}, {}},
    };
    expectCases("trapmf", cases);
}

TEST_F(Triangular, SweepsMatchTheReciprocalTimesDistance) {
    const std::vector<float> x = pointsFrom(-0.5f, 0.0137f, 300);
    const float a = 0.3f, b = 1.7f, c = 2.9f, d = 3.3f;
    // The sweep must contain points where the division would differ, or it shows nothing.
    bool divisionDiffers = false;
    for (const float xi : x)
        if (xi > a && b > xi && edge(b - a, xi - a) != (xi - a) / (b - a)) divisionDiffers = true;
    ASSERT_TRUE(divisionDiffers);

    Outcome tri = evaluate("trimf", {a, b, c}, x);
    EXPECT_TRUE(sameBits(mapPoints(x, [&](float xi) { return trimfAt(a, b, c, xi); }), tri.value.y));
    Outcome trap = evaluate("trapmf", {a, b, c, d}, x);
    EXPECT_TRUE(sameBits(mapPoints(x, [&](float xi) { return trapmfAt(a, b, c, d, xi); }), trap.value.y));
}

}  // namespace
