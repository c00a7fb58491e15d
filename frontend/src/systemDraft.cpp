/*
 * Collects a fuzzy system piece by piece in a draft and turns it into a checked specification at
 * the end. Adding a variable extends several parallel lists, which terms, ranges and final checks
 * then address by the same position. Settings that hold for the whole system are remembered when
 * first given and compared when given again. Output ranges and rules wait until finishing, when
 * the resolution and all variables are known. Errors are reported at the word that caused them.
 */
#include "systemDraft.h"

#include <korvan/frontend/inputText.h>

#include "peerRules.h"
#include "text.h"

#include <cmath>
#include <unordered_set>

namespace korvan::frontend {
namespace {

std::string& methodSlot(SystemSpec& system, MethodKind kind) {
    switch (kind) {
        case MethodKind::Conjunction: return system.andMethod;
        case MethodKind::Disjunction: return system.orMethod;
        case MethodKind::Implication: return system.implication;
        case MethodKind::Aggregation: return system.aggregation;
        case MethodKind::Defuzzifier: return system.defuzzification;
    }
    return system.defuzzification;
}

std::string checkedName(const Word& name) {
    if (!validUtf8(name.text)) failAt(name, "a name must be valid UTF-8 text");
    return name.text;
}

}  // namespace

VariableSpec& addVariable(SystemDraft& draft, bool output, const Word& name) {
    const char* noun = output ? "output" : "input";
    if (findVariable(draft, output, name.text) != nullptr)
        failAt(name, std::string("a second ") + noun + " variable named " + quotedText(name.text));
    std::vector<VariableSpec>& variables = output ? draft.system.outputs : draft.system.inputs;
    VariableIndex& index = output ? draft.outputIndex : draft.inputIndex;
    // The size before the variable is appended is its position: a third input gets 2. The lists of
    // terms, places and, for outputs, ranges must grow along with it. The returned reference lasts
    // until the same list grows again.
    index.variables.try_emplace(name.text, variables.size());
    index.terms.emplace_back();
    (output ? draft.outputsAt : draft.inputsAt).push_back(name);
    if (output) {
        draft.outputRanges.emplace_back();
        draft.outputRangesAt.push_back(name);
    }
    VariableSpec& variable = variables.emplace_back();
    variable.name = checkedName(name);
    return variable;
}

VariableSpec* findVariable(SystemDraft& draft, bool output, const std::string& name) {
    std::vector<VariableSpec>& variables = output ? draft.system.outputs : draft.system.inputs;
    const VariableIndex& index = output ? draft.outputIndex : draft.inputIndex;
    const auto found = index.variables.find(name);
    // The pointer leads into the vector, so adding another variable of the same kind can leave it
    // dangling.
    return found == index.variables.end() ? nullptr : &variables[found->second];
}

void addTerm(SystemDraft& draft, bool output, size_t v, const Word& name, const Word& className,
             const std::vector<Word>& params) {
    VariableSpec& variable = (output ? draft.system.outputs : draft.system.inputs)[v];
    auto& terms = (output ? draft.outputIndex : draft.inputIndex).terms[v];
    // One call both tests for a duplicate and records the term's position, which is right only
    // while the term is not yet in mfs.
    if (!terms.try_emplace(name.text, variable.mfs.size()).second)
        failAt(name, "a second term named " + quotedText(name.text) + " in " + quotedText(variable.name));
    checkedName(name);
    // The space counts: "not hot" is refused, while "nothing" passes.
    if (name.text.rfind("not ", 0) == 0) failAt(name, "a term name may not begin with \"not \"");
    variable.mfs.push_back(termOf(name, className, params));
}

void setInputRange(VariableSpec& input, const Word& low, const Word& high) {
    input.low = readSingle(low);
    input.high = readSingle(high);
    if (!(std::isfinite(input.low) && std::isfinite(input.high) && input.low < input.high))
        failAt(low, "an input needs a finite range with low < high");
    // Two finite ends can still be too far apart: -3e38 to 3e38 has a width of 6e38, which becomes
    // infinite in a float.
    if (!std::isfinite(input.high - input.low)) failAt(low, "the width of the range is beyond single precision");
}

void setOutputRange(SystemDraft& draft, size_t output, const Word& low, const Word& high) {
    // The range is only stored here, because applying it needs the number of samples, which may be
    // given later. A repeated range replaces the earlier one and its place.
    draft.outputRanges[output] = PeerRange{readDouble(low), readDouble(high)};
    draft.outputRangesAt[output] = low;
}

void setMethod(SystemDraft& draft, MethodKind kind, const Word& theirs, Dialect dialect) {
    // The comparison uses the translated name, so two spellings that methodOf maps to the same
    // method do not conflict.
    const std::string ours = methodOf(kind, theirs, dialect);
    const auto [given, added] = draft.methodsGiven.try_emplace(kind, ours);
    if (!added && given->second != ours)
        failAt(theirs, std::string("korvan has one ") + methodNoun(kind) + " for the whole system, and " +
                           quotedText(given->second) + " was given before");
    methodSlot(draft.system, kind) = ours;
}

void setDefault(VariableSpec& output, const Word& value) {
    const float fallback = readSingle(value);
    if (std::isnan(fallback))
        output.fallback.reset();
    else
        output.fallback = fallback;
}

void setResolution(SystemDraft& draft, const Word& resolution) {
    const double value = readDouble(resolution);
    // Written as a negation so that NaN, which fails both comparisons, is refused too. The check
    // must precede the cast, which would drop the fraction of 101.5.
    if (!(value >= 2.0 && value <= kMaxSamples) || std::floor(value) != value)
        failAt(resolution, "expected a whole resolution from 2 to " + std::to_string(kMaxSamples) + ", got " +
                               quotedText(resolution.text));
    const auto samples = static_cast<int32_t>(value);
    if (draft.resolution && *draft.resolution != samples)
        failAt(resolution, "korvan has one resolution for every output, and " + std::to_string(*draft.resolution) +
                               " was given before");
    draft.resolution = samples;
}

SystemSpec finishedSystem(SystemDraft& draft, int32_t resolution, Dialect dialect, const Word& end) {
    // This is the draft's own system, and rules are appended to it below, so a second call on the
    // same draft would add them again.
    SystemSpec& system = draft.system;
    if (system.outputs.empty()) failAt(end, "the file ends without an output variable");
    system.numSamples = draft.resolution.value_or(resolution);
    for (size_t o = 0; o < system.outputs.size(); ++o) {
        if (!draft.outputRanges[o])
            failAt(draft.outputsAt[o], "output " + quotedText(system.outputs[o].name) + " has no range");
        applyResolution(system.outputs[o], *draft.outputRanges[o], system.numSamples, draft.outputRangesAt[o]);
    }
    for (size_t i = 0; i < system.inputs.size(); ++i)
        if (!(system.inputs[i].low < system.inputs[i].high))
            failAt(draft.inputsAt[i], "input " + quotedText(system.inputs[i].name) + " has no range");
    std::unordered_set<std::string> ruleNames;
    for (const DraftRule& rule : draft.rules) {
        system.rules.push_back(
            ruleOf(system, draft.inputIndex, draft.outputIndex, rule.words, rule.end, rule.comment, dialect));
        const std::string& name = system.rules.back().name;
        if (!validUtf8(name)) failAt(rule.words.front(), "a rule name must be valid UTF-8 text");
        // Unnamed rules may repeat; only non-empty names must be unique. The name is known once
        // ruleOf has read the rule, so this check follows the append.
        if (!name.empty() && !ruleNames.insert(name).second)
            failAt(rule.words.front(), "a second rule named " + quotedText(name));
    }
    return checkedSystem(system);
}

}  // namespace korvan::frontend
