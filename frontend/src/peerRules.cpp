/*
 * Converts fuzzy rules between RuleSpec and the "if ... then ..." text of the peer formats.
 * ruleText writes a rule and ruleOf reads one from words already split, taking them left to right
 * through RuleWords and one proposition at a time. Both rest on the same encoding: one float per
 * variable, holding the 1-based number of a term, negative for "is not" and zero where the
 * variable plays no part. A construct that one side cannot express raises an error and is never
 * approximated.
 */
#include "peerRules.h"

#include <korvan/frontend/inputText.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>

namespace korvan::frontend {
namespace {

constexpr std::array<std::string_view, 4> kHedges{"very", "somewhat", "seldom", "extremely"};

bool sameKeyword(const Word& word, std::string_view keyword, Dialect dialect) {
    // FCL keywords match in any case, so `keyword` must be given in lower case; in the other case
    // the spelling must match exactly.
    return dialect == Dialect::Fcl ? lowerText(word.text) == keyword : word.text == keyword;
}

// The words of a rule, read from the first on.
struct RuleWords {
    const std::vector<Word>& words;
    // Stands for the place after the last word, so that an error about a rule that breaks off has
    // a position.
    const Word& end;
    Dialect dialect;
    size_t at = 0;

    bool done() const { return at == words.size(); }
    bool isKeyword(std::string_view keyword) const { return !done() && sameKeyword(words[at], keyword, dialect); }
    // Consumes a word; `expected` is used only for the message when none is left.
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

// fuzzylite's hedges other than "not" and "any".
bool isHedge(const Word& word, Dialect dialect) {
    return std::any_of(kHedges.begin(), kHedges.end(),
                       [&](std::string_view hedge) { return sameKeyword(word, hedge, dialect); });
}

// Needs at least one word, which its caller ensures.
std::string wordsText(const std::vector<Word>& words) {
    std::string text = words.front().text;
    for (size_t w = 1; w < words.size(); ++w) text += " " + words[w].text;
    return text;
}

// The variables of one kind with their names indexed.
struct Variables {
    const std::vector<VariableSpec>& specs;
    const VariableIndex& index;
    const char* noun;
};

// The position found serves both for `specs` and for the index's `terms`, so the two must list the
// variables in the same order.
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
    // The stop word is left unread, so the caller can tell which one ended the proposition.
    while (!rule.done() &&
           std::none_of(stops.begin(), stops.end(), [&](std::string_view s) { return rule.isKeyword(s); }))
        words.push_back(rule.words[rule.at++]);
    // Either the rule ended after "is" or a stop word follows at once; the error points to
    // whichever it was.
    if (words.empty()) failAt(rule.done() ? rule.end : rule.words[rule.at], "expected a term after \"is\"");
    const Word& first = words.front();
    // A variable's own term named "any" takes precedence over the keyword. In a conclusion "any"
    // has no special meaning and is looked up as a term.
    if (words.size() == 1 && !conclusion && sameKeyword(first, "any", rule.dialect) &&
        variables.index.terms[found.variable].count("any") == 0)
        return found;
    // "not" negates only when another word follows; alone it is looked up as a term name, and so
    // is a lone hedge word such as "very".
    const bool negated = sameKeyword(first, "not", rule.dialect);
    if (words.size() == 2 && negated && !conclusion) {
        // Adding 1 before negating keeps the first term apart from zero: "is not" with the second
        // term, at position 1, gives -2.
        found.term = -static_cast<float>(termNamed(variables, found.variable, words[1]) + 1);
        return found;
    }
    if (words.size() > 1 && negated && conclusion)
        failAt(first, "a \"not\" in a conclusion complements the rule's strength, which korvan cannot express");
    if (words.size() > 1 && isHedge(first, rule.dialect))
        failAt(first, "the hedge " + quotedText(first.text) + " has no korvan counterpart");
    // Catches what the cases above leave, such as "not very low" in a condition.
    if (words.size() > 1) failAt(first, "expected one term after \"is\", got " + quotedText(wordsText(words)));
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
    // Only a comment that starts with "name:" names the rule: " name: low tip " gives "low tip".
    // Other comments give no name.
    if (text.rfind("name:", 0) != 0) return "";
    return std::string(trimmed(text.substr(5)));
}

// "rule N", and its name where it has one.
std::string ruleLabel(const RuleSpec& rule, size_t r) {
    const std::string label = "rule " + std::to_string(r + 1);
    return rule.name.empty() ? label : label + " " + quotedText(rule.name);
}

// The name must not be empty, because its first and last characters are read; ruleText calls this
// only for a named rule.
void checkRuleName(const RuleSpec& rule, size_t r) {
    const std::string& name = rule.name;
    // The cast keeps bytes of UTF-8 text from being negative where char is signed, which would
    // count them as control characters.
    const bool control =
        std::any_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; });
    // ruleNameIn trims the name, so outer spaces would be lost when the rule is read again.
    const bool padded = name.front() == ' ' || name.back() == ' ';
    // FCL's block comments would swallow the name's text.
    const bool commentMarks = name.find("(*") != std::string::npos || name.find("*)") != std::string::npos;
    if (control || padded || commentMarks)
        throw SystemFileError(ruleLabel(rule, r) +
                              ": a rule name there holds no control character, no \"(*\" or \"*)\", and no space at "
                              "either end");
}

}  // namespace

