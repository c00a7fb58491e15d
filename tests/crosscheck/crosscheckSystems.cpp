/*
 * Writes each listed variant to a JSON file of its own and measures, for a system and its
 * fuzzylite engine, how closely their sample points match. The path from variantFile goes to
 * prepare, which reads the system back, builds the engine from it and passes both to
 * prepareWithPeer. That step stores points, shifts and slopes by output index, so engine and
 * system must list their outputs in the same order. inputGrid is independent of the engine and
 * needs just the variables' ranges.
 */
#include "crosscheck/crosscheckSystems.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

#include "support/programRun.h"

namespace crosscheck {

namespace {

using Json = nlohmann::ordered_json;
using korvan::frontend::SystemSpec;
using korvan::frontend::VariableSpec;

// An override of "{}" runs the file with its own methods. The texts are parsed as JSON in
// variantFile and also printed by describe.
constexpr Variant kVariants[] = {
    {"tipper.json", "{}"},
    {"tipper.json", R"({"orMethod": "probor", "implication": "prod", "aggregation": "sum"})"},
    {"tipper.json", R"({"defuzzification": "bisector"})"},
    {"tipper.json", R"({"defuzzification": "mom"})"},
    {"tipper.json", R"({"defuzzification": "som"})"},
    {"tipper.json", R"({"defuzzification": "lom"})"},
    {"tipper.json", R"({"implication": "prod", "defuzzification": "som"})"},
    {"tipper.json", R"({"aggregation": "probor", "defuzzification": "lom"})"},
    {"controller49.json", "{}"},
    {"controller49.json", R"({"andMethod": "prod", "implication": "prod", "aggregation": "probor"})"},
    {"controller49.json", R"({"andMethod": "prod", "aggregation": "sum", "defuzzification": "mom"})"},
    {"controller49.json", R"({"defuzzification": "bisector"})"},
    {"controller49.json", R"({"defuzzification": "lom"})"},
    {"shapes.json", "{}"},
    {"shapes.json", R"({"aggregation": "sum", "defuzzification": "centroid"})"},
    {"shapes.json", R"({"andMethod": "min", "orMethod": "max", "implication": "min", "aggregation": "max",
                        "defuzzification": "lom"})"},
    {"shapes.json", R"({"defuzzification": "som"})"},
    // One rule that fires only for low pressure and forward flow: most of the grid fires nothing.
    {"shapes.json", R"({"defuzzification": "centroid", "rules": [
                         {"if": {"pressure": "low", "flow": "forward"}, "then": {"valve": "open", "alarm": "alert"}}]})"},
};

// The case count is 13 to the power of the number of inputs: 169 for two, 2197 for three.
constexpr int kGrid = 13;  // values per input, both ends of its range included

// Our sample points of an output, formed as korvan forms them in single precision.
std::vector<float> ourSamplePoints(const VariableSpec& output, int32_t n) {
    // Needs n of at least 2; the n points enclose n - 1 steps.
    const float step = (output.high - output.low) / static_cast<float>(n - 1);
    std::vector<float> points;
    for (int32_t s = 0; s + 1 < n; ++s) points.push_back(output.low + static_cast<float>(s) * step);
    // Pushed as given, since low plus n - 1 rounded steps could miss high by a rounding error.
    points.push_back(output.high);
    return points;
}

// Points are paired by index, so peer must hold at least as many as ours.
double largestShift(const std::vector<float>& ours, const std::vector<double>& peer) {
    double shift = 0.0;
    for (size_t s = 0; s < ours.size(); ++s) shift = std::max(shift, std::abs(static_cast<double>(ours[s]) - peer[s]));
    return shift;
}

// The steepest of an output's functions between neighbouring points, complements alike.
double steepestSlope(const fuzzylite_peer::PeerSystem& peer, size_t output, const std::vector<double>& points) {
    const fl::OutputVariable* variable = peer.engine->getOutputVariable(output);
    // Stays 0 for an output without terms. The points must ascend strictly, as each difference is
    // divided by the gap: memberships 0.2 and 0.5 at points 2 apart give 0.15.
    double slope = 0.0;
    for (size_t k = 0; k < variable->numberOfTerms(); ++k)
        for (size_t s = 0; s + 1 < points.size(); ++s)
            slope = std::max(slope, std::abs(variable->getTerm(k)->membership(points[s + 1]) -
                                             variable->getTerm(k)->membership(points[s])) /
                                        (points[s + 1] - points[s]));
    return slope;
}

}  // namespace

// The span refers to a static array, so it stays valid for the whole run.
std::span<const Variant> variants() { return kVariants; }

std::string describe(const Variant& variant) { return std::string(variant.file) + " " + variant.overrides; }

std::string describe(const std::vector<float>& inputs) {
    std::string text;
    for (float v : inputs) text += (text.empty() ? "" : ", ") + std::to_string(v);
    return "inputs (" + text + ")";
}

std::string variantFile(const Variant& variant, size_t index) {
    Json document = korvan::frontend::readJsonFile(std::string(CROSSCHECK_SYSTEMS_DIR) + "/" + variant.file);
    const Json overrides = Json::parse(variant.overrides);
    // Replaces whole top-level values without merging: an override of "rules" drops all the file's
    // rules. A key the file lacks is added.
    for (const auto& [key, value] : overrides.items()) document[key] = value;
    return testing_support::temporaryFile("crosscheck" + std::to_string(index) + ".json", document.dump());
}

std::vector<std::vector<float>> inputGrid(const SystemSpec& system) {
    // Starts from one empty prefix, not from no cases, or the loops below would have nothing to
    // extend. A system without inputs yields that single empty case.
    std::vector<std::vector<float>> cases{{}};
    for (const VariableSpec& input : system.inputs) {
        std::vector<std::vector<float>> longer;
        for (const std::vector<float>& prefix : cases)
            for (int k = 0; k < kGrid; ++k) {
                std::vector<float> next = prefix;
                // For a range of 0 to 10 the step is 10/12, so k = 0 gives 0, k = 6 about 5 and k
                // = 12 about 10, in single precision.
                next.push_back(input.low + static_cast<float>(k) * ((input.high - input.low) / (kGrid - 1)));
                longer.push_back(next);
            }
        cases = longer;
    }
    return cases;
}

Prepared prepare(const std::string& systemPath) {
    SystemSpec system = korvan::frontend::readSystemFile(systemPath);
    // The engine must be built before the next line moves system away.
    fuzzylite_peer::PeerSystem peer = fuzzylite_peer::buildPeer(system);
    return prepareWithPeer(std::move(system), std::move(peer));
}

Prepared prepareWithPeer(SystemSpec system, fuzzylite_peer::PeerSystem peer) {
    // The parameters are moved from here on, so the loop reads p.system and p.peer instead.
    Prepared p{std::move(system), std::move(peer), {}, {}, {}};
    for (size_t o = 0; o < p.system.outputs.size(); ++o) {
        p.points.push_back(fuzzylite_peer::peerSamplePoints(p.peer, o));
        p.shifts.push_back(largestShift(ourSamplePoints(p.system.outputs[o], p.system.numSamples), p.points[o]));
        p.slopes.push_back(steepestSlope(p.peer, o, p.points[o]));
    }
    return p;
}

}  // namespace crosscheck
