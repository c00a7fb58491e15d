// How value files, system files and command-line numbers read a number, the one rule for all. A decimal
// (a JSON number, or text where decimals are allowed) is its nearest double, rounded to single for a
// single. "NaN", "Inf" and "-Inf" are those values. A C99 hexadecimal float is read exactly: one that the
// precision asked for cannot hold exactly is refused, never rounded. A nonzero number whose nearest value
// in the precision is zero is refused as too small, and one whose nearest value would be infinite, its
// magnitude beyond the precision's largest finite value, as beyond the range; a number nearest to a
// subnormal is that subnormal. Zero keeps its sign, -0 included.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

namespace korvan::frontend {

enum class NumberStatus { Read, NotANumber, BeyondRange, TooSmall, NotExact };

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
// What is wrong with `number` for a status other than Read and NotANumber, the same words wherever it
// stands, e.g. "0x1p2000 is beyond the range of a double (magnitude at most 1.7976931348623157e308)".
template <typename T>
std::string numberFaultText(NumberStatus status, std::string_view number);

// Whether the significand of a decimal has a digit other than 0, so that the number is not zero.
bool writesNonzero(std::string_view decimal);

}  // namespace korvan::frontend
