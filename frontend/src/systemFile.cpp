/*
 * Turns the JSON text of a system into a checked SystemSpec, together with the cases of firing
 * strengths or crisp inputs to run it on. The parsing functions hand down a place string, such as
 * rules[2].then, which opens the message of the SystemFileError thrown for a fault. Variables are
 * read before rules, because rule terms are resolved into numbers of the variables' functions, and
 * rules come before firing strengths, whose count and labels depend on them. parseSystem works on
 * a document already parsed; the text and file readers wrap it, and readSystemFile adds the path
 * to its faults.
 */
#include <korvan/frontend/systemFile.h>

#include <korvan/frontend/inputText.h>
#include <korvan/host.hpp>

#include "membership/shapeCatalogue.h"
#include "numberReader.h"
#include "text.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string_view>
#include <unordered_map>

namespace korvan::frontend {
namespace {

using Json = nlohmann::ordered_json;

// An empty place means the document as a whole, so the text then stands without a prefix. Because
// it never returns, functions such as readType and parseTerm can end in a call to it with no value
// to return.
[[noreturn]] void fail(const std::string& place, const std::string& text) {
    throw SystemFileError(place.empty() ? text : place + ": " + text);
}

// Keys can come straight from the document, so they pass through escapedText before they enter a
// message. At the top level there is no leading dot: "rules", not ".rules".
std::string member(const std::string& place, const std::string& key) {
    return place.empty() ? escapedText(key) : place + "." + escapedText(key);
}

std::string element(const std::string& place, size_t index) { return place + "[" + std::to_string(index) + "]"; }

// Builds the place from the outermost step inwards: the steps inputs, 0, name give inputs[0].name.
// That is the same form the parsing functions produce, so faults of JSON text and faults of
// content are located alike.
std::string placeOf(const std::vector<JsonStep>& path) {
    std::string place;
    for (const JsonStep& step : path) place = step.isIndex ? element(place, step.index) : member(place, step.key);
    return place;
}

// Names in the order given, found by hash.
using NameIndex = std::unordered_map<std::string, size_t>;

// Adds the name at `position`; the position of an earlier entry of the same name, or npos.
size_t earlierPosition(NameIndex& names, const std::string& name, size_t position) {
    // try_emplace leaves an existing entry as it is, so a repeated name reports its first holder
    // and the index goes on pointing there.
    const auto [entry, added] = names.try_emplace(name, position);
    return added ? std::string::npos : entry->second;
}

// The variables of one kind with their names and their functions' names indexed.
struct VariableNames {
    // A reference, not a copy: the vector must outlive this object and must not change while it is
    // in use. parseRules meets this by building the indexes once both variable lists are complete.
    const std::vector<VariableSpec>& variables;
    NameIndex positions;
    // Runs parallel to variables: functions[v] maps the function names of variable v to zero-based
    // positions.
    std::vector<NameIndex> functions;
};

VariableNames variableNames(const std::vector<VariableSpec>& variables) {
    VariableNames names{variables, {}, {}};
    for (size_t v = 0; v < variables.size(); ++v) {
        names.positions.try_emplace(variables[v].name, v);
        // An entry is added even for a variable without functions, which keeps functions[v] in
        // step with variables[v].
        NameIndex& functions = names.functions.emplace_back();
        for (size_t k = 0; k < variables[v].mfs.size(); ++k) functions.try_emplace(variables[v].mfs[k].name, k);
    }
    return names;
}

void requireObject(const Json& value, const std::string& place, const std::string& what) {
    if (!value.is_object()) fail(place, "expected " + what + " (a JSON object), got " + shownJson(value));
}

// Refusing unknown keys means that a misspelt optional key, say "wieght", cannot quietly leave the
// default in force. Callers check with requireObject first, so items() yields member names here.
void requireKnownKeys(const Json& object, const std::string& place, std::initializer_list<std::string_view> keys) {
    for (const auto& item : object.items()) {
        if (std::find(keys.begin(), keys.end(), item.key()) == keys.end())
            fail(member(place, item.key()), "unknown key");
    }
}

// The reference points into `object`, so it is good only while the document lives. A key whose
// value is null counts as present and is left to the caller's own type check.
const Json& requireKey(const Json& object, const std::string& place, const std::string& key) {
    const auto found = object.find(key);
    if (found == object.end()) fail(place, "missing " + quotedText(key));
    return *found;
}

std::string readName(const Json& value, const std::string& place) {
    if (!value.is_string()) fail(place, "expected a name (a string), got " + shownJson(value));
    const std::string name = value.get<std::string>();
    // An empty name in a RuleSpec means that the rule has none, so an explicit "" is refused
    // rather than taken for a missing name.
    if (name.empty()) fail(place, "a name may not be empty");
    if (!validUtf8(name)) fail(place, "a name must be valid UTF-8 text");
    return name;
}

// Only an absent key gives the fallback; a key set to null is present and fails as not being a
// string.
std::string readString(const Json& object, const std::string& place, const std::string& key,
                       const std::string& fallback) {
    const auto found = object.find(key);
    if (found == object.end()) return fallback;
    if (!found->is_string()) fail(member(place, key), "expected a string, got " + shownJson(*found));
    return found->get<std::string>();
}

// A whole number (written with or without a fraction of zero) within [low, high]; `shown` is the number as
// the message quotes it.
int64_t wholeNumber(double number, const std::string& place, int64_t low, int64_t high, const std::string& shown) {
    // The range test is written as a negation so that NaN, for which both comparisons are false,
    // is refused too. readWhole and overrideSamples rely on this, passing NaN for what is not a
    // number. A value of 101.0 passes, while 101.5 fails because its floor is 101.
    if (!(number >= static_cast<double>(low) && number <= static_cast<double>(high)) || std::floor(number) != number)
        fail(place,
             "expected a whole number from " + std::to_string(low) + " to " + std::to_string(high) + ", got " + shown);
    return static_cast<int64_t>(number);
}

int64_t readWhole(const Json& value, const std::string& place, int64_t low, int64_t high) {
    // NaN sends a non-number to the same range message as a bad number; shownJson(value) still
    // quotes what the document holds.
    const double number = value.is_number() ? value.get<double>() : std::numeric_limits<double>::quiet_NaN();
    return wholeNumber(number, place, low, high, shownJson(value));
}

// What differs between inputs and outputs is kept here as data, so that parseVariable and
// parseVariables serve both kinds.
struct VariableRole {
    const char* key;    // "inputs" or "outputs"
    const char* noun;   // "input" or "output"
    bool required;      // at least one variable must be given
    bool takesDefault;  // "default": the crisp value when no rule fired
};

// A system may do without inputs but not without outputs, and only outputs accept "default".
constexpr VariableRole kInputs{"inputs", "input", false, false};
constexpr VariableRole kOutputs{"outputs", "output", true, true};

// The parameter counts the built-in shapes need; surplus parameters are the module's to warn about.
void checkArity(const MembershipFunctionSpec& mf, const std::string& place) {
    const ShapeInfo* shape = findShape(mf.type);
    // A type outside the catalogue was accepted by readType as a host function, and the number of
    // parameters it takes is not known here.
    if (shape == nullptr) return;
    const size_t got = mf.params.size();
    const auto needed = static_cast<size_t>(shape->parameterCount);
    // For a shape that needs 3 parameters, 2 are refused in either case; 5 are refused only when
    // exactCount is set.
    if (shape->exactCount ? got != needed : got < needed) {
        fail(place, mf.type + " needs " + (shape->exactCount ? "exactly " : "") + std::to_string(needed) +
                        " parameters, got " + std::to_string(got));
    }
}

std::string readType(const Json& value, const std::string& place) {
    if (!value.is_string()) fail(place, "expected a membership function type (a string), got " + shownJson(value));
    const std::string type = value.get<std::string>();
    // The catalogue is asked first, so a built-in shape needs no host function of its name. The
    // host is asked only about a nonempty name that the catalogue lacks.
    if (findShape(type) != nullptr || (!type.empty() && hasHostFunction(type))) return type;
    // The message is built from the catalogue, so a shape added there appears here without further
    // change.
    std::string known;
    for (const ShapeInfo& shape : kShapeCatalogue) known += (known.empty() ? "" : ", ") + std::string(shape.name);
    fail(place, "unknown membership function type " + quotedText(type) + " (built in: " + known +
                    "; or the name of a host function)");
}

// "description" is accepted as a key, but its value is neither checked nor stored.
MembershipFunctionSpec parseMembershipFunction(const Json& value, const std::string& place) {
    requireObject(value, place, "a membership function");
    requireKnownKeys(value, place, {"name", "type", "params", "description"});
    MembershipFunctionSpec mf;
    mf.name = readName(requireKey(value, place, "name"), member(place, "name"));
    // parseTerm reads "not low" as the complement of low, so a function with that very name could
    // not be reached from a rule.
    if (mf.name.rfind("not ", 0) == 0)
        fail(member(place, "name"), "a name may not begin with \"not \" (that marks a complement in rules)");
    mf.type = readType(requireKey(value, place, "type"), member(place, "type"));
    const std::string paramsPlace = member(place, "params");
    const Json& params = requireKey(value, place, "params");
    if (!params.is_array()) fail(paramsPlace, "expected an array of numbers, got " + shownJson(params));
    for (size_t i = 0; i < params.size(); ++i) mf.params.push_back(parseSingle(params[i], element(paramsPlace, i)));
    // Comes last because it compares the type with the finished parameter list.
    checkArity(mf, paramsPlace);
    return mf;
}

void readRange(const Json& object, const std::string& place, VariableSpec& variable) {
    const std::string rangePlace = member(place, "range");
    const Json& range = requireKey(object, place, "range");
    if (!range.is_array() || range.size() != 2) fail(rangePlace, "expected [low, high], got " + shownJson(range));
    variable.low = parseSingle(range[0], element(rangePlace, 0));
    variable.high = parseSingle(range[1], element(rangePlace, 1));
    // isfinite stops infinities and NaN, and the strict comparison stops a range of no width such
    // as [5, 5], which would leave the sample points without a step.
    if (!(std::isfinite(variable.low) && std::isfinite(variable.high) && variable.low < variable.high))
        fail(rangePlace, "expected finite [low, high] with low < high, got " + shownJson(range));
    // The sample points step from low by fractions of the width: finite exactly when the width is.
    if (!std::isfinite(variable.high - variable.low))
        fail(rangePlace, "the width of " + shownJson(range) + " is beyond single precision");
}

VariableSpec parseVariable(const Json& value, const std::string& place, const VariableRole& role) {
    requireObject(value, place, std::string("an ") + role.noun + " variable");
    // For an input, "default" is refused here as an unknown key, so the lookup of it further down
    // can succeed only for an output.
    if (role.takesDefault)
        requireKnownKeys(value, place, {"name", "range", "mfs", "description", "default"});
    else
        requireKnownKeys(value, place, {"name", "range", "mfs", "description"});
    VariableSpec variable;
    variable.name = readName(requireKey(value, place, "name"), member(place, "name"));
    readRange(value, place, variable);
    const std::string mfsPlace = member(place, "mfs");
    const Json& mfs = requireKey(value, place, "mfs");
    if (!mfs.is_array()) fail(mfsPlace, "expected an array of membership functions, got " + shownJson(mfs));
    // Names need to be unique only within this variable; two variables may each have a function
    // called low.
    NameIndex names;
    // An empty array is accepted. The variable then has no functions, and a rule can give it only
    // 0 or null.
    for (size_t i = 0; i < mfs.size(); ++i) {
        const std::string mfPlace = element(mfsPlace, i);
        MembershipFunctionSpec mf = parseMembershipFunction(mfs[i], mfPlace);
        // The name is checked and quoted before mf is moved into the list, since its text cannot
        // be relied on after the move.
        if (const size_t earlier = earlierPosition(names, mf.name, i); earlier != std::string::npos)
            fail(member(mfPlace, "name"),
                 quotedText(mf.name) + " is already the name of " + element(mfsPlace, earlier));
        variable.mfs.push_back(std::move(mf));
    }
    // Without the key, fallback keeps the value that VariableSpec gives it.
    if (const auto fallback = value.find("default"); fallback != value.end())
        variable.fallback = parseSingle(*fallback, member(place, "default"));
    return variable;
}

std::vector<VariableSpec> parseVariables(const Json& document, const VariableRole& role) {
    std::vector<VariableSpec> variables;
    const auto found = document.find(role.key);
    // Leaving out "inputs" gives an empty list, the same as writing []. For outputs both forms are
    // faults, with a message each.
    if (found == document.end()) {
        if (role.required) fail("", "missing " + quotedText(role.key));
        return variables;
    }
    const std::string place = role.key;
    if (!found->is_array())
        fail(place, std::string("expected an array of ") + role.noun + " variables, got " + shownJson(*found));
    if (role.required && found->empty()) fail(place, std::string("at least one ") + role.noun + " variable is needed");
    // Each call has its own index, so an input and an output may share a name, while two inputs
    // may not.
    NameIndex names;
    for (size_t i = 0; i < found->size(); ++i) {
        const std::string variablePlace = element(place, i);
        VariableSpec variable = parseVariable((*found)[i], variablePlace, role);
        if (const size_t earlier = earlierPosition(names, variable.name, i); earlier != std::string::npos)
            fail(member(variablePlace, "name"),
                 quotedText(variable.name) + " is already the name of " + element(place, earlier));
        variables.push_back(std::move(variable));
    }
    return variables;
}

// One entry of a rule's "if" or "then": a function name, "not NAME", a signed function number, or null
// (no set).
float parseTerm(const Json& value, const std::string& place, const VariableSpec& variable, const NameIndex& functions,
                const char* noun) {
    // The result is a signed, one-based number: k for function k, -k for its complement and 0 for
    // no set. With the functions low, mid and high, "mid" gives 2 and "not mid" gives -2.
    const int64_t count = static_cast<int64_t>(variable.mfs.size());
    if (value.is_null()) return 0.0f;
    if (value.is_number()) {
        const double number = value.get<double>();
        // With three functions the whole numbers from -3 to 3 pass, while 4 and 1.5 fail. NaN
        // fails as well, since it is unequal to its own floor.
        if (std::floor(number) != number || std::fabs(number) > static_cast<double>(count)) {
            fail(place, shownJson(value) + " is not a membership function number of " + noun + " " +
                            quotedText(variable.name) + " (it has " + std::to_string(count) +
                            "; use -k for a complement, 0 for none)");
        }
        // Negative zero also equals 0, and is turned into plain zero here so that no sign is left
        // on "no set".
        return number == 0 ? 0.0f : static_cast<float>(number);
    }
    if (!value.is_string())
        fail(place, "expected a membership function name, \"not NAME\", a number or null, got " + shownJson(value));
    std::string name = value.get<std::string>();
    // Only one prefix is taken off: "not not low" looks for "not low", a name that
    // parseMembershipFunction lets no function have, and so it fails.
    const bool complement = name.rfind("not ", 0) == 0;
    if (complement) name = name.substr(4);
    if (const auto found = functions.find(name); found != functions.end()) {
        // Positions in the index start at zero. Adding one keeps 0 free for "no set" and gives the
        // first function a number that can carry a minus sign.
        const auto index = static_cast<float>(found->second + 1);
        return complement ? -index : index;
    }
    fail(place, "no membership function named " + quotedText(name) + " in " + noun + " " + quotedText(variable.name));
}

// A rule's "if" or "then": an object from variable names to terms, or an array with a term per variable.
std::vector<float> parseTerms(const Json& value, const std::string& place, const VariableNames& names,
                              const char* noun) {
    const std::vector<VariableSpec>& variables = names.variables;
    // Starting from zeros means that a variable an object does not mention takes no part in the
    // rule, and that the result has one entry per variable in both forms.
    std::vector<float> terms(variables.size(), 0.0f);
    if (value.is_array()) {
        // The array form goes by position, so it must be complete; null or 0 fills the place of a
        // variable without a set.
        if (value.size() != variables.size()) {
            fail(place, "expected one entry per " + std::string(noun) + " (" + std::to_string(variables.size()) +
                            "), got " + std::to_string(value.size()));
        }
        for (size_t v = 0; v < variables.size(); ++v)
            terms[v] = parseTerm(value[v], element(place, v), variables[v], names.functions[v], noun);
        return terms;
    }
    if (!value.is_object())
        fail(place, std::string("expected an object from ") + noun + " names to membership functions, got " +
                        shownJson(value));
    // Keys may come in any order, as the index maps each name to the variable's own position in
    // the result.
    for (const auto& item : value.items()) {
        const auto found = names.positions.find(item.key());
        if (found == names.positions.end())
            fail(member(place, item.key()), std::string("no ") + noun + " variable of that name");
        const size_t v = found->second;
        terms[v] = parseTerm(item.value(), member(place, item.key()), variables[v], names.functions[v], noun);
    }
    return terms;
}

// Signs, spaces, points and the empty text all fail, which lets findRule pass the text to strtol
// without checking for them again.
bool isAllDigits(const std::string& text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

// "rule N", the label of rule N when it has no name.
bool isRuleNumber(const std::string& text) { return text.rfind("rule ", 0) == 0 && isAllDigits(text.substr(5)); }

RuleSpec parseRule(const Json& value, const std::string& place, const VariableNames& inputs,
                   const VariableNames& outputs) {
    requireObject(value, place, "a rule");
    requireKnownKeys(value, place, {"name", "if", "then", "weight", "connection", "description"});
    RuleSpec rule;
    if (const auto name = value.find("name"); name != value.end()) {
        rule.name = readName(*name, member(place, "name"));
        // findRule looks for a name before it tries a number, so a rule named "2" would hide the
        // second rule from references by position.
        if (isAllDigits(rule.name) || isRuleNumber(rule.name))
            fail(member(place, "name"),
                 "a rule name may not be a number or \"rule N\" (those refer to rules by position)");
    }
    // A rule without "if" still needs one zero per input, because ruleMatrix in systemRecord.cpp
    // reads that many terms from each rule.
    rule.antecedent.assign(inputs.variables.size(), 0.0f);
    if (const auto antecedent = value.find("if"); antecedent != value.end())
        rule.antecedent = parseTerms(*antecedent, member(place, "if"), inputs, "input");
    // The key is required, but an empty object satisfies it and gives zeros for all outputs.
    rule.consequent = parseTerms(requireKey(value, place, "then"), member(place, "then"), outputs, "output");
    if (const auto weight = value.find("weight"); weight != value.end())
        rule.weight = parseSingle(*weight, member(place, "weight"));
    const std::string connection = readString(value, place, "connection", "and");
    if (connection != "and" && connection != "or")
        fail(member(place, "connection"), "expected \"and\" or \"or\", got " + quotedText(connection));
    // The record carries the connection as a number, 1 for and, 2 for or; ruleVector copies it
    // there unchanged.
    rule.connection = connection == "and" ? 1.0f : 2.0f;
    return rule;
}

// Reads the inputs and outputs already stored in `system`, so both must be in place before the
// call. An empty array is accepted and gives a system without rules.
std::vector<RuleSpec> parseRules(const Json& document, const SystemSpec& system) {
    const Json& rules = requireKey(document, "", "rules");
    if (!rules.is_array()) fail("rules", "expected an array of rules, got " + shownJson(rules));
    const VariableNames inputs = variableNames(system.inputs);
    const VariableNames outputs = variableNames(system.outputs);
    std::vector<RuleSpec> parsed;
    NameIndex names;
    for (size_t i = 0; i < rules.size(); ++i) {
        const std::string place = element("rules", i);
        RuleSpec rule = parseRule(rules[i], place, inputs, outputs);
        // Unnamed rules stay out of the index; otherwise the second of them would be refused as a
        // repeat of the first.
        if (const size_t earlier = rule.name.empty() ? std::string::npos : earlierPosition(names, rule.name, i);
            earlier != std::string::npos)
            fail(member(place, "name"), quotedText(rule.name) + " is already the name of " + element("rules", earlier));
        parsed.push_back(std::move(rule));
    }
    return parsed;
}

// A method key: one of its built-in names or the name of a host function; the first built-in is the default.
std::string readMethod(const Json& document, const std::string& key, std::initializer_list<std::string_view> builtIn) {
    const std::string method = readString(document, "", key, std::string(*builtIn.begin()));
    if (std::find(builtIn.begin(), builtIn.end(), method) != builtIn.end()) return method;
    // An empty string is not treated as a missing key: it is never put to the host and ends in the
    // message below.
    if (!method.empty() && hasHostFunction(method)) return method;
    std::string names;
    for (const std::string_view name : builtIn) names += (names.empty() ? "" : ", ") + quotedText(std::string(name));
    fail(key, "unknown method " + quotedText(method) + " (use " + names + " or the name of a host function)");
}

// The result holds numSamples x (numRules x numOutputs) singles: every extent and the count must fit int32.
void checkResultSize(const SystemSpec& system, const std::string& place) {
    // The count is worked out in 64 bits, so that a product beyond int32 is seen as too large
    // instead of wrapping round. For example, 50 rules and 2 outputs make 100 columns, and 101
    // samples then make 10100 values.
    const int64_t columns = static_cast<int64_t>(system.rules.size()) * static_cast<int64_t>(system.outputs.size());
    if (columns * system.numSamples > std::numeric_limits<int32_t>::max()) {
        fail(place, std::to_string(system.numSamples) + " samples of " + std::to_string(system.rules.size()) +
                        " rules and " + std::to_string(system.outputs.size()) + " outputs make a result too large");
    }
}

// The single a reading gave, or the fault at `place`: `number` is the number as written, `written` the
// value as the message quotes what is not a number.
float singleRead(NumberStatus status, float result, const std::string& place, const std::string& number,
                 const std::string& written) {
    if (status == NumberStatus::Read) return result;
    // A value recognised as a number but not readable as a single gets the reason that belongs to
    // its status; only what is no number at all falls through to the last message.
    if (status != NumberStatus::NotANumber) fail(place, numberFaultText<float>(status, number));
    fail(place, "expected a number, got " + written);
}

// One case, or an array of cases (place[i] names case i), each read by parseOne(value, place).
template <typename ParseOne>
std::vector<std::vector<float>> oneOrSeveral(const Json& value, const std::string& place, ParseOne parseOne) {
    // The first element decides: [0.2, 0.7] is one case, [[0.2, 0.7], [0.1, 0.3]] is two, and an
    // object is one. An empty array counts as one case without values, which passes only where
    // none are needed. If a later element is of another kind, parseOne refuses it.
    const bool severalCases = value.is_array() && !value.empty() && (value[0].is_array() || value[0].is_object());
    if (!severalCases) return {parseOne(value, place)};
    std::vector<std::vector<float>> cases;
    for (size_t i = 0; i < value.size(); ++i) cases.push_back(parseOne(value[i], element(place, i)));
    return cases;
}

// The firing strengths of one case, with the rules indexed once for every case.
std::vector<float> strengthsOf(const SystemSpec& system, const RuleIndex& rules, const Json& value,
                               const std::string& place) {
    const size_t numRules = system.rules.size();
    std::vector<float> strengths(numRules, 0.0f);
    if (value.is_array()) {
        if (value.size() != numRules) {
            fail(place, std::to_string(numRules) + " rules need " + std::to_string(numRules) +
                            " firing strengths, got " + std::to_string(value.size()));
        }
        for (size_t r = 0; r < numRules; ++r) strengths[r] = parseSingle(value[r], element(place, r));
        return strengths;
    }
    if (!value.is_object())
        fail(place,
             "expected firing strengths (an array with one number per rule, or an object from rules to numbers), "
             "got " +
                 shownJson(value));
    // Kept apart from the strengths because 0 is a valid strength and so cannot stand for "not
    // given".
    std::vector<bool> given(numRules, false);
    for (const auto& item : value.items()) {
        const int32_t rule = findRule(rules, item.key());
        // Must come before the casts below, as -1 turned into size_t would index far outside both
        // vectors.
        if (rule < 0) fail(member(place, item.key()), "no rule of that name or number");
        // Different keys can mean the same rule: if the first rule is named cold, then "cold", "1"
        // and "rule 1" all lead to index 0. Repeats are therefore found by rule, not by key.
        if (given[static_cast<size_t>(rule)])
            fail(member(place, item.key()),
                 "a second firing strength for " + escapedText(ruleLabel(system, static_cast<size_t>(rule))));
        given[static_cast<size_t>(rule)] = true;
        strengths[static_cast<size_t>(rule)] = parseSingle(item.value(), member(place, item.key()));
    }
    // An object must cover each rule; the first one missing, in rule order, is the one reported.
    for (size_t r = 0; r < numRules; ++r) {
        if (!given[r]) fail(place, "no firing strength for " + escapedText(ruleLabel(system, r)));
    }
    return strengths;
}

}  // namespace

// Shares singleRead with parseSingleText, so a number is judged and reported in the same way
// whether it stands in a document or in plain text.
float parseSingle(const nlohmann::ordered_json& value, const std::string& place) {
    float result = 0.0f;
    const NumberStatus status = readNumber(value, NumberStrings::SpecialOrDecimal, result);
    return singleRead(status, result, place, numberShown(value), shownJson(value));
}

float parseSingleText(const std::string& text, const std::string& place) {
    float result = 0.0f;
    const NumberStatus status = readNumberText(text, NumberStrings::SpecialOrDecimal, result);
    return singleRead(status, result, place, text, quotedText(text));
}

// The parameter placeOf is the caller's function from index to place; inside this body it hides
// the function of that name that works on JSON paths.
std::vector<float> parseSingles(std::span<const double> values, const std::function<std::string(size_t)>& placeOf) {
    std::vector<float> singles(values.size());
    for (size_t i = 0; i < values.size(); ++i) {
        // Wrapping the double as JSON puts it under the same rules as a number read from a
        // document.
        const Json number = values[i];
        // The place and the quoted texts are built only once a reading has failed, so good values
        // cost no string work. parseSingle then repeats the reading, meets the same fault and
        // throws it with the message.
        if (readNumber(number, NumberStrings::SpecialOrDecimal, singles[i]) != NumberStatus::Read)
            singles[i] = parseSingle(number, placeOf(i));
    }
    return singles;
}

// True for whatever is a number, even one with another fault, so a true result does not promise
// that parseSingleText will succeed.
bool isNumberText(const std::string& text) {
    float ignored = 0.0f;
    return readNumberText(text, NumberStrings::SpecialOrDecimal, ignored) != NumberStatus::NotANumber;
}

// Indexes the rules anew on each call; for several cases, parseCases builds the index once and
// shares it.
std::vector<float> parseStrengths(const SystemSpec& system, const nlohmann::ordered_json& value,
                                  const std::string& place) {
    return strengthsOf(system, indexRules(system), value, place);
}

std::vector<std::vector<float>> parseCases(const SystemSpec& system, const nlohmann::ordered_json& value,
                                           const std::string& place) {
    const RuleIndex rules = indexRules(system);
    return oneOrSeveral(value, place, [&](const Json& one, const std::string& onePlace) {
        return strengthsOf(system, rules, one, onePlace);
    });
}

std::vector<float> parseInputValues(const SystemSpec& system, const nlohmann::ordered_json& value,
                                    const std::string& place) {
    const size_t numInputs = system.inputs.size();
    std::vector<float> values;
    if (value.is_array()) {
        if (value.size() != numInputs) {
            fail(place, std::to_string(numInputs) + " inputs need " + std::to_string(numInputs) + " values, got " +
                            std::to_string(value.size()));
        }
        for (size_t i = 0; i < numInputs; ++i) values.push_back(parseSingle(value[i], element(place, i)));
        return values;
    }
    if (!value.is_object())
        fail(place,
             "expected crisp inputs (an array with one number per input, or an object from input names to numbers), "
             "got " +
                 shownJson(value));
    // Unknown names are looked for before missing ones, so a misspelt input is answered with the
    // list of known names rather than with "no value for input".
    for (const auto& item : value.items()) {
        const auto named = std::find_if(system.inputs.begin(), system.inputs.end(),
                                        [&](const VariableSpec& input) { return input.name == item.key(); });
        if (named == system.inputs.end())
            fail(member(place, item.key()),
                 "no input variable of that name (" + knownNames(system.inputs, "inputs") + ")");
    }
    // Goes through the system's inputs, not the object's keys, to put the values in input order:
    // {"b": 2, "a": 1} with inputs a and b gives 1, 2.
    for (const VariableSpec& input : system.inputs) {
        const auto found = value.find(input.name);
        if (found == value.end()) fail(place, "no value for input " + quotedText(input.name));
        values.push_back(parseSingle(*found, member(place, input.name)));
    }
    return values;
}

std::vector<std::vector<float>> parseInputCases(const SystemSpec& system, const nlohmann::ordered_json& value,
                                                const std::string& place) {
    return oneOrSeveral(value, place, [&](const Json& one, const std::string& onePlace) {
        return parseInputValues(system, one, onePlace);
    });
}

std::string knownNames(const std::vector<VariableSpec>& variables, const std::string& kind) {
    if (variables.empty()) return "the system has no " + kind;
    std::string text = "the " + kind + " are ";
    // Limits the length of the message. If the limit were 10, twelve variables would be listed as
    // ten names followed by " and 2 more".
    const size_t shown = std::min(variables.size(), kMaxNamesShown);
    for (size_t v = 0; v < shown; ++v) text += (v == 0 ? "" : ", ") + quotedText(variables[v].name);
    if (shown < variables.size()) text += " and " + std::to_string(variables.size() - shown) + " more";
    return text;
}

// `rule` is a zero-based index and must be within range, while the label counts from one: an
// unnamed rule at index 0 is "rule 1", which findRule turns back into 0.
std::string ruleLabel(const SystemSpec& system, size_t rule) {
    const std::string& name = system.rules[rule].name;
    return name.empty() ? "rule " + std::to_string(rule + 1) : name;
}

RuleIndex indexRules(const SystemSpec& system) {
    RuleIndex index;
    // The count travels with the names, so that findRule can check a number without having the
    // system at hand.
    index.count = system.rules.size();
    // Unnamed rules are left out and can be reached only by number.
    for (size_t r = 0; r < system.rules.size(); ++r)
        if (!system.rules[r].name.empty()) index.names.try_emplace(system.rules[r].name, static_cast<int32_t>(r));
    return index;
}

int32_t findRule(const RuleIndex& rules, const std::string& reference) {
    // Names go first; whatever is not a name is then tried as a number.
    if (const auto named = rules.names.find(reference); named != rules.names.end()) return named->second;
    // "rule 3" and "3" both come down to the digits "3".
    const std::string digits = isRuleNumber(reference) ? reference.substr(5) : reference;
    // Nine digits at most keep the value within a 32-bit long and within int32_t, so neither
    // strtol nor the cast below can overflow.
    if (!isAllDigits(digits) || digits.size() > 9) return -1;
    const long number = std::strtol(digits.c_str(), nullptr, 10);
    // Numbers count from one: with four rules, "4" gives index 3, while "0" and "5" give -1.
    if (number < 1 || static_cast<size_t>(number) > rules.count) return -1;
    return static_cast<int32_t>(number - 1);
}

// Builds an index for this one lookup. With many references, build it once with indexRules and use
// the other overload.
int32_t findRule(const SystemSpec& system, const std::string& reference) {
    return findRule(indexRules(system), reference);
}

SystemSpec parseSystem(const nlohmann::ordered_json& document) {
    requireObject(document, "", "a system");
    requireKnownKeys(document, "",
                     {"name", "description", "implication", "andMethod", "orMethod", "aggregation", "defuzzification",
                      "samples", "inputs", "outputs", "rules", "strengths", "values"});
    SystemSpec system;
    system.inputs = parseVariables(document, kInputs);
    system.outputs = parseVariables(document, kOutputs);
    system.rules = parseRules(document, system);
    if (const auto samples = document.find("samples"); samples != document.end())
        system.numSamples = static_cast<int32_t>(readWhole(*samples, "samples", 1, kMaxSamples));
    // Checked even when "samples" is absent, since the default count can also be too large for
    // many rules and outputs.
    checkResultSize(system, "samples");
    // In these lists the order matters: moving another name to the front changes what a document
    // without the key means.
    system.implication = readMethod(document, "implication", {"min", "prod"});
    system.andMethod = readMethod(document, "andMethod", {"min", "prod"});
    system.orMethod = readMethod(document, "orMethod", {"max", "probor"});
    system.aggregation = readMethod(document, "aggregation", {"max", "sum", "probor"});
    system.defuzzification = readMethod(document, "defuzzification", {"centroid", "bisector", "mom", "som", "lom"});
    // "strengths" and "values" are independent of each other; a document may have both, either or
    // neither.
    if (const auto strengths = document.find("strengths"); strengths != document.end())
        system.cases = parseCases(system, *strengths, "strengths");
    if (const auto values = document.find("values"); values != document.end())
        system.values = parseInputCases(system, *values, "values");
    return system;
}

std::string readTextFile(const std::string& path) {
    try {
        return readFileText(path);
    } catch (const FileReadError& error) {
        // Turned into the exception type the parsing functions use, so that callers can handle
        // unreadable files and faulty systems in one place.
        throw SystemFileError(error.what());
    }
}

namespace {

// The document of JSON text; a fault raises SystemFileError starting with `prefix` ("PATH: " or nothing).
JsonDocument parsedJson(std::string_view text, const std::string& prefix) {
    try {
        return parseJson(text);
    } catch (const JsonTextError& fault) {
        // A position in the text takes precedence over a path to a value. If both are empty, the
        // message follows the prefix directly.
        const std::string place = fault.position.empty() ? placeOf(fault.path) : fault.position;
        throw SystemFileError(prefix + (place.empty() ? "" : place + ": ") + fault.what());
    }
}

}  // namespace

void overrideSamples(SystemSpec& system, const std::string& text, const std::string& place) {
    // Read as a double because a single would round 16777217 to 16777216, and the limit would then
    // be applied to a different number from the one written.
    double number = 0.0;
    // A failed reading of whatever kind becomes NaN, which wholeNumber refuses while quoting the
    // text as given.
    if (readNumberText(text, NumberStrings::SpecialOrDecimal, number) != NumberStatus::Read)
        number = std::numeric_limits<double>::quiet_NaN();
    system.numSamples = static_cast<int32_t>(wholeNumber(number, place, 1, kMaxSamples, escapedText(text)));
    // Reads the count just stored, so it has to follow the assignment. If it throws, system keeps
    // the new count.
    checkResultSize(system, place);
}

JsonDocument readJsonFile(const std::string& path) { return parsedJson(readTextFile(path), escapedText(path) + ": "); }

SystemSpec parseSystemText(std::string_view text) {
    const JsonDocument document = parsedJson(text, "");
    return parseSystem(document);
}

SystemSpec readSystemFile(const std::string& path) {
    // Stays outside the try block: JSON faults already begin with the path here, and the handler
    // below would add it a second time.
    const JsonDocument document = readJsonFile(path);
    try {
        return parseSystem(document);
    } catch (const SystemFileError& e) {
        throw SystemFileError(escapedText(path) + ": " + e.what());
    }
}

}  // namespace korvan::frontend
