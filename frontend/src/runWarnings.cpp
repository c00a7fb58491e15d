/*
 * Collects warnings about a system that can run but may not do what was meant. systemWarnings
 * looks at the specification alone: methods named after a host function that does other work, and
 * membership functions with more parameters than their shape uses. StrengthCheck instead gathers
 * strengths over many cases through add and turns them into at most one warning at the end. Each
 * warning carries an identifier, its arguments and a finished message.
 */
#include <korvan/frontend/runWarnings.h>

#include <korvan/frontend/inputText.h>
#include <korvan/frontend/resultFormat.h>

#include "membership/shapeCatalogue.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <string_view>

namespace korvan::frontend {
namespace {

struct HostBuiltIn {
    std::string_view name;
    std::string_view does;
};

// Being listed here is not enough for a warning: "max" is a good aggregation but an odd
// implication, so the roles below decide.
constexpr HostBuiltIn kHostBuiltIns[] = {
    {"feval", "calls a function by its name"},
    {"message", "makes a message value"},
    {"warning", "issues a warning"},
    {"max", "the element-wise larger of two values"},
    {"min", "the element-wise smaller of two values"},
    {"plus", "the element-wise sum of two values"},
    {"minus", "the element-wise difference of two values"},
    {"times", "the element-wise product of two values"},
};

// The pointer to member lets a single loop check all five methods of a system. The key serves both
// as a warning argument and as the start of its message.
struct MethodRole {
    const char* key;
    std::string SystemSpec::*method;
    std::initializer_list<std::string_view> builtIn;  // never a host function for this key
    std::initializer_list<std::string_view> related;  // host functions that do the role's work
    const char* noun;
    const char* plural;
    const char* ownFunctions;  // which functions of one's own fit, when the host's do not
};

// An empty last text leaves out the advice about functions of one's own in roleNames.
const MethodRole kRoles[] = {
    {"implication", &SystemSpec::implication, {"min", "prod"}, {"times"}, "an implication", "implications", ""},
    {"andMethod", &SystemSpec::andMethod, {"min", "prod"}, {"times"}, "an and method", "and methods", ""},
    {"orMethod", &SystemSpec::orMethod, {"max", "probor"}, {"plus"}, "an or method", "or methods", ""},
    {"aggregation",
     &SystemSpec::aggregation,
     {"max", "sum", "probor"},
     {},
     "an aggregation",
     "aggregations",
     "host functions of your own that take the implied sets"},
    {"defuzzification",
     &SystemSpec::defuzzification,
     {"centroid", "bisector", "mom", "som", "lom"},
     {},
     "a defuzzification",
     "defuzzifications",
     "host functions of your own that take the points and the set"},
};

bool isAmong(std::initializer_list<std::string_view> names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// "implications are "min", "prod" and the host function "times"".
std::string roleNames(const MethodRole& role) {
    std::vector<std::string> names;
    for (const std::string_view name : role.builtIn) names.push_back(quotedText(name));
    for (const std::string_view name : role.related) names.push_back("the host function " + quotedText(name));
    if (*role.ownFunctions != '\0') names.emplace_back(role.ownFunctions);
    std::string text = std::string(role.plural) + " are ";
    // The separator is chosen by position: nothing before the first name, " and " before the last
    // and a comma between the others.
    for (size_t i = 0; i < names.size(); ++i) text += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
    return text;
}

// The pointer refers to the constant table, so it stays valid; null means the name is not listed.
const HostBuiltIn* hostBuiltIn(const std::string& name) {
    for (const HostBuiltIn& function : kHostBuiltIns)
        if (function.name == name) return &function;
    return nullptr;
}

// A name missing from the host list passes without a warning, as it may be a function of the
// user's own. For a listed name the role decides: "max" as the implication is neither "min" or
// "prod" nor the related "times", so it is reported, while "max" as the or method is accepted.
void addMethodWarnings(const SystemSpec& system, std::vector<WarningRecord>& warnings) {
    for (const MethodRole& role : kRoles) {
        const std::string& name = system.*role.method;
        const HostBuiltIn* function = hostBuiltIn(name);
        if (function == nullptr || isAmong(role.builtIn, name) || isAmong(role.related, name)) continue;
        warnings.push_back(WarningRecord{"korvan:run:UnrelatedMethod",
                                         {std::string(role.key), name},
                                         std::string(role.key) + ": " + quotedText(name) + " names the host function " +
                                             quotedText(name) + " (" + std::string(function->does) +
                                             "), which is not " + role.noun + "; " + roleNames(role)});
    }
}

// Only surplus parameters are reported here; an unknown shape or too few parameters pass silently.
void addSurplusWarnings(const std::vector<VariableSpec>& variables, const char* key, const char* noun,
                        std::vector<WarningRecord>& warnings) {
    for (size_t v = 0; v < variables.size(); ++v) {
        for (size_t k = 0; k < variables[v].mfs.size(); ++k) {
            const MembershipFunctionSpec& mf = variables[v].mfs[k];
            const ShapeInfo* shape = findShape(mf.type);
            if (shape == nullptr || mf.params.size() <= static_cast<size_t>(shape->parameterCount)) continue;
            // Positions count from 0, so the third function of the first input reads
            // inputs[0].mfs[2].params, followed by both names.
            const std::string place = std::string(key) + "[" + std::to_string(v) + "].mfs[" + std::to_string(k) +
                                      "].params (" + quotedText(mf.name) + " of " + noun + " " +
                                      quotedText(variables[v].name) + ")";
            warnings.push_back(WarningRecord{
                "korvan:run:SurplusParameters",
                {place, static_cast<int32_t>(shape->parameterCount), static_cast<int32_t>(mf.params.size())},
                place + ": " + mf.type + " uses " + std::to_string(shape->parameterCount) + " parameters, got " +
                    std::to_string(mf.params.size()) + "; the rest are ignored"});
        }
    }
}

// Written as a negated range test so that NaN, which fails every comparison, counts as outside.
bool outsideUnit(float strength) { return !(strength >= 0.0f && strength <= 1.0f); }

// Rules are numbered from 1 for the reader, and the name is added only if there is one.
std::string ruleText(const SystemSpec& system, size_t r) {
    const std::string number = "rule " + std::to_string(r + 1);
    return system.rules[r].name.empty() ? number : number + " (" + quotedText(system.rules[r].name) + ")";
}

}  // namespace

// The order is fixed: methods first, then inputs, then outputs.
std::vector<WarningRecord> systemWarnings(const SystemSpec& system) {
    std::vector<WarningRecord> warnings;
    addMethodWarnings(system, warnings);
    addSurplusWarnings(system.inputs, "inputs", "input", warnings);
    addSurplusWarnings(system.outputs, "outputs", "output", warnings);
    return warnings;
}

void StrengthCheck::add(int32_t caseNumber, const std::vector<float>& strengths) {
    for (size_t r = 0; r < strengths.size(); ++r) {
        // The count rises only for a strength outside the range, because || skips the increment
        // for the others. Only the first such strength gets past this line. For 0.5, 1.2 and NaN
        // in a first call, the count ends at 2 while 1.2 and rule index 1 are kept. Later calls
        // add to the same count.
        if (!outsideUnit(strengths[r]) || count++ > 0) continue;
        firstCase = caseNumber;
        firstRule = r;
        first = strengths[r];
    }
}

// Describes the first strength in full and the rest by number: a count of 4 adds "3 more given".
// The count among the arguments includes the first.
std::vector<WarningRecord> StrengthCheck::warnings() const {
    if (count == 0) return {};
    std::string message = source + ": case " + std::to_string(firstCase) + ", " + ruleText(*system, firstRule) +
                          ": the firing strength " +
                          (std::isnan(first) ? "is NaN" : numberText(first) + " is outside [0, 1]");
    if (count > 1) message += "; " + std::to_string(count - 1) + " more given are outside [0, 1] or NaN";
    return {WarningRecord{"korvan:run:StrengthOutOfRange",
                          {source, firstCase, static_cast<int32_t>(firstRule + 1), static_cast<double>(first),
                           static_cast<int32_t>(count)},
                          message}};
}

// The whole identifier is compared, so the warning's arguments and message play no part.
bool repeatsSystemWarning(const WarningRecord& warning) {
    return warning.identifier == "sorvel:general:warnFismf_RedundantParamValues";
}

}  // namespace korvan::frontend
