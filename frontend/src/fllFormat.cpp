/*
 * Converts between FLL text and a SystemSpec, in both directions. Reading goes line by line:
 * readLine splits a line at its first colon, readKeyLine changes section or hands the key to that
 * section's reader, and finishedSystem turns the filled draft into the result. The current section
 * and the last variable added are what tie a key to its owner, so lines must be handled in file
 * order. Switches for features korvan lacks are accepted only at the value that leaves the feature
 * off. Writing needs no draft and goes straight from the spec to text.
 */
#include <korvan/frontend/systemFormats.h>

#include <korvan/frontend/inputText.h>

#include "exchangeFormat.h"
#include "peerRules.h"
#include "systemDraft.h"

namespace korvan::frontend {
namespace {

enum class Section { None, Engine, Input, Output, Block };

struct FllReader {
    SystemDraft draft;
    Section section = Section::None;
};

// One "key: value" line, the value's words placed.
struct KeyLine {
    // `key` keeps the column where it starts, and `end` is an empty word just past the last
    // character of the line, so an error about a missing value has a place to point at.
    Word key;
    std::vector<Word> values;
    Word end;
    std::string comment;
};

// With too many values the error points at the second one, the first that does not belong; with
// none it points at the end of the line. front() relies on failAt not returning.
const Word& onlyValue(const KeyLine& line) {
    if (line.values.size() != 1)
        failAt(line.values.empty() ? line.end : line.values[1], "expected one value after \"" +
                                                                    escapedText(line.key.text) + ":\", got " +
                                                                    std::to_string(line.values.size()));
    return line.values.front();
}

// `refusal` completes the message: "enabled: false" on a variable gives "enabled: false (a
// disabled variable) has no korvan counterpart". The comparison is exact, so "True" is refused
// too.
void requireValue(const KeyLine& line, const std::string& wanted, const std::string& refusal) {
    const Word& value = onlyValue(line);
    if (value.text != wanted)
        failAt(value, escapedText(line.key.text) + ": " + escapedText(value.text) + " " + refusal);
}

// Valid only in an input or output section. back() has a variable to return because readKeyLine
// adds one whenever it enters such a section.
VariableSpec& currentVariable(FllReader& reader) {
    SystemSpec& system = reader.draft.system;
    return reader.section == Section::Output ? system.outputs.back() : system.inputs.back();
}

void readTerm(FllReader& reader, const KeyLine& line) {
    if (line.values.size() < 2) failAt(line.end, "expected \"term: NAME CLASS PARAMETERS...\"");
    // The first two words are the term's name and class. The rest may be empty here; this function
    // puts no count on the parameters.
    const std::vector<Word> params(line.values.begin() + 2, line.values.end());
    const bool output = reader.section == Section::Output;
    // The variable being read is the last of its list, so its index is the size minus one.
    const size_t variable = (output ? reader.draft.system.outputs : reader.draft.system.inputs).size() - 1;
    addTerm(reader.draft, output, variable, line.values[0], line.values[1], params);
}

void readRange(FllReader& reader, const KeyLine& line) {
    // A third value is blamed itself; a missing one is reported at the end of the line.
    if (line.values.size() != 2)
        failAt(line.values.size() > 2 ? line.values[2] : line.end, "expected \"range: LOW HIGH\"");
    if (reader.section == Section::Input)
        setInputRange(currentVariable(reader), line.values[0], line.values[1]);
    else
        setOutputRange(reader.draft, reader.draft.system.outputs.size() - 1, line.values[0], line.values[1]);
}

// The resolution may be left out. The word "100" made for it takes the place of the line's end, so
// an error about it still points into this line.
void readDefuzzifier(FllReader& reader, const KeyLine& line) {
    if (line.values.empty() || line.values.size() > 2) failAt(line.end, "expected \"defuzzifier: CLASS RESOLUTION\"");
    setMethod(reader.draft, MethodKind::Defuzzifier, line.values[0], Dialect::Fll);
    // fuzzylite's integral defuzzifiers slice the range in 100 without a resolution.
    setResolution(reader.draft, line.values.size() == 2 ? line.values[1] : Word{"100", line.end.line, line.end.column});
}

// The keys of a variable; false for one it does not have.
bool readVariableKey(FllReader& reader, const KeyLine& line) {
    const std::string& key = line.key.text;
    // The keys tested together with `output` fall through to false in an input section, so
    // "default: 0.5" under InputVariable is reported as an unknown key.
    const bool output = reader.section == Section::Output;
    // Known but dropped: a description is accepted and not stored, so it does not survive reading
    // and writing.
    if (key == "description") return true;
    if (key == "enabled")
        requireValue(line, "true", "(a disabled variable) has no korvan counterpart");
    else if (key == "range")
        readRange(reader, line);
    else if (key == "lock-range")
        requireValue(line, "false", "(a value locked to the range) has no korvan counterpart");
    else if (key == "term")
        readTerm(reader, line);
    else if (output && (key == "aggregation" || key == "accumulation"))
        setMethod(reader.draft, MethodKind::Aggregation, onlyValue(line), Dialect::Fll);
    else if (output && key == "defuzzifier")
        readDefuzzifier(reader, line);
    else if (output && key == "default")
        setDefault(currentVariable(reader), onlyValue(line));
    else if (output && (key == "lock-previous" || key == "lock-valid"))
        requireValue(line, "false", "(the previous value kept) has no korvan counterpart");
    else
        return false;
    return true;
}

// A conjunction or disjunction of none leaves korvan's default, which no rule then uses in fuzzylite.
void readConnective(FllReader& reader, const KeyLine& line, MethodKind kind) {
    // Read before the test for "none", so a line with no value or with two is refused in either
    // case.
    const Word& value = onlyValue(line);
    if (value.text != "none") setMethod(reader.draft, kind, value, Dialect::Fll);
}

// Works like readVariableKey for a rule block: true means the key was handled, false makes
// readKeyLine report it. Blocks share one draft, so the rules of a second block follow those of
// the first.
bool readBlockKey(FllReader& reader, const KeyLine& line) {
    const std::string& key = line.key.text;
    if (key == "description") return true;
    if (key == "enabled")
        requireValue(line, "true", "(a disabled rule block) has no korvan counterpart");
    else if (key == "conjunction")
        readConnective(reader, line, MethodKind::Conjunction);
    else if (key == "disjunction")
        readConnective(reader, line, MethodKind::Disjunction);
    else if (key == "implication")
        setMethod(reader.draft, MethodKind::Implication, onlyValue(line), Dialect::Fll);
    else if (key == "activation") {
        if (line.values.empty() || (line.values[0].text != "General" && line.values[0].text != "none"))
            failAt(line.values.empty() ? line.end : line.values[0],
                   "the activation " + quotedText(line.values.empty() ? "" : line.values[0].text) +
                       " has no korvan counterpart (korvan activates every rule: General)");
    } else if (key == "rule") {
        // The rule is stored as placed words and not parsed here. Its end and comment go along,
        // since the words alone carry neither.
        reader.draft.rules.push_back({line.values, line.end, line.comment});
    } else {
        return false;
    }
    return true;
}

// The header keys are tested first and in every section, so a section needs no end mark: it lasts
// until the next header.
void readKeyLine(FllReader& reader, const KeyLine& line) {
    const std::string& key = line.key.text;
    if (key == "Engine") {
        // The engine's name is not read. The same holds for a rule block's name below.
        reader.section = Section::Engine;
    } else if (key == "InputVariable" || key == "OutputVariable") {
        // The section must be set before addVariable is called, because the next line reads it to
        // choose between inputs and outputs.
        reader.section = key == "InputVariable" ? Section::Input : Section::Output;
        addVariable(reader.draft, reader.section == Section::Output, onlyValue(line));
    } else if (key == "RuleBlock") {
        reader.section = Section::Block;
    } else {
        // The readers change the draft, so the && tests matter: only the reader of the current
        // section runs. Before the first header no part can be true and the key is refused.
        const bool known = (reader.section == Section::Engine && key == "description") ||
                           ((reader.section == Section::Input || reader.section == Section::Output) &&
                            readVariableKey(reader, line)) ||
                           (reader.section == Section::Block && readBlockKey(reader, line));
        if (!known) {
            const char* where = reader.section == Section::None ? " before Engine:, InputVariable:, OutputVariable: "
                                                                  "or RuleBlock:"
                                                                : " in this section";
            failAt(line.key, "unknown key " + quotedText(key) + where);
        }
    }
}

// Places are counted from one while string indexes start at zero. In "  range: 0 1" the key starts
// at index 2 and the colon is at 7, so the key gets column 3, the values are counted from column
// 9, and the end is column 13.
void readLine(FllReader& reader, const CodeLine& line) {
    const size_t first = line.code.find_first_not_of(" \t");
    if (first == std::string::npos) return;
    // Only the first colon separates; later ones stay in the value.
    const size_t colon = line.code.find(':');
    if (colon == std::string::npos)
        failAt(line.number, first + 1, "expected \"key: value\", got " + quotedText(line.code.substr(first)));
    const size_t keyEnd = line.code.find_last_not_of(" \t", colon - 1);
    if (keyEnd == std::string::npos || keyEnd < first) failAt(line.number, colon + 1, "expected a key before \":\"");
    KeyLine key;
    key.key = {line.code.substr(first, keyEnd + 1 - first), line.number, first + 1};
    key.values = wordsOf(std::string_view(line.code).substr(colon + 1), line.number, colon + 2);
    key.end = {"", line.number, line.code.find_last_not_of(" \t") + 2};
    key.comment = line.comment;
    readKeyLine(reader, key);
}

// Names are checked before they are written, for the variable and for each of its terms; `where`
// tells the checks which one they are about.
void appendVariable(std::string& text, const VariableSpec& variable, bool output, const SystemSpec& system) {
    const std::string where = std::string(output ? "output " : "input ") + quotedText(variable.name);
    checkPeerName(variable.name, where);
    text += std::string(output ? "OutputVariable: " : "InputVariable: ") + variable.name + "\n";
    text += "  enabled: true\n";
    if (output) {
        // An output's range comes from peerRange, which also takes the sample count, and not
        // directly from the variable's low and high as for an input.
        const PeerRange range = peerRange(variable, system.numSamples);
        text += "  range: " + peerNumber(range.low) + " " + peerNumber(range.high) + "\n";
    } else {
        text += "  range: " + peerNumber(variable.low) + " " + peerNumber(variable.high) + "\n";
    }
    text += "  lock-range: false\n";
    if (output) {
        // The spec holds one aggregation and one defuzzification for the whole system, while FLL
        // states them per output, so each output repeats the same text.
        text += "  aggregation: " + methodText(MethodKind::Aggregation, system.aggregation, Dialect::Fll) + "\n";
        text += "  defuzzifier: " + methodText(MethodKind::Defuzzifier, system.defuzzification, Dialect::Fll) + " " +
                std::to_string(system.numSamples) + "\n";
        // An output without a fallback is written as "nan".
        text += "  default: " + (variable.fallback ? peerNumber(*variable.fallback) : std::string("nan")) + "\n";
        text += "  lock-previous: false\n";
    }
    for (const MembershipFunctionSpec& mf : variable.mfs) {
        const std::string term = where + " term " + quotedText(mf.name);
        checkPeerName(mf.name, term);
        text += "  term: " + mf.name + " " + termText(mf, term) + "\n";
    }
}

}  // namespace

SystemSpec parseFll(std::string_view text) {
    FllReader reader;
    const std::vector<CodeLine> lines = codeLines(text, "#", false);
    for (const CodeLine& line : lines) readLine(reader, line);
    return finishedSystem(reader.draft, 100, Dialect::Fll, {"", lines.back().number, 1});
}

// Engine and RuleBlock get no name, which readKeyLine accepts because it ignores both. All rules
// go into one block, after the variables they refer to.
std::string writeFll(const SystemSpec& system) {
    std::string text = "Engine: \n";
    for (const VariableSpec& input : system.inputs) appendVariable(text, input, false, system);
    for (const VariableSpec& output : system.outputs) appendVariable(text, output, true, system);
    text += "RuleBlock: \n  enabled: true\n";
    text += "  conjunction: " + methodText(MethodKind::Conjunction, system.andMethod, Dialect::Fll) + "\n";
    text += "  disjunction: " + methodText(MethodKind::Disjunction, system.orMethod, Dialect::Fll) + "\n";
    text += "  implication: " + methodText(MethodKind::Implication, system.implication, Dialect::Fll) + "\n";
    text += "  activation: General\n";
    for (size_t r = 0; r < system.rules.size(); ++r) {
        const RuleLine rule = ruleText(system, r, Dialect::Fll);
        // FLL has no key for a rule's name here, so it goes into a trailing comment, and only when
        // there is one.
        text += "  rule: " + rule.text + (rule.name.empty() ? "" : " # name: " + rule.name) + "\n";
    }
    return text;
}

}  // namespace korvan::frontend
