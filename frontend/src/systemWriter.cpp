/*
 * Builds the JSON text of a fuzzy system by appending to one string, in a fixed key order and with
 * fixed indentation. writeSystemJson writes the settings, then passes the string to
 * appendVariables, appendRules and appendCases in turn. The commas depend on that order:
 * everything before the rules ends with a comma, the rules end without one, and each optional case
 * list brings its own in front. Strings are quoted by the JSON library, floats by appendNumber.
 */
#include <korvan/frontend/systemFormats.h>

#include <korvan/frontend/valueFile.h>

#include <nlohmann/json.hpp>

#include <bit>
#include <cmath>
#include <cstdint>

namespace korvan::frontend {
namespace {

// dump() with its default error handler throws a type_error when the text is not valid UTF-8, so
// such a name stops the whole write.
std::string quoted(const std::string& text) { return nlohmann::ordered_json(text).dump(); }

std::string numbers(const std::vector<float>& values) {
    std::string text = "[";
    for (size_t i = 0; i < values.size(); ++i) {
        if (i > 0) text += ", ";
        appendNumber(text, values[i]);
    }
    return text + "]";
}

void appendVariables(std::string& text, const char* key, const std::vector<VariableSpec>& variables) {
    text += std::string("  ") + quoted(key) + ": [";
    for (size_t v = 0; v < variables.size(); ++v) {
        const VariableSpec& variable = variables[v];
        text += std::string(v == 0 ? "\n" : ",\n") + "    {\"name\": " + quoted(variable.name) +
                ", \"range\": " + numbers({variable.low, variable.high});
        // Tests whether a fallback is present, not its value, so a default of 0 is still written.
        if (variable.fallback) {
            text += ", \"default\": ";
            appendNumber(text, *variable.fallback);
        }
        text += ", \"mfs\": [";
        for (size_t k = 0; k < variable.mfs.size(); ++k) {
            const MembershipFunctionSpec& mf = variable.mfs[k];
            text += std::string(k == 0 ? "\n" : ",\n") + "      {\"name\": " + quoted(mf.name) +
                    ", \"type\": " + quoted(mf.type) + ", \"params\": " + numbers(mf.params) + "}";
        }
        // An empty list closes on the same line, as "mfs": [], while a filled one puts its bracket
        // on a line of its own.
        text += variable.mfs.empty() ? "]}" : "\n    ]}";
    }
    text += variables.empty() ? "],\n" : "\n  ],\n";
}

// A rule's "if" or "then": the variables it names, to "NAME" or "not NAME".
std::string terms(const std::vector<VariableSpec>& variables, const std::vector<float>& indices) {
    // Indices count from 1 and a negative sign means "not": with indices {0, -2} the first
    // variable is skipped and the second gives "not " plus the name of mfs[1]. Each nonzero index
    // must have a variable at its position and a membership function at its magnitude.
    std::string text = "{";
    for (size_t v = 0; v < indices.size(); ++v) {
        if (indices[v] == 0.0f) continue;
        const std::string& name = variables[v].mfs[static_cast<size_t>(std::fabs(indices[v])) - 1].name;
        // A skipped variable leaves no term, so the comma depends on text beyond the opening brace
        // and not on v.
        text += (text.size() > 1 ? ", " : "") + quoted(variables[v].name) + ": " +
                quoted(indices[v] < 0.0f ? "not " + name : name);
    }
    return text + "}";
}

void appendRules(std::string& text, const SystemSpec& system) {
    text += "  \"rules\": [";
    for (size_t r = 0; r < system.rules.size(); ++r) {
        const RuleSpec& rule = system.rules[r];
        text += std::string(r == 0 ? "\n" : ",\n") + "    {";
        if (!rule.name.empty()) text += "\"name\": " + quoted(rule.name) + ", ";
        text += "\"if\": " + terms(system.inputs, rule.antecedent);
        // Only a connection of exactly 2 is written; for other values the key is left out.
        if (rule.connection == 2.0f) text += ", \"connection\": \"or\"";
        // A weight is left out only when its bits are those of 1.0; the next float below,
        // 0.99999994, is written.
        if (std::bit_cast<uint32_t>(rule.weight) != std::bit_cast<uint32_t>(1.0f)) {
            text += ", \"weight\": ";
            appendNumber(text, rule.weight);
        }
        text += ", \"then\": " + terms(system.outputs, rule.consequent) + "}";
    }
    text += system.rules.empty() ? "]" : "\n  ]";
}

void appendCases(std::string& text, const char* key, const std::vector<std::vector<float>>& cases) {
    // An empty list writes no key at all, unlike the variables and rules, which write an empty
    // array.
    if (cases.empty()) return;
    text += std::string(",\n  ") + quoted(key) + ": [";
    for (size_t c = 0; c < cases.size(); ++c) text += (c == 0 ? "\n    " : ",\n    ") + numbers(cases[c]);
    text += "\n  ]";
}

}  // namespace

std::string writeSystemJson(const SystemSpec& system) {
    std::string text = "{\n";
    text += "  \"andMethod\": " + quoted(system.andMethod) + ",\n";
    text += "  \"orMethod\": " + quoted(system.orMethod) + ",\n";
    text += "  \"implication\": " + quoted(system.implication) + ",\n";
    text += "  \"aggregation\": " + quoted(system.aggregation) + ",\n";
    text += "  \"defuzzification\": " + quoted(system.defuzzification) + ",\n";
    text += "  \"samples\": " + std::to_string(system.numSamples) + ",\n";
    appendVariables(text, "inputs", system.inputs);
    appendVariables(text, "outputs", system.outputs);
    appendRules(text, system);
    appendCases(text, "strengths", system.cases);
    appendCases(text, "values", system.values);
    return text + "\n}\n";
}

}  // namespace korvan::frontend
