/*
 * Generates whole test systems from a seed, with parameters, consequents and firing strengths
 * taken from one pseudo-random sequence. The order of draws is therefore part of the result:
 * adding, removing or moving one changes the values that follow. Each membership function gets a
 * seed of its own, which separates the draws inside a shape from the main sequence.
 */
#include "support/benchSystems.h"

#include <algorithm>
#include <random>

#include "membership/shapeCatalogue.h"

namespace testing_support {

namespace {

// Uniform floats from the engine's own bits: the same sequence with every standard library.
struct Draw {
    std::mt19937 engine;
    explicit Draw(uint32_t seed) : engine(seed) {}
    // The upper 24 of 32 bits fit a float exactly, so the largest result is 1 - 2^-24. Converting
    // all 32 bits could round up to 1.
    float unit() { return static_cast<float>(engine() >> 8) * 0x1p-24f; }
    float between(float low, float high) { return low + (high - low) * unit(); }
    // The remainder lies in 0 to n - 1, so the result is 1 to n; n must be positive.
    int32_t upTo(int32_t n) { return 1 + static_cast<int32_t>(engine() % static_cast<uint32_t>(n)); }
};

std::vector<float> ascending(Draw& draw, int32_t n, float low, float high) {
    std::vector<float> values;
    for (int32_t i = 0; i < n; ++i) values.push_back(draw.between(low, high));
    std::sort(values.begin(), values.end());
    return values;
}

}  // namespace

std::vector<float> shapeParameters(const std::string& name, uint32_t seed) {
    Draw draw(seed);
    if (name == "trimf") return ascending(draw, 3, 0.0f, 10.0f);
    if (name == "trapmf" || name == "pimf") return ascending(draw, 4, 0.0f, 10.0f);
    if (name == "smf" || name == "zmf" || name == "linsmf" || name == "linzmf") return ascending(draw, 2, 1.0f, 9.0f);
    // Elements of a braced list are evaluated from left to right, which fixes the order of the
    // draws; function arguments would not guarantee that.
    if (name == "gaussmf") return {draw.between(0.5f, 3.0f), draw.between(0.0f, 10.0f)};
    if (name == "gbellmf") return {draw.between(0.5f, 3.0f), draw.between(1.0f, 4.0f), draw.between(0.0f, 10.0f)};
    if (name == "sigmf") return {draw.between(-4.0f, 4.0f), draw.between(1.0f, 9.0f)};
    if (name == "gauss2mf") {
        const std::vector<float> centres = ascending(draw, 2, 1.0f, 9.0f);
        return {draw.between(0.5f, 2.0f), centres[0], draw.between(0.5f, 2.0f), centres[1]};
    }
    // dsigmf and psigmf: a rising sigmoid, then one that falls (psigmf) or rises later (dsigmf).
    const std::vector<float> centres = ascending(draw, 2, 1.0f, 9.0f);
    // Drawn in a statement of its own, so the second slope comes out of the sequence before the
    // first one.
    const float second = name == "psigmf" ? -draw.between(1.0f, 4.0f) : draw.between(1.0f, 4.0f);
    return {draw.between(1.0f, 4.0f), centres[0], second, centres[1]};
}

std::vector<float> samplePoints(int32_t n) {
    // A single point is placed at 0, which avoids dividing zero by zero; 101 points are 0.1 apart.
    std::vector<float> points;
    for (int32_t s = 0; s < n; ++s)
        points.push_back(n > 1 ? 10.0f * static_cast<float>(s) / static_cast<float>(n - 1) : 0.0f);
    return points;
}

FisSpec benchSystem(const SystemSize& size, const std::string& impMethod, uint32_t seed) {
    Draw draw(seed);
    FisSpec spec;
    spec.impMethod = impMethod;
    spec.inputMFs = {{{"trimf", {0.0f, 5.0f, 10.0f}}}};
    for (int32_t o = 0; o < size.outputs; ++o) {
        std::vector<MFSpec> functions;
        for (int32_t k = 0; k < size.functions; ++k) {
            // The position keeps counting across outputs: with 5 functions per output, function 2
            // of output 1 takes entry 7. It wraps when the catalogue runs out.
            const size_t entry = static_cast<size_t>(o * size.functions + k) % kShapeCatalogue.size();
            const std::string shape(kShapeCatalogue[entry].name);
            // Only one draw is spent here however many parameters the shape needs, so later values
            // do not depend on the shape.
            functions.push_back({shape, shapeParameters(shape, static_cast<uint32_t>(draw.engine()))});
        }
        spec.outputMFs.push_back(functions);
        spec.samplePoints.push_back(samplePoints(size.samples));
    }
    spec.numRules = size.rules;
    // The one input has a single function, so every rule refers to number 1.
    spec.antecedent.assign(static_cast<size_t>(size.rules), 1.0f);
    for (int32_t i = 0; i < size.rules * size.outputs; ++i)
        spec.consequent.push_back(static_cast<float>(draw.upTo(size.functions)));
    for (int32_t r = 0; r < size.rules; ++r) spec.firingStrengths.push_back(draw.unit());
    return spec;
}

}  // namespace testing_support
