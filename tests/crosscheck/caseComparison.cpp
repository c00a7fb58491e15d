#include "crosscheck/caseComparison.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <charconv>
#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "crosscheck/acceptedRange.h"
#include "crosscheck/shapeTolerance.h"
#include "support/programRun.h"
#include "support/testSupport.h"

namespace crosscheck {

namespace {

using Json = nlohmann::ordered_json;
using korvan::frontend::SystemSpec;
using testing_support::sameBits;

// A single of korvan's JSON: the shortest decimal that reads back as that single, or "NaN", "Inf" or
// "-Inf". The decimal is rounded to single first: as a double it lies up to half a single's step away.
double number(const Json& value) {
    if (!value.is_string()) return static_cast<double>(static_cast<float>(value.get<double>()));
    const std::string text = value.get<std::string>();
    if (text == "Inf") return std::numeric_limits<double>::infinity();
    if (text == "-Inf") return -std::numeric_limits<double>::infinity();
    EXPECT_EQ(text, "NaN") << "not a number";
    return std::numeric_limits<double>::quiet_NaN();
}

// The cases as korvan reads them: objects from input names to the shortest decimals of the singles.
std::string inputsFile(const SystemSpec& system, const std::vector<std::vector<float>>& cases) {
    std::string text = "[";
    for (size_t c = 0; c < cases.size(); ++c) {
        text += c == 0 ? "{" : ", {";
        for (size_t i = 0; i < cases[c].size(); ++i) {
            char digits[32];
            const auto end = std::to_chars(digits, digits + sizeof digits, cases[c][i]).ptr;
            text += (i == 0 ? "" : ", ") + Json(system.inputs[i].name).dump() + ": " + std::string(digits, end);
        }
        text += "}";
    }
    return testing_support::temporaryFile("crosscheckInputs.json", text + "]");
}

// How far our firing strength may lie from fuzzylite's: each input's membership within the shape
// tolerance, carried at most additively through min, max, prod and probor of values in [0, 1] and the
// weight (at most 1), plus a rounding per operation.
double strengthBound(const SystemSpec& system) {
    return static_cast<double>(system.inputs.size()) * kShapeTolerance + 8.0 * kUnit;
}

// Rules that give output o a set.
size_t rulesOf(const SystemSpec& system, size_t output) {
    size_t count = 0;
    for (const auto& rule : system.rules) count += rule.consequent[output] != 0.0f ? 1 : 0;
    return count;
}

// Per sample point, how far our aggregated value may lie from fuzzylite's: the strength's error, the
// output function's (the tolerance, and its slope times the points' shift) and a rounding, through the
// implication; max keeps the largest, sum and probor add them up over the rules.
double pointBound(const SystemSpec& system, size_t output, double slope, double shift) {
    const double implied = strengthBound(system) + kShapeTolerance + slope * shift + 4.0 * kUnit;
    return system.aggregation == "max" ? implied : implied * static_cast<double>(rulesOf(system, output));
}

// Whether some rule with a set for output o fired, by its strengths (one per rule).
bool anyFired(const SystemSpec& system, const std::vector<double>& strengths, size_t output) {
    for (size_t r = 0; r < system.rules.size(); ++r)
        if (system.rules[r].consequent[output] != 0.0f && strengths[r] != 0.0) return true;
    return false;
}

// Under min implication and max aggregation, the one function the largest degree limits, when every
// other implied function's degree lies below it by more than the bound's reach: its values at the points
// go to evidence.topFunction.
void findTopFunction(const Prepared& p, size_t o, Evidence& evidence) {
    if (p.system.implication != "min" || p.system.aggregation != "max") return;
    const fl::Aggregated* aggregated = p.peer.engine->getOutputVariable(o)->fuzzyOutput();
    const fl::Term* top = nullptr;
    double degree = -1.0;
    for (size_t i = 0; i < aggregated->numberOfTerms(); ++i)
        if (aggregated->getTerm(i).getDegree() > degree) {
            degree = aggregated->getTerm(i).getDegree();
            top = aggregated->getTerm(i).getTerm();
        }
    for (size_t i = 0; i < aggregated->numberOfTerms(); ++i)
        if (aggregated->getTerm(i).getTerm() != top &&
            aggregated->getTerm(i).getDegree() >= degree - kMargin * 2.0 * evidence.alpha)
            return;
    if (top == nullptr) return;
    for (double x : evidence.points) evidence.topFunction.push_back(top->membership(x));
    evidence.topDegree = degree;
}

struct Outcome {
    std::vector<double> strengths;
    double value;  // the output's crisp value
};

void compareOutput(const Prepared& p, size_t o, const Outcome& peer, const Outcome& ours, Tally& tally) {
    const double peerValue = peer.value;
    const double ourValue = ours.value;
    Evidence evidence;
    evidence.points = p.points[o];
    evidence.values = fuzzylite_peer::aggregatedAt(p.peer, o, p.points[o]);
    evidence.alpha = pointBound(p.system, o, p.slopes[o], p.shifts[o]);
    evidence.shift = p.shifts[o];
    findTopFunction(p, o, evidence);
    if (!anyFired(p.system, ours.strengths, o)) {
        ++tally.unfired;
        EXPECT_TRUE(std::isnan(ourValue)) << "no rule fired, yet " << ourValue;
        if (!anyFired(p.system, peer.strengths, o)) {
            EXPECT_TRUE(std::isnan(peerValue)) << "no rule fired, yet fuzzylite gives " << peerValue;
        }
        return;
    }
    const std::optional<Range> range = acceptedRange(p.system.defuzzification, evidence, peerValue);
    if (!range) {
        ++tally.illConditioned;
        return;
    }
    ++tally.compared;
    tally.largestDifference = std::max(tally.largestDifference, std::abs(ourValue - peerValue));
    EXPECT_TRUE(range->contains(ourValue)) << "ours " << ourValue << ", fuzzylite " << peerValue << ", accepted ["
                                           << range->low << ", " << range->high << "]";
    EXPECT_TRUE(range->contains(peerValue))
        << "fuzzylite " << peerValue << " outside its own bound [" << range->low << ", " << range->high << "]";
}

void compareCase(const Prepared& p, const std::vector<float>& inputs, const Json& ourCase, Tally& tally) {
    for (size_t i = 0; i < inputs.size(); ++i)
        ASSERT_TRUE(sameBits(inputs[i], static_cast<float>(number(ourCase["inputs"][p.system.inputs[i].name]))));
    const fuzzylite_peer::PeerCase peerCase = fuzzylite_peer::evaluatePeer(p.peer, inputs);
    std::vector<double> strengths;
    for (const Json& strength : ourCase["strengths"]) strengths.push_back(number(strength));
    ASSERT_EQ(strengths.size(), peerCase.strengths.size());
    for (size_t r = 0; r < strengths.size(); ++r)
        EXPECT_NEAR(strengths[r], peerCase.strengths[r], kMargin * strengthBound(p.system)) << "rule " << r + 1;
    for (size_t o = 0; o < p.system.outputs.size(); ++o) {
        SCOPED_TRACE("output " + p.system.outputs[o].name);
        compareOutput(p, o, {peerCase.strengths, peerCase.outputs[o]},
                      {strengths, number(ourCase["outputs"][p.system.outputs[o].name])}, tally);
    }
}

}  // namespace

std::string tallyText(const Tally& tally) {
    std::ostringstream text;
    text << tally.compared << " outputs compared, largest difference " << tally.largestDifference << "; "
         << tally.illConditioned << " ill-conditioned, " << tally.unfired << " with no rule fired";
    return text.str();
}

void compareRunWithPeer(const Prepared& p, const std::string& systemPath, const std::string& korvan, Tally& tally) {
    const std::vector<std::vector<float>> cases = inputGrid(p.system);
    const testing_support::ProgramRun run = testing_support::runProgram(
        korvan, "run " + testing_support::shellQuoted(systemPath) + " --inputs " +
                    testing_support::shellQuoted(inputsFile(p.system, cases)) + " --format json");
    ASSERT_EQ(run.status, 0) << run.err;
    const Json ours = Json::parse(run.out);
    ASSERT_EQ(ours["cases"].size(), cases.size());
    for (size_t c = 0; c < cases.size(); ++c) {
        SCOPED_TRACE(describe(cases[c]));
        compareCase(p, cases[c], ours["cases"][c], tally);
    }
}

}  // namespace crosscheck
