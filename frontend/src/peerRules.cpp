#include "peerRules.h"

#include <korvan/frontend/inputText.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

namespace korvan::frontend {
namespace {

bool sameKeyword(const Word& word, std::string_view keyword, Dialect dialect) {
    return dialect == Dialect::Fcl ? lowerText(word.text) == keyword : word.text == keyword;
}

// The words of a rule, read from the first on.
struct RuleWords {
    const std::vector<Word>& words;
    const Word& end;
    Dialect dialect;
    size_t at = 0;

    bool done() const { return at == words.size(); }
    bool isKeyword(std::string_view keyword) const { return !done() && sameKeyword(words[at], keyword, dialect); }
    const Word& take(const std::string& expected) {
        if (done()) failAt(end, "the rule ends where " + expected + " was expected");
        return words[at++];
    }
    void expect(std::string_view keyword) {
        const Word& word = take(quotedText(keyword));
        if (!sameKeyword(word, keyword, dialect))
            failAt(word, "expected " + quotedText(keyword) + ", got " + quotedText(word.text));
    }
};

// The variables of one kind with their names indexed.
struct Variables {
    const std::vector<VariableSpec>& specs;
    const VariableIndex& index;
    const char* noun;
};

size_t variableNamed(const Variables& variables, const Word& word) {
    const auto found = variables.index.variables.find(word.text);
    if (found == variables.index.variables.end())
        failAt(word, std::string("no ") + variables.noun + " variable named " + quotedText(word.text));
    return found->second;
}

size_t termNamed(const Variables& variables, size_t variable, const Word& word) {
    const auto& terms = variables.index.terms[variable];
    const auto found = terms.find(word.text);
    if (found == terms.end())
        failAt(word, "no term named " + quotedText(word.text) + " in " + variables.noun + " " +
                         quotedText(variables.specs[variable].name));
    return found->second;
}

// One "VARIABLE is [MARK] TERM" up to a word of `stops`: the variable, and the signed function number (0
// for "any" where `any` is allowed).
struct Proposition {
    size_t variable = 0;
    float term = 0.0f;
    Word at;
};

Proposition proposition(RuleWords& rule, const Variables& variables, bool conclusion,
                        std::initializer_list<std::string_view> stops) {
    const Word& name = rule.take(std::string("the name of an ") + variables.noun);
    Proposition found{variableNamed(variables, name), 0.0f, name};
    rule.expect("is");
    std::vector<Word> words;
    while (!rule.done() &&
           std::none_of(stops.begin(), stops.end(), [&](std::string_view s) { return rule.isKeyword(s); }))
        words.push_back(rule.words[rule.at++]);
    if (words.empty()) failAt(rule.done() ? rule.end : rule.words[rule.at], "expected a term after \"is\"");
    const Word& first = words.front();
    if (words.size() == 1 && !conclusion && sameKeyword(first, "any", rule.dialect) &&
        variables.index.terms[found.variable].count("any") == 0)
        return found;
    const std::string_view mark = conclusion ? "complement" : "not";
    if (words.size() == 2 && sameKeyword(first, mark, rule.dialect)) {
        found.term = -static_cast<float>(termNamed(variables, found.variable, words[1]) + 1);
        return found;
    }
    if (words.size() > 1 && conclusion && sameKeyword(first, "not", rule.dialect))
        failAt(first,
               "a \"not\" in a conclusion complements the rule's strength, which korvan cannot express "
               "(\"complement\" takes the complement of the term)");
    if (words.size() > 1) failAt(first, "the hedge " + quotedText(first.text) + " has no korvan counterpart");
    found.term = static_cast<float>(termNamed(variables, found.variable, first) + 1);
    return found;
}

std::string ruleNameIn(std::string_view comment) {
    const auto trimmed = [](std::string_view text) {
        const size_t first = text.find_first_not_of(" \t");
        if (first == std::string_view::npos) return std::string_view();
        return text.substr(first, text.find_last_not_of(" \t") - first + 1);
    };
    const std::string_view text = trimmed(comment);
    if (text.rfind("name:", 0) != 0) return "";
    return std::string(trimmed(text.substr(5)));
}

void checkRuleName(const std::string& name, size_t rule) {
    const bool control =
        std::any_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; });
    const bool padded = name.front() == ' ' || name.back() == ' ';
    // FCL's block comments would swallow the name's text.
    const bool commentMarks = name.find("(*") != std::string::npos || name.find("*)") != std::string::npos;
    if (control || padded || commentMarks)
        throw SystemFileError("rule " + std::to_string(rule + 1) + " " + quotedText(name) +
                              ": a rule name there holds no control character, no \"(*\" or \"*)\", and no space at "
                              "either end");
}

}  // namespace

