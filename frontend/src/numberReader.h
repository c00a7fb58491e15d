// How value files and system files read a number, the one rule for both. A decimal (a JSON number, or
// text where decimals are allowed) is its nearest double, rounded to single for a single. "NaN", "Inf"
// and "-Inf" are those values. A C99 hexadecimal float is read exactly and rounded once, straight to the
// precision asked for. Underflow is gradual, for hexadecimal as for decimal: a number too small for the
// precision becomes its nearest subnormal or zero. A number whose nearest value would be infinite, its
// magnitude beyond the precision's largest finite value, is refused.
#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace korvan::frontend {

enum class NumberStatus { Read, NotANumber, BeyondRange };

// Which strings are numbers: the special forms (value files), or those and decimals (system files).
enum class NumberStrings { Special, SpecialOrDecimal };

// T is double or float.
template <typename T>
NumberStatus readNumberText(std::string_view text, NumberStrings strings, T& value);
// A JSON number or a string as above. An infinite JSON number (only a document built in memory holds
// one) is that infinity.
template <typename T>
NumberStatus readNumber(const nlohmann::ordered_json& json, NumberStrings strings, T& value);

// The number as the document writes it: a string's text, a JSON number's shortest form.
std::string numberShown(const nlohmann::ordered_json& json);
// "0x1p2000 is beyond the range of a double (magnitude at most 1.7976931348623157e308)".
template <typename T>
std::string beyondRangeText(const std::string& number);

// One step from a JSON value to one inside it: a key of an object or a position in an array.
struct JsonStep {
    bool isIndex = false;
    std::string key;
    size_t index = 0;
};

// JSON text with a decimal number beyond the range of a double, which the parser refuses: the number as
// written and the steps from the document to it.
struct JsonNumberBeyondRange {
    std::vector<JsonStep> path;
    std::string number;
};

// The document of a JSON text. A number beyond the range of a double throws JsonNumberBeyondRange; other
// faults throw the parser's own exceptions.
nlohmann::ordered_json parseJsonText(std::string_view text);

}  // namespace korvan::frontend