// Term numbers are not checked here: each nonzero one must lie within its variable's list of
// terms, and neither list may be longer than the system's variables.
RuleLine ruleText(const SystemSpec& system, size_t r, Dialect dialect) {
    const RuleSpec& rule = system.rules[r];
    const std::string label = ruleLabel(rule, r);
    std::string antecedent;
    for (size_t i = 0; i < rule.antecedent.size(); ++i) {
        const float index = rule.antecedent[i];
        if (index == 0.0f) continue;
        if (!antecedent.empty()) antecedent += rule.connection == 2.0f ? " or " : " and ";
        // An index of -2 writes "is not" and picks position |-2| - 1 = 1, the second term.
        antecedent += system.inputs[i].name + (index < 0.0f ? " is not " : " is ");
        antecedent += system.inputs[i].mfs[static_cast<size_t>(std::fabs(index)) - 1].name;
    }
    // With every input unused, the first one is written as "is any", which ruleOf reads back as
    // all zeros.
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
        const std::string term = system.outputs[o].mfs[static_cast<size_t>(std::fabs(index)) - 1].name;
        if (index < 0.0f)
            throw SystemFileError(label + ": the conclusion " + quotedText(system.outputs[o].name + " is not " + term) +
                                  " limits the complement of a term, which " + formatName(dialect) + " cannot express");
        if (!consequent.empty()) consequent += " and ";
        consequent += system.outputs[o].name + " is " + term;
    }
    if (consequent.empty()) throw SystemFileError(label + ": a rule without a conclusion cannot be written");
    std::string text = "if " + antecedent + " then " + consequent;
    // A weight of exactly 1 is left out; ruleOf in turn sets the weight only where it meets
    // "with".
    if (std::bit_cast<uint32_t>(rule.weight) != std::bit_cast<uint32_t>(1.0f))
        text += " with " + peerNumber(rule.weight);
    if (!rule.name.empty()) checkRuleName(rule, r);
    // The name is returned beside the text, as ruleOf expects it in a comment and not among the
    // words.
    return {text, rule.name};
}

RuleSpec ruleOf(const SystemSpec& system, const VariableIndex& inputIndex, const VariableIndex& outputIndex,
                const std::vector<Word>& words, const Word& end, std::string_view comment, Dialect dialect) {
    const Variables inputs{system.inputs, inputIndex, "input"};
    const Variables outputs{system.outputs, outputIndex, "output"};
    // Done before any parsing, so that a bracket gets this message and not one about an unknown
    // name.
    for (const Word& word : words)
        if (word.text.find_first_of("()") != std::string::npos)
            failAt(word, "grouping with parentheses has no korvan counterpart");
    RuleSpec rule;
    rule.name = ruleNameIn(comment);
    // Zero means "not mentioned yet", which the checks for repeated variables below rely on.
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
        // Named terms are numbered from 1, so a zero can only have come from "any".
        any = any || condition.term == 0.0f;
        if (rule.antecedent[condition.variable] != 0.0f)
            failAt(condition.at,
                   "input " + quotedText(condition.at.text) + " is tested twice; a korvan rule tests each input once");
        rule.antecedent[condition.variable] = condition.term;
        // Checked after each condition, so "any" is refused whether it comes before or after
        // another one. This also catches "any" given twice for one input, which leaves a zero that
        // the check above does not notice.
        if (any && conditions > 1) failAt(condition.at, "\"any\" stands alone in a condition korvan reads");
        if (reading.isKeyword("then")) break;
        // proposition() stops only at one of its stop words or at the end, so the word taken here
        // is "and" or "or"; at the end take() raises the error.
        const Word& joint = reading.take("\"and\", \"or\" or \"then\"");
        // Lowered so that FCL's "AND" and "and" count as the same connective.
        const std::string joined = lowerText(joint.text);
        if (!connective.empty() && joined != connective)
            failAt(joint, "a condition mixing \"and\" and \"or\" has no korvan counterpart");
        connective = joined;
    }
    // A single condition has no connective and gets 1, the same as "and".
    rule.connection = connective == "or" ? 2.0f : 1.0f;
    reading.expect("then");
    while (true) {
        // "or" is not a stop word here, so in a conclusion it is gathered with the term's words
        // and refused there.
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
    // Reached with words left only when something follows the weight, since a conclusion reads up
    // to "and", "with" or the end.
    if (!reading.done())
        failAt(reading.words[reading.at],
               "expected the end of the rule, got " + quotedText(reading.words[reading.at].text));
    return rule;
}

}  // namespace korvan::frontend
