// The system file of `korvan run`: a readable description of a Mamdani inference system in JSON, read and
// checked into plain records. Every error names its place in the file's own terms, e.g.
// "outputs[1].mfs[2].params: trimf needs 3 parameters, got 2" (array positions count from 0).
#pragma once

#include <korvan/frontend/jsonReader.h>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace korvan::frontend {

// A fault in a system file or a strengths file: the text names the place and what is wrong.
class SystemFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct MembershipFunctionSpec {
    std::string name;
    std::string type;  // a built-in shape or the name of a host function
    std::vector<float> params;
};

struct VariableSpec {
    std::string name;
    float low = 0.0f;
    float high = 0.0f;
    std::vector<MembershipFunctionSpec> mfs;
    std::optional<float> fallback;  // an output's "default": its crisp value when no rule fired for it
};

// One rule. antecedent has an entry per input, consequent one per output: 0 for none, k for function k
// of that variable, -k for its complement.
struct RuleSpec {
    std::string name;  // empty for an unnamed rule
    std::vector<float> antecedent;
    std::vector<float> consequent;
    float weight = 1.0f;
    float connection = 1.0f;  // 1 "and", 2 "or"
};

struct SystemSpec {
    std::string andMethod = "min";
    std::string orMethod = "max";
    std::string implication = "min";
    std::string aggregation = "max";
    std::string defuzzification = "centroid";
    int32_t numSamples = 101;
    std::vector<VariableSpec> inputs;
    std::vector<VariableSpec> outputs;
    std::vector<RuleSpec> rules;
    std::vector<std::vector<float>> cases;   // firing strengths given in the file, one row per case
    std::vector<std::vector<float>> values;  // crisp inputs given in the file, one row per case, one per input
};

inline constexpr int32_t kMaxSamples = 1000000;

// The contents of a file, or SystemFileError "cannot read PATH: reason".
std::string readTextFile(const std::string& path);
// A JSON file read as every front end reads JSON (jsonReader.h), or SystemFileError naming the file and
// the place: the line and column where its text stops being JSON, or the value at fault.
JsonDocument readJsonFile(const std::string& path);

// Reads and checks a system file; a fault raises SystemFileError naming the file and the place.
SystemSpec readSystemFile(const std::string& path);
// Checks a parsed document; a fault raises SystemFileError naming the place.
SystemSpec parseSystem(const nlohmann::ordered_json& document);
// Reads and checks a system given as JSON text; a fault raises SystemFileError naming the place: the line
// and column where the text stops being JSON, or the value at fault.
SystemSpec parseSystemText(std::string_view text);

// The number of samples from text (a command-line option at `place`), checked as the file's "samples" is:
// a whole number from 1 to kMaxSamples whose result size fits; a fault raises SystemFileError naming `place`.
void overrideSamples(SystemSpec& system, const std::string& text, const std::string& place);

// The variables' names for a message that names a variable the system lacks: "the inputs are "a", "b""
// (`kind` is "inputs" or "outputs"), the first kMaxNamesShown of them and how many more.
inline constexpr size_t kMaxNamesShown = 8;
std::string knownNames(const std::vector<VariableSpec>& variables, const std::string& kind);

// The rule's name, or "rule N" (N counting from 1) for an unnamed rule.
std::string ruleLabel(const SystemSpec& system, size_t rule);
// The rules of a system as references find them: the named rules by hash, the others by number.
struct RuleIndex {
    std::unordered_map<std::string, int32_t> names;
    size_t count = 0;
};
RuleIndex indexRules(const SystemSpec& system);
// The rule a reference names: its name, its number counting from 1, or "rule N". -1 when none does.
// Reading many references, index the rules once.
int32_t findRule(const RuleIndex& rules, const std::string& reference);
int32_t findRule(const SystemSpec& system, const std::string& reference);

// The firing strengths of one case, read from a JSON value at `place`: an array with one number per rule
// or an object from rule references to numbers that names every rule once.
std::vector<float> parseStrengths(const SystemSpec& system, const nlohmann::ordered_json& value,
                                  const std::string& place);

// One case or several: a single case as above, or an array of them (place[i] names case i).
std::vector<std::vector<float>> parseCases(const SystemSpec& system, const nlohmann::ordered_json& value,
                                           const std::string& place);

// The crisp inputs of one case, read from a JSON value at `place`: an array with one number per input in
// input order, or an object from input names to numbers that names every input once.
std::vector<float> parseInputValues(const SystemSpec& system, const nlohmann::ordered_json& value,
                                    const std::string& place);

// One case of crisp inputs or several: a single case as above, or an array of them (place[i] names case i).
std::vector<std::vector<float>> parseInputCases(const SystemSpec& system, const nlohmann::ordered_json& value,
                                                const std::string& place);

// A number as the system file writes it: a JSON number, or a string holding a decimal, "NaN", "Inf",
// "-Inf" or a C99 hexadecimal float, converted to single as value files convert it: a decimal through its
// nearest double, a hexadecimal float exactly. A hexadecimal float a single cannot hold exactly, a
// nonzero number nearest to zero in single, a number beyond the single range, or not a number, raises
// SystemFileError naming `place`; a number nearest to a subnormal is that subnormal.
float parseSingle(const nlohmann::ordered_json& value, const std::string& place);
// The same for text (a command-line or CSV field).
float parseSingleText(const std::string& text, const std::string& place);
// Doubles converted as parseSingle converts JSON numbers (NaN and the infinities as they are); the first that
// fails raises SystemFileError at placeOf(i), built only then.
std::vector<float> parseSingles(std::span<const double> values, const std::function<std::string(size_t i)>& placeOf);
// Whether the text is written as a number, in the single range or not.
bool isNumberText(const std::string& text);

}  // namespace korvan::frontend
