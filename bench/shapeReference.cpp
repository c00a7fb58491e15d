/*
 * Computes the built-in membership shapes with plain scalar loops, found by name through
 * referenceShape. Each loop reads n points from x and the shape's parameters from p and writes n
 * grades to y; the curve helpers are shared between loops. The results are compared bit for bit
 * with the module's, so the order and form of the float operations matter: an algebraically equal
 * rewrite can change the last bit and fail that check.
 */
#include "shapeReference.h"

#include <array>
#include <cmath>
#include <stdexcept>

#include "membership/shapeCatalogue.h"

namespace bench {

namespace {

// Gives 0.5 at x = c; a positive a rises with x and a negative one falls.
float sigmoid(float x, float a, float c) { return 1.0f / (1.0f + std::exp((x - c) * -a)); }

// For sigma 2, c 5 and x 7, den is 8 and the result is exp(-4 / 8), about 0.607.
float gaussian(float x, float sigma, float c) {
    float den = sigma * sigma;
    den = den + den;
    const float t = x - c;
    return std::exp(-(t * t) / den);
}

// For a = 0 and b = 10, x = 2 gives l = 0.2 and 0.08, while x = 8 gives u = 0.2 and 0.92. Both
// halves meet at 0.5 in the middle.
float sCurve(float x, float a, float b) {
    const float mid = (b + a) * 0.5f;
    // Without a rising interval the curve becomes a step at the midpoint. Testing this first also
    // keeps a == b away from the division below.
    if (a >= b) return x >= mid ? 1.0f : 0.0f;
    const float r = 1.0f / (b - a);
    if (x >= b) return 1.0f;
    if (x > mid) {
        const float u = r * (b - x);
        return 1.0f - (u + u) * u;
    }
    if (x > a) {
        const float l = r * (x - a);
        return (l + l) * l;
    }
    return 0.0f;
}

float zCurve(float x, float a, float b) {
    const float mid = (b + a) * 0.5f;
    if (a >= b) return x <= mid ? 1.0f : 0.0f;
    // Negative here, since a < b, but it enters both products twice and the sign cancels: for 0
    // and 10, x = 2 gives l = -0.2 and 1 - 0.08 = 0.92.
    const float r = 1.0f / (a - b);
    if (x >= b) return 0.0f;
    if (x > mid) {
        const float u = r * (b - x);
        return (u + u) * u;
    }
    if (x > a) {
        const float l = r * (x - a);
        return 1.0f - (l + l) * l;
    }
    // Only a NaN point reaches the 0, as it fails every comparison.
    return x <= a ? 1.0f : 0.0f;
}

void trimf(const float* x, const float* p, float* y, int32_t n) {
    const float a = p[0], b = p[1], c = p[2];
    // With a == b this is infinite, but the a != b test below keeps it from being used; falling is
    // guarded the same way.
    const float rising = 1.0f / (b - a);
    const float falling = 1.0f / (c - b);
    for (int32_t i = 0; i < n; ++i) {
        const float xi = x[i];
        float v = 0.0f;
        if (a != b && xi > a && b > xi) v = rising * (xi - a);
        if (b != c && xi > b && c > xi) v = falling * (c - xi);
        // Both slopes exclude the peak, so it is set here, also when a side has no width. For 0,
        // 5, 10 the points 2, 5 and 8 give 0.4, 1 and 0.4.
        if (xi == b) v = 1.0f;
        y[i] = v;
    }
}

void trapmf(const float* x, const float* p, float* y, int32_t n) {
    const float a = p[0], b = p[1], c = p[2], d = p[3];
    const float rising = 1.0f / (b - a);
    const float falling = 1.0f / (d - c);
    for (int32_t i = 0; i < n; ++i) {
        const float xi = x[i];
        float l = xi >= b ? 1.0f : 0.0f;
        if (a > xi) l = 0.0f;
        if (xi >= a && b > xi && a != b) l = rising * (xi - a);
        float r = c >= xi ? 1.0f : 0.0f;
        if (xi > d) r = 0.0f;
        if (xi > c && d >= xi && c != d) r = falling * (d - xi);
        // Takes the smaller of the two sides, and the other side if one is NaN. For 0, 2, 6, 10, x
        // = 1 gives l = 0.5 and r = 1, hence 0.5.
        y[i] = (r < l || std::isnan(l)) ? r : l;
    }
}

void gaussmf(const float* x, const float* p, float* y, int32_t n) {
    for (int32_t i = 0; i < n; ++i) y[i] = gaussian(x[i], p[0], p[1]);
}

void gbellmf(const float* x, const float* p, float* y, int32_t n) {
    const float a = p[0], b = p[1], c = p[2];
    const float reciprocal = 1.0f / a;
    for (int32_t i = 0; i < n; ++i) {
        const float s = (x[i] - c) * reciprocal;
        const float t = s * s;
        // t is a square, so this means x is at the centre, where the power depends on the sign of
        // b. Elsewhere, a = 2, b = 3, c = 6 and x = 10 give t = 4 and 1 / 65.
        if (t <= 0.0f && b == 0.0f)
            y[i] = 0.5f;
        else if (t <= 0.0f && b < 0.0f)
            y[i] = 0.0f;
        else
            y[i] = 1.0f / (std::pow(t, b) + 1.0f);
    }
}

void sigmf(const float* x, const float* p, float* y, int32_t n) {
    for (int32_t i = 0; i < n; ++i) y[i] = sigmoid(x[i], p[0], p[1]);
}

void smf(const float* x, const float* p, float* y, int32_t n) {
    for (int32_t i = 0; i < n; ++i) y[i] = sCurve(x[i], p[0], p[1]);
}

void zmf(const float* x, const float* p, float* y, int32_t n) {
    for (int32_t i = 0; i < n; ++i) y[i] = zCurve(x[i], p[0], p[1]);
}

void linsmf(const float* x, const float* p, float* y, int32_t n) {
    const float a = p[0], b = p[1];
    const float r = 1.0f / (b - a);
    // Testing b first means the infinite r of a == b is never used; the shape is then a step at b.
    for (int32_t i = 0; i < n; ++i) y[i] = x[i] >= b ? 1.0f : (x[i] >= a ? r * (x[i] - a) : 0.0f);
}

void linzmf(const float* x, const float* p, float* y, int32_t n) {
    const float a = p[0], b = p[1];
    const float r = 1.0f / (b - a);
    // For 0 and 10, x = 2.5 gives 0.75. With a == b one of the two tests always decides before r
    // matters, which leaves a step from 1 to 0.
    for (int32_t i = 0; i < n; ++i) y[i] = a > x[i] ? 1.0f : (b > x[i] ? r * (b - x[i]) : 0.0f);
}

void gauss2mf(const float* x, const float* p, float* y, int32_t n) {
    for (int32_t i = 0; i < n; ++i) {
        const float left = x[i] <= p[1] ? 1.0f : 0.0f;
        const float right = x[i] >= p[3] ? 1.0f : 0.0f;
        // left acts as a switch: up to the first centre l is the Gaussian, beyond it 1. With the
        // centres in order, the stretch between them is therefore exactly 1.
        const float l = (1.0f - left) + gaussian(x[i], p[0], p[1]) * left;
        const float r = (1.0f - right) + gaussian(x[i], p[2], p[3]) * right;
        y[i] = l * r;
    }
}

void dsigmf(const float* x, const float* p, float* y, int32_t n) {
    for (int32_t i = 0; i < n; ++i) y[i] = std::fabs(sigmoid(x[i], p[0], p[1]) - sigmoid(x[i], p[2], p[3]));
}

void psigmf(const float* x, const float* p, float* y, int32_t n) {
    for (int32_t i = 0; i < n; ++i) y[i] = sigmoid(x[i], p[0], p[1]) * sigmoid(x[i], p[2], p[3]);
}

void pimf(const float* x, const float* p, float* y, int32_t n) {
    // For 0, 4, 6, 10, x = 2 gives 0.5 from the rising curve times 1 from the falling one.
    for (int32_t i = 0; i < n; ++i) y[i] = sCurve(x[i], p[0], p[1]) * zCurve(x[i], p[2], p[3]);
}

// In the shape catalogue's order. A loop in the wrong place gives other bits than the module's shape,
// which the shape benchmarks check before they time anything.
constexpr std::array<ReferenceShape, kShapeCatalogue.size()> kReferences = {
    trimf, trapmf, gaussmf, gbellmf, sigmf, smf, zmf, linsmf, linzmf, gauss2mf, dsigmf, psigmf, pimf};

}  // namespace

ReferenceShape referenceShape(const std::string& name) {
    const ShapeInfo* shape = findShape(name);
    if (shape == nullptr) throw std::invalid_argument("no built-in shape " + name);
    // findShape's result points into kShapeCatalogue, so the distance from its start is the index
    // of the matching loop.
    return kReferences[static_cast<size_t>(shape - kShapeCatalogue.data())];
}

}  // namespace bench