RuleLine ruleText(const SystemSpec& system, size_t r) {
    const RuleSpec& rule = system.rules[r];
    const std::string label = "rule " + std::to_string(r + 1);
    std::string antecedent;
    for (size_t i = 0; i < rule.antecedent.size(); ++i) {
        const float index = rule.antecedent[i];
        if (index == 0.0f) continue;
        if (!antecedent.empty()) antecedent += rule.connection == 2.0f ? " or " : " and ";
        antecedent += system.inputs[i].name + (index < 0.0f ? " is not " : " is ");
        antecedent += system.inputs[i].mfs[static_cast<size_t>(std::fabs(index)) - 1].name;
    }
    if (antecedent.empty()) {
        if (system.inputs.empty())
            throw SystemFileError(label +
                                  ": a rule without a condition is written \"INPUT is any\", and there is no input");
        antecedent = system.inputs[0].name + " is any";
    }
    std::string consequent;
    for (size_t o = 0; o < rule.consequent.size(); ++o) {
        const float index = rule.consequent[o];
        if (index == 0.0f) continue;
        if (!consequent.empty()) consequent += " and ";
        consequent += system.outputs[o].name + (index < 0.0f ? " is complement " : " is ");
        consequent += system.outputs[o].mfs[static_cast<size_t>(std::fabs(index)) - 1].name;
    }
    if (consequent.empty()) throw SystemFileError(label + ": a rule without a conclusion cannot be written");
    std::string text = "if " + antecedent + " then " + consequent;
    if (std::bit_cast<uint32_t>(rule.weight) != std::bit_cast<uint32_t>(1.0f))
        text += " with " + peerNumber(rule.weight);
    if (!rule.name.empty()) checkRuleName(rule.name, r);
    return {text, rule.name};
}

RuleSpec ruleOf(const SystemSpec& system, const VariableIndex& inputIndex, const VariableIndex& outputIndex,
                const std::vector<Word>& words, const Word& end, std::string_view comment, Dialect dialect) {
    const Variables inputs{system.inputs, inputIndex, "input"};
    const Variables outputs{system.outputs, outputIndex, "output"};
    for (const Word& word : words)
        if (word.text.find_first_of("()") != std::string::npos)
            failAt(word, "grouping with parentheses has no korvan counterpart");
    RuleSpec rule;
    rule.name = ruleNameIn(comment);
    rule.antecedent.assign(system.inputs.size(), 0.0f);
    rule.consequent.assign(system.outputs.size(), 0.0f);
    RuleWords reading{words, end, dialect};
    reading.expect("if");
    std::string connective;
    size_t conditions = 0;
    bool any = false;
    while (true) {
        const Proposition condition = proposition(reading, inputs, false, {"and", "or", "then"});
        ++conditions;
        any = any || condition.term == 0.0f;
        if (rule.antecedent[condition.variable] != 0.0f)
            failAt(condition.at,
                   "input " + quotedText(condition.at.text) + " is tested twice; a korvan rule tests each input once");
        rule.antecedent[condition.variable] = condition.term;
        if (any && conditions > 1) failAt(condition.at, "\"any\" stands alone in a condition korvan reads");
        if (reading.isKeyword("then")) break;
        const Word& joint = reading.take("\"and\", \"or\" or \"then\"");
        const std::string joined = lowerText(joint.text);
        if (!connective.empty() && joined != connective)
            failAt(joint, "a condition mixing \"and\" and \"or\" has no korvan counterpart");
        connective = joined;
    }
    rule.connection = connective == "or" ? 2.0f : 1.0f;
    reading.expect("then");
    while (true) {
        const Proposition conclusion = proposition(reading, outputs, true, {"and", "with"});
        if (rule.consequent[conclusion.variable] != 0.0f)
            failAt(conclusion.at, "output " + quotedText(conclusion.at.text) + " is concluded twice");
        rule.consequent[conclusion.variable] = conclusion.term;
        if (!reading.isKeyword("and")) break;
        ++reading.at;
    }
    if (reading.isKeyword("with")) {
        ++reading.at;
        rule.weight = readSingle(reading.take("the rule's weight"));
    }
    if (!reading.done())
        failAt(reading.words[reading.at],
               "expected the end of the rule, got " + quotedText(reading.words[reading.at].text));
    return rule;
}

}  // namespace korvan::frontend
