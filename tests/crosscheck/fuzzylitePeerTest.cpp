// The fuzzylite engines the translator builds from the cross-check systems, on their own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "crosscheck/acceptedRange.h"
#include "crosscheck/crosscheckSystems.h"

namespace {

using crosscheck::describe;
using crosscheck::kUnit;
using crosscheck::Prepared;
using crosscheck::variants;

double weight(const Prepared& p, size_t rule) { return p.system.rules[rule].weight; }
using korvan::frontend::VariableSpec;

// The alignment the bounds rest on: fuzzylite's defuzzification points are ours (to single-precision
// rounding), and over them its centroid is the plain weighted mean, its bisector and maxima where the
// exact bounds (no error on either side) put them.
TEST(FuzzylitePeer, TheEngineDefuzzifiesAtOurSamplePoints) {
    for (size_t v = 0; v < variants().size(); ++v) {
        SCOPED_TRACE(describe(variants()[v]));
        const Prepared p = crosscheck::prepare(variantFile(variants()[v], v));
        for (size_t o = 0; o < p.system.outputs.size(); ++o) {
            const VariableSpec& output = p.system.outputs[o];
            const double magnitude =
                std::max(std::abs(static_cast<double>(output.low)), std::abs(static_cast<double>(output.high)));
            EXPECT_LE(p.shifts[o], 4.0 * kUnit * magnitude);
        }
        int defuzzified = 0;
        for (const std::vector<float>& inputs : crosscheck::inputGrid(p.system)) {
            SCOPED_TRACE(describe(inputs));
            const fuzzylite_peer::PeerCase peerCase = fuzzylite_peer::evaluatePeer(p.peer, inputs);
            for (size_t o = 0; o < p.system.outputs.size(); ++o) {
                crosscheck::Evidence exact;
                exact.points = p.points[o];
                exact.values = fuzzylite_peer::aggregatedAt(p.peer, o, p.points[o]);
                double weights = 0.0;
                double moments = 0.0;
                for (size_t s = 0; s < exact.points.size(); ++s) {
                    weights += exact.values[s];
                    moments += exact.points[s] * exact.values[s];
                }
                if (weights == 0.0) continue;
                ++defuzzified;
                const double range = exact.points.back() - exact.points.front();
                if (p.system.defuzzification == "centroid")
                    EXPECT_NEAR(peerCase.outputs[o], moments / weights, 1e-9 * range);
                else
                    EXPECT_TRUE(crosscheck::acceptedRange(p.system.defuzzification, exact, peerCase.outputs[o])
                                    ->contains(peerCase.outputs[o]))
                        << peerCase.outputs[o];
            }
        }
        EXPECT_GT(defuzzified, 0);
    }
}

// A rule fires at its weight times its antecedent; one that names no input, at its weight; "not" takes
// the complement of the input's membership.
TEST(FuzzylitePeer, RulesFireAsWritten) {
    const Prepared p = crosscheck::prepare(std::string(CROSSCHECK_SYSTEMS_DIR) + "/tipper.json");
    const std::vector<float> inputs{2.5f, 2.0f};
    const fuzzylite_peer::PeerCase peerCase = fuzzylite_peer::evaluatePeer(p.peer, inputs);
    const auto mu = [&](size_t input, size_t k) {
        return fuzzylite_peer::peerTerm(p.system.inputs[input].mfs[k], "t")->membership(inputs[input]);
    };
    ASSERT_EQ(peerCase.strengths.size(), 6u);
    EXPECT_DOUBLE_EQ(peerCase.strengths[0], std::max(mu(0, 0), mu(1, 0)));
    EXPECT_DOUBLE_EQ(peerCase.strengths[1], mu(0, 1));
    EXPECT_DOUBLE_EQ(peerCase.strengths[3], weight(p, 3) * std::min(mu(0, 1), 1.0 - mu(1, 0)));
    EXPECT_DOUBLE_EQ(peerCase.strengths[4], weight(p, 4) * std::min(1.0 - mu(0, 2), mu(1, 0)));
    EXPECT_DOUBLE_EQ(peerCase.strengths[5], weight(p, 5));
    EXPECT_DOUBLE_EQ(weight(p, 5), 0.05f);
}

}  // namespace
