// A system file's system as a fuzzylite 6.0 engine, so that one file drives both: fuzzylite's counterpart
// of each shape with its parameters mapped, of each method and defuzzifier, of each rule with its weight,
// "not" in an antecedent and a complemented consequent. The output variables' ranges are widened by half
// a sample step on each side, so that fuzzylite's defuzzifiers, which evaluate at the middles of
// `resolution` equal slices of the range, evaluate at our sample points.
#pragma once

#include <fl/Headers.h>

#include <memory>
#include <string>
#include <vector>

#include <korvan/frontend/systemFile.h>

namespace fuzzylite_peer {

// fuzzylite's term for one of our membership functions, named `name`; throws std::invalid_argument for a
// type fuzzylite has no counterpart of.
std::unique_ptr<fl::Term> peerTerm(const korvan::frontend::MembershipFunctionSpec& mf, const std::string& name);

struct PeerSystem {
    std::unique_ptr<fl::Engine> engine;
    fl::RuleBlock* rules = nullptr;  // owned by engine, rule r of the system is rule r here
};

// The engine of a system. Every rule needs a consequent for at least one output, and the methods must be
// built-in ones; otherwise std::invalid_argument. fuzzylite's tolerance for comparisons is set to 0 for
// the whole process: our methods and defuzzifiers compare exactly.
PeerSystem buildPeer(const korvan::frontend::SystemSpec& system);

struct PeerCase {
    std::vector<double> outputs;    // one per output, NaN when no rule fired
    std::vector<double> strengths;  // one per rule: weight times the combined antecedent
};

// Engine::process on one case of crisp inputs (one per input variable).
PeerCase evaluatePeer(const PeerSystem& peer, const std::vector<float>& inputs);

// The points at which fuzzylite defuzzifies output o: our sample points, in double.
std::vector<double> peerSamplePoints(const PeerSystem& peer, size_t output);

// Output o's aggregated membership after the last evaluatePeer, at the points.
std::vector<double> aggregatedAt(const PeerSystem& peer, size_t output, const std::vector<double>& points);

}  // namespace fuzzylite_peer
