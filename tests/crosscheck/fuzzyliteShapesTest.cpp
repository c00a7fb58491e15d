// Each of our shapes against fuzzylite's counterpart under the translator's parameter mapping: the same
// curve at every point, within the shape tolerance. The cases cover every shape (falling and rising
// forms, shoulders at the range's end) and every membership function of the cross-check systems.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include <korvan/frontend/systemFile.h>
#include "crosscheck/shapeTolerance.h"
#include "membership/membershipSupport.h"
#include "membership/shapeCatalogue.h"
#include "support/fuzzylitePeer.h"

namespace {

using korvan::frontend::MembershipFunctionSpec;

struct ShapeCase {
    MembershipFunctionSpec mf;
    float low;  // the points span [low, high]
    float high;
};

const ShapeCase kCases[] = {
    {{"", "trimf", {0, 10, 20}}, -5, 25},
    {{"", "trimf", {-3, -2.5, 4}}, -5, 5},
    {{"", "trapmf", {1, 3, 6, 9}}, 0, 10},
    {{"", "trapmf", {0, 0, 1, 3}}, 0, 10},
    {{"", "trapmf", {7, 9, 10, 10}}, 0, 10},
    {{"", "gaussmf", {1.5, 5}}, 0, 10},
    {{"", "gaussmf", {0.2, -1}}, -3, 1},
    {{"", "gbellmf", {2, 3, 5}}, 0, 10},
    {{"", "gbellmf", {0.5, 1.5, -2}}, -5, 1},
    {{"", "sigmf", {2, 7}}, 0, 10},
    {{"", "sigmf", {-0.8, 3}}, -10, 15},
    {{"", "smf", {1, 4}}, 0, 5},
    {{"", "zmf", {1, 4}}, 0, 5},
    {{"", "linsmf", {70, 95}}, 60, 100},
    {{"", "linzmf", {-4, -1}}, -5, 0},
    {{"", "gauss2mf", {1, -1, 1.5, 0.5}}, -5, 5},
    {{"", "gauss2mf", {0.5, 2, 2, 1}}, -2, 6},
    {{"", "dsigmf", {3, 2, 3, 6}}, 0, 10},
    {{"", "dsigmf", {5, 1, 2, 4}}, -1, 7},
    {{"", "psigmf", {0.4, 35, -0.4, 65}}, 0, 100},
    {{"", "psigmf", {2, 3, -5, 7}}, 0, 10},
    {{"", "pimf", {-3, -1, 1, 3}}, -5, 5},
    {{"", "pimf", {1, 4, 5, 9}}, 0, 10},
};

// 2001 points evenly over [low, high] and each parameter: a breakpoint is where two conventions of a
// piecewise formula would part.
std::vector<float> pointsOf(const ShapeCase& c) {
    std::vector<float> points;
    const int n = 2001;
    for (int i = 0; i < n; ++i) points.push_back(c.low + static_cast<float>(i) * ((c.high - c.low) / (n - 1)));
    points.insert(points.end(), c.mf.params.begin(), c.mf.params.end());
    return points;
}

// The largest |ours - fuzzylite's| over the points; expects the two within the shape tolerance at each.
double compareShape(const ShapeCase& c) {
    const std::vector<float> x = pointsOf(c);
    const membership_test::Outcome ours = membership_test::evaluate(c.mf.type, c.mf.params, x);
    EXPECT_TRUE(ours.warnings.empty());
    EXPECT_EQ(ours.value.y.size(), x.size());
    const std::unique_ptr<fl::Term> peer = fuzzylite_peer::peerTerm(c.mf, "t");
    double largest = 0.0;
    for (size_t i = 0; i < x.size() && i < ours.value.y.size(); ++i) {
        const double expected = peer->membership(x[i]);
        const double difference = std::abs(static_cast<double>(ours.value.y[i]) - expected);
        EXPECT_LE(difference, crosscheck::kShapeTolerance)
            << "at x = " << x[i] << ": ours " << ours.value.y[i] << ", fuzzylite " << expected;
        largest = std::max(largest, difference);
    }
    return largest;
}

TEST(FuzzyliteShapes, EveryShapeMatchesItsCounterpart) {
    std::vector<std::string> covered;
    for (const ShapeCase& c : kCases) {
        SCOPED_TRACE(c.mf.type);
        const double largest = compareShape(c);
        std::cout << c.mf.type << ": largest difference " << largest << "\n";
        covered.push_back(c.mf.type);
    }
    for (const ShapeInfo& shape : kShapeCatalogue)
        EXPECT_NE(std::find(covered.begin(), covered.end(), shape.name), covered.end()) << shape.name;
}

// The functions of the systems the inference cross-check runs, over their variables' ranges.
TEST(FuzzyliteShapes, TheCrossCheckSystemsFunctionsMatch) {
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(CROSSCHECK_SYSTEMS_DIR)) {
        const korvan::frontend::SystemSpec system = korvan::frontend::readSystemFile(entry.path().string());
        ++files;
        for (const auto* variables : {&system.inputs, &system.outputs})
            for (const korvan::frontend::VariableSpec& variable : *variables)
                for (const MembershipFunctionSpec& mf : variable.mfs) {
                    SCOPED_TRACE(entry.path().filename().string() + ": " + variable.name + "." + mf.name);
                    compareShape({mf, variable.low, variable.high});
                }
    }
    EXPECT_GE(files, 3);
}

// A type fuzzylite has no counterpart of is refused by name, not mapped to something else.
TEST(FuzzyliteShapes, AnUnknownTypeIsRefused) {
    EXPECT_THROW(fuzzylite_peer::peerTerm({"", "times", {1, 2}}, "t"), std::invalid_argument);
}

}  // namespace
