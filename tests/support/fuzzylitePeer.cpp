/*
 * Translates a system description into a fuzzylite engine and reads back what that engine
 * computes. buildPeer adds variables and terms under generated names, then has fuzzylite parse
 * rule texts that use the same names, so addTerms and ruleText must agree on the naming scheme.
 * evaluatePeer leaves its results inside the engine, where aggregatedAt reads them, so a later
 * evaluation replaces what aggregatedAt sees. peerSamplePoints needs only a built engine, because
 * it works from the output's range and resolution.
 */
#include "support/fuzzylitePeer.h"

#include <functional>
#include <map>
#include <stdexcept>

namespace fuzzylite_peer {

namespace {

using korvan::frontend::MembershipFunctionSpec;
using korvan::frontend::SystemSpec;
using korvan::frontend::VariableSpec;

// 1 - mu of another term: our complemented consequent limits the complement of the function by the
// strength, while fuzzylite's "not" in a consequent would complement the strength.
class Complement : public fl::Term {
public:
    // Takes ownership of the inner term, which must not be null: the members below dereference it
    // unchecked.
    Complement(const std::string& name, std::unique_ptr<fl::Term> inner) : fl::Term(name), inner_(std::move(inner)) {}
    std::string className() const override { return "Complement"; }
    std::string parameters() const override { return inner_->toString(); }
    // Built from its inner term only; fuzzylite's text form never configures it.
    void configure(const std::string&) override {}
    fl::Complexity complexity() const override { return inner_->complexity(); }
    fl::scalar membership(fl::scalar x) const override { return 1.0 - inner_->membership(x); }
    // The copy gets its own clone of the inner term, since two Complements cannot own the same
    // one.
    fl::Term* clone() const override { return new Complement(getName(), std::unique_ptr<fl::Term>(inner_->clone())); }

private:
    std::unique_ptr<fl::Term> inner_;
};

using TermMaker = std::function<fl::Term*(const std::string& name, const std::vector<double>& p)>;

// Our parameter order (membership/shapeCatalogue.h) to fuzzylite's constructor order.
const std::map<std::string, TermMaker>& termMakers() {
    // Where the two orders differ, the indices swap: gaussmf {2, 5} becomes Gaussian(5, 2), centre
    // before width, and gbellmf {2, 4, 6} becomes Bell(6, 2, 4). The makers index p without
    // looking at its length, so the description must carry as many parameters as its shape uses.
    static const std::map<std::string, TermMaker> makers{
        {"trimf",
         [](const std::string& n, const std::vector<double>& p) { return new fl::Triangle(n, p[0], p[1], p[2]); }},
        {"trapmf", [](const std::string& n,
                      const std::vector<double>& p) { return new fl::Trapezoid(n, p[0], p[1], p[2], p[3]); }},
        {"gaussmf", [](const std::string& n, const std::vector<double>& p) { return new fl::Gaussian(n, p[1], p[0]); }},
        {"gbellmf",
         [](const std::string& n, const std::vector<double>& p) { return new fl::Bell(n, p[2], p[0], p[1]); }},
        {"sigmf", [](const std::string& n, const std::vector<double>& p) { return new fl::Sigmoid(n, p[1], p[0]); }},
        {"smf", [](const std::string& n, const std::vector<double>& p) { return new fl::SShape(n, p[0], p[1]); }},
        {"zmf", [](const std::string& n, const std::vector<double>& p) { return new fl::ZShape(n, p[0], p[1]); }},
        {"linsmf", [](const std::string& n, const std::vector<double>& p) { return new fl::Ramp(n, p[0], p[1]); }},
        // A ramp whose start lies above its end falls.
        {"linzmf", [](const std::string& n, const std::vector<double>& p) { return new fl::Ramp(n, p[1], p[0]); }},
        {"gauss2mf", [](const std::string& n,
                        const std::vector<double>& p) { return new fl::GaussianProduct(n, p[1], p[0], p[3], p[2]); }},
        {"dsigmf", [](const std::string& n,
                      const std::vector<double>& p) { return new fl::SigmoidDifference(n, p[1], p[0], p[2], p[3]); }},
        {"psigmf", [](const std::string& n,
                      const std::vector<double>& p) { return new fl::SigmoidProduct(n, p[1], p[0], p[2], p[3]); }},
        {"pimf",
         [](const std::string& n, const std::vector<double>& p) { return new fl::PiShape(n, p[0], p[1], p[2], p[3]); }},
    };
    return makers;
}

// Finds a maker by exact name and calls it. Each call makes a new object that the caller must hand
// to an owner; `what` only tells the reader of the error which setting held the unknown name.
template <typename T>
T* named(const std::map<std::string, std::function<T*()>>& table, const std::string& name, const char* what) {
    const auto found = table.find(name);
    if (found == table.end())
        throw std::invalid_argument(std::string(what) + " \"" + name + "\" has no fuzzylite counterpart");
    return found->second();
}

fl::TNorm* tNorm(const std::string& name, const char* what) {
    static const std::map<std::string, std::function<fl::TNorm*()>> table{
        {"min", [] { return new fl::Minimum; }}, {"prod", [] { return new fl::AlgebraicProduct; }}};
    return named(table, name, what);
}

// Serves both the or method and the aggregation. The choices part where degrees overlap: 0.7 and
// 0.6 give 0.7 under max, 0.88 under probor and 1.3 under sum, which is not capped at 1.
fl::SNorm* sNorm(const std::string& name, const char* what) {
    static const std::map<std::string, std::function<fl::SNorm*()>> table{
        {"max", [] { return new fl::Maximum; }},
        {"probor", [] { return new fl::AlgebraicSum; }},
        {"sum", [] { return new fl::UnboundedSum; }}};
    return named(table, name, what);
}

fl::Defuzzifier* defuzzifier(const std::string& name, int resolution) {
    // Rebuilt on each call, unlike the static tables above, because the lambdas capture
    // `resolution`; a static table would keep the first system's resolution for all later ones.
    const std::map<std::string, std::function<fl::Defuzzifier*()>> table{
        {"centroid", [=] { return new fl::Centroid(resolution); }},
        {"bisector", [=] { return new fl::Bisector(resolution); }},
        {"mom", [=] { return new fl::MeanOfMaximum(resolution); }},
        {"som", [=] { return new fl::SmallestOfMaximum(resolution); }},
        {"lom", [=] { return new fl::LargestOfMaximum(resolution); }}};
    return named(table, name, "defuzzification");
}

// A name of the engine's: a letter and a number (i0 for input 0, t2 for term 2).
std::string indexed(char letter, size_t k) {
    std::string name(1, letter);
    name += std::to_string(k);
    return name;
}

// The number of the function a signed index names, counting from 1.
int functionNumber(float index) { return static_cast<int>(index < 0.0f ? -index : index); }

// Output term k's name in the engine: t<k-1>, or c<k-1> for its complement.
std::string outputTermName(float index) {
    // Index 3 gives t2 and -3 gives c2. Zero must be filtered out beforehand, as ruleText does: 0
    // - 1 converted to size_t would wrap to a huge number.
    return indexed(index < 0.0f ? 'c' : 't', static_cast<size_t>(functionNumber(index) - 1));
}

// Gives the variable one term per function, numbered from 0. Outputs also get a complement of
// each, so that a negative consequent index has a term to name; inputs do without, because
// ruleText writes "not" for them.
void addTerms(fl::Variable* variable, const VariableSpec& spec, bool withComplements) {
    for (size_t k = 0; k < spec.mfs.size(); ++k) {
        const std::string name = indexed('t', k);
        // The variable takes over the raw pointer, hence the release. The complement below wraps a
        // second, separately made term, so that no term has two owners.
        variable->addTerm(peerTerm(spec.mfs[k], name).release());
        if (withComplements) variable->addTerm(new Complement(indexed('c', k), peerTerm(spec.mfs[k], name)));
    }
}

// The rule's text in fuzzylite's language over the variables i0.., o0.. and the terms t0.. (c0.. for
// complements of output terms).
std::string ruleText(const korvan::frontend::RuleSpec& rule) {
    // For example, antecedent {1, -2} with connection 1 and consequent {0, -1} gives "if i0 is t0
    // and i1 is not t1 then o1 is c0". A connection other than exactly 2 reads as "and".
    std::string antecedent;
    const std::string connection = rule.connection == 2.0f ? " or " : " and ";
    for (size_t i = 0; i < rule.antecedent.size(); ++i) {
        const float index = rule.antecedent[i];
        // Zero means that the rule ignores this input. The connective is added only once some text
        // exists, so skipped inputs leave no stray "and" or "or".
        if (index == 0.0f) continue;
        if (!antecedent.empty()) antecedent += connection;
        antecedent += indexed('i', i) + " is ";
        if (index < 0.0f) antecedent += "not ";
        antecedent += indexed('t', static_cast<size_t>(functionNumber(index) - 1));
    }
    // fuzzylite's "any" is 1 for every value: a rule that names no input fires at its weight.
    if (antecedent.empty()) antecedent = "i0 is any";
    std::string consequent;
    for (size_t o = 0; o < rule.consequent.size(); ++o) {
        if (rule.consequent[o] == 0.0f) continue;
        if (!consequent.empty()) consequent += " and ";
        consequent += indexed('o', o) + " is ";
        consequent += outputTermName(rule.consequent[o]);
    }
    if (consequent.empty()) throw std::invalid_argument("a rule without a consequent has no fuzzylite counterpart");
    return "if " + antecedent + " then " + consequent;
}

}  // namespace

std::unique_ptr<fl::Term> peerTerm(const MembershipFunctionSpec& mf, const std::string& name) {
    const auto found = termMakers().find(mf.type);
    if (found == termMakers().end())
        throw std::invalid_argument("shape \"" + mf.type + "\" has no fuzzylite counterpart");
    // Widening float to double is exact, so both sides work from the same parameter values.
    const std::vector<double> params(mf.params.begin(), mf.params.end());
    return std::unique_ptr<fl::Term>(found->second(name, params));
}

// The order matters: variables and their terms go into the engine before the rules are parsed,
// because parsing resolves the names in the rule text against the engine.
PeerSystem buildPeer(const SystemSpec& system) {
    fl::fuzzylite::setMachEps(0.0);
    PeerSystem peer{std::make_unique<fl::Engine>(), nullptr};
    for (size_t i = 0; i < system.inputs.size(); ++i) {
        const VariableSpec& spec = system.inputs[i];
        auto* input =
            new fl::InputVariable(indexed('i', i), static_cast<double>(spec.low), static_cast<double>(spec.high));
        addTerms(input, spec, false);
        peer.engine->addInputVariable(input);
    }
    for (size_t o = 0; o < system.outputs.size(); ++o) {
        const VariableSpec& spec = system.outputs[o];
        const double low = static_cast<double>(spec.low);
        const double high = static_cast<double>(spec.high);
        // With low 0, high 10 and 11 samples the step is 1 and the range becomes -0.5 to 10.5; its
        // 11 slices have their middles at 0, 1, ... 10. At least two samples are needed, or the
        // divisor is zero.
        const double step = (high - low) / (system.numSamples - 1);
        auto* output = new fl::OutputVariable(indexed('o', o), low - step / 2, high + step / 2);
        addTerms(output, spec, true);
        output->setAggregation(sNorm(system.aggregation, "aggregation"));
        output->setDefuzzifier(defuzzifier(system.defuzzification, system.numSamples));
        // Makes an output that no rule reached come out as NaN instead of a number that could pass
        // for a result.
        output->setDefaultValue(fl::nan);
        peer.engine->addOutputVariable(output);
    }
    auto* block = new fl::RuleBlock;
    block->setConjunction(tNorm(system.andMethod, "andMethod"));
    block->setDisjunction(sNorm(system.orMethod, "orMethod"));
    block->setImplication(tNorm(system.implication, "implication"));
    // General activation fires the rules without selecting among them by strength or count.
    block->setActivation(new fl::General);
    peer.engine->addRuleBlock(block);
    for (const korvan::frontend::RuleSpec& spec : system.rules) {
        fl::Rule* rule = fl::Rule::parse(ruleText(spec), peer.engine.get());
        // The rule text carries no weight, so it is set separately after parsing.
        rule->setWeight(static_cast<double>(spec.weight));
        // The block owns the rule from here. Adding in system order keeps the rule indices equal
        // on both sides, which evaluatePeer relies on when it lists strengths.
        block->addRule(rule);
    }
    // Stays valid when the PeerSystem is moved, because the engine and its block live on the heap
    // and only the owning pointer moves.
    peer.rules = block;
    std::string status;
    if (!peer.engine->isReady(&status)) throw std::invalid_argument("fuzzylite engine not ready: " + status);
    return peer;
}

// The reference is const, yet the call changes the engine it points to, so evaluations on one
// PeerSystem must not overlap. `inputs` may not be longer than the engine's list of input
// variables; a shorter one leaves the remaining inputs at their previous values.
PeerCase evaluatePeer(const PeerSystem& peer, const std::vector<float>& inputs) {
    for (size_t i = 0; i < inputs.size(); ++i)
        peer.engine->getInputVariable(i)->setValue(static_cast<double>(inputs[i]));
    peer.engine->process();
    PeerCase result;
    for (size_t o = 0; o < peer.engine->numberOfOutputVariables(); ++o)
        result.outputs.push_back(peer.engine->getOutputVariable(o)->getValue());
    for (size_t r = 0; r < peer.rules->numberOfRules(); ++r)
        result.strengths.push_back(peer.rules->getRule(r)->getActivationDegree());
    return result;
}

std::vector<double> peerSamplePoints(const PeerSystem& peer, size_t output) {
    const fl::OutputVariable* variable = peer.engine->getOutputVariable(output);
    // The cast succeeds for engines from buildPeer, since the defuzzifiers it can install all
    // derive from IntegralDefuzzifier. A defuzzifier of another kind would give null here.
    const auto* integral = dynamic_cast<const fl::IntegralDefuzzifier*>(variable->getDefuzzifier());
    const int n = integral->getResolution();
    // The middles of the n slices, as fuzzylite's integral defuzzifiers form them.
    const double dx = (variable->getMaximum() - variable->getMinimum()) / n;
    std::vector<double> points;
    for (int i = 0; i < n; ++i) points.push_back(variable->getMinimum() + (i + 0.5) * dx);
    return points;
}

std::vector<double> aggregatedAt(const PeerSystem& peer, size_t output, const std::vector<double>& points) {
    const fl::Aggregated* aggregated = peer.engine->getOutputVariable(output)->fuzzyOutput();
    std::vector<double> values;
    for (double x : points) values.push_back(aggregated->membership(x));
    return values;
}

}  // namespace fuzzylite_peer
