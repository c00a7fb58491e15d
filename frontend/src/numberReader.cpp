/*
 * Turns number text and JSON numbers into a float or double and reports the outcome as a status.
 * Text is tried first as one of the three special words, then as a hexadecimal float, and last,
 * where the caller allows it, as a decimal. Hexadecimal text is parsed twice: into digits and an
 * exponent to test exactness, and by the C library for the value. Rounded results pass through one
 * shared check for overflow and underflow, and the caller's value is written only when the status
 * is Read.
 */
#include "numberReader.h"

#include <korvan/frontend/inputText.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <optional>

namespace korvan::frontend {
namespace {

using Json = nlohmann::ordered_json;

// Keeps from strtod the other forms it would accept, such as "inf", "nan" and leading blanks. It
// checks characters only: "1e" passes here and is refused later because strtod stops before its
// end.
bool isDecimalText(std::string_view text) {
    return !text.empty() && text.find_first_not_of("0123456789+-.eE") == std::string::npos;
}

int hexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A hexadecimal float's value as its significant digits times a power of two: digits x 2^exponent, the
// digits without leading or trailing zeros (none for zero).
struct HexFloat {
    std::string digits;
    int64_t exponent = 0;
};

// The C99 form [+-]0x H*[.H*] [p[+-]D+], with a digit at least; none for other text.
std::optional<HexFloat> hexFloat(std::string_view text) {
    // The sign is only skipped, since exactness does not depend on it; readHex takes the signed
    // value from the text itself.
    size_t at = (!text.empty() && (text[0] == '-' || text[0] == '+')) ? 1 : 0;
    if (text.size() < at + 2 || text[at] != '0' || (text[at + 1] != 'x' && text[at + 1] != 'X')) return std::nullopt;
    at += 2;
    HexFloat hex;
    bool point = false;
    int64_t fractionDigits = 0;
    for (; at < text.size(); ++at) {
        if (hexDigitValue(text[at]) >= 0) {
            hex.digits += text[at];
            fractionDigits += point ? 1 : 0;
        } else if (text[at] == '.' && !point) {
            point = true;
        } else {
            break;
        }
    }
    if (hex.digits.empty()) return std::nullopt;
    if (at < text.size() && (text[at] == 'p' || text[at] == 'P')) {
        ++at;
        const bool negative = at < text.size() && text[at] == '-';
        if (at < text.size() && (text[at] == '-' || text[at] == '+')) ++at;
        if (at == text.size()) return std::nullopt;
        // Beyond this the number is infinite or zero in any precision; the exponent stops growing there.
        constexpr int64_t kExponentCap = int64_t{1} << 40;
        // The cap is applied after each digit, so the next multiplication by ten cannot overflow
        // however long the exponent is.
        for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at)
            hex.exponent = std::min(hex.exponent * 10 + (text[at] - '0'), kExponentCap);
        if (negative) hex.exponent = -hex.exponent;
    }
    if (at != text.size()) return std::nullopt;
    // Each hexadecimal digit after the point is worth four bits, so "0x1.8p3" becomes digits "18"
    // with exponent 3 - 4 = -1: 24 / 2 = 12.
    hex.exponent -= 4 * fractionDigits;
    // When all digits are zeros the search finds nothing and the minimum erases the whole string,
    // which is how zero comes to have no digits.
    hex.digits.erase(0, std::min(hex.digits.find_first_not_of('0'), hex.digits.size()));
    // Each zero dropped from the end multiplies by 16 through the exponent: "0x10" becomes "1"
    // with exponent 4.
    while (!hex.digits.empty() && hex.digits.back() == '0') {
        hex.digits.pop_back();
        hex.exponent += 4;
    }
    return hex;
}

// Whether T holds the value exactly: its bits fit T's significand and its lowest bit is no finer than
// T's smallest subnormal. The largest value is not checked here: beyond it the value rounds to infinity.
template <typename T>
bool holdsExactly(const HexFloat& hex) {
    if (hex.digits.empty()) return true;
    const auto first = static_cast<unsigned>(hexDigitValue(hex.digits.front()));
    const auto last = static_cast<unsigned>(hexDigitValue(hex.digits.back()));
    // The width from the highest set bit to the end of the last digit. Digits "18" give 4 + 1 = 5
    // bits; the 3 trailing zeros of the 8 come off below, leaving 2 significant bits.
    const auto bits = static_cast<int64_t>(4 * (hex.digits.size() - 1)) + std::bit_width(first);
    const int64_t trailingZeros = std::countr_zero(last);
    const int64_t lowestBit = hex.exponent + trailingZeros;
    // The exponent of the smallest subnormal: -125 - 24 = -149 for float, -1021 - 53 = -1074 for
    // double.
    constexpr int64_t kSmallestBit = std::numeric_limits<T>::min_exponent - std::numeric_limits<T>::digits;
    return bits - trailingZeros <= std::numeric_limits<T>::digits && lowestBit >= kSmallestBit;
}

template <typename T>
T nearest(const char* text, char** end) {
    // strtof rounds once, straight to single; going through strtod and narrowing would round
    // twice.
    if constexpr (sizeof(T) == sizeof(float))
        return std::strtof(text, end);
    else
        return std::strtod(text, end);
}

// The status of `number`, the nearest T to a number written `nonzero` or not.
template <typename T>
NumberStatus rounded(T number, bool nonzero, T& value) {
    if (std::isinf(number)) return NumberStatus::BeyondRange;
    if (number == 0 && nonzero) return NumberStatus::TooSmall;
    value = number;
    return NumberStatus::Read;
}

template <typename T>
NumberStatus readHex(const std::string& text, const HexFloat& hex, T& value) {
    T number = 0;
    // The result goes into a local first, so the caller's value stays untouched if the exactness
    // check fails. Range faults are reported ahead of NotExact. For a float, 0x1.000001p0 is in
    // range but needs 25 bits where 24 fit, so it is NotExact.
    const NumberStatus status = rounded(nearest<T>(text.c_str(), nullptr), !hex.digits.empty(), number);
    if (status != NumberStatus::Read) return status;
    if (!holdsExactly<T>(hex)) return NumberStatus::NotExact;
    value = number;
    return NumberStatus::Read;
}

template <typename T>
const char* precisionName() {
    return sizeof(T) == sizeof(float) ? "single" : "double";
}

// The shortest decimal of a limit, without a plus sign in its exponent.
template <typename T>
std::string limitText(T limit) {
    // The shortest form of a float or double fits well within 32 characters, so the conversion's
    // error code is not consulted.
    char text[32];
    const auto written = std::to_chars(text, text + sizeof text, limit);
    std::string shown(text, written.ptr);
    if (const size_t plus = shown.find('+'); plus != std::string::npos) shown.erase(plus, 1);
    return shown;
}

}  // namespace

bool writesNonzero(std::string_view decimal) {
    // The exponent's digits must not count: "0e5" is zero although it holds a 5, while "1e-400" is
    // not zero although its nearest double is.
    const std::string_view significand = decimal.substr(0, decimal.find_first_of("eE"));
    return significand.find_first_of("123456789") != std::string_view::npos;
}

template <typename T>
NumberStatus readNumberText(std::string_view view, NumberStrings strings, T& value) {
    const std::string text(view);
    if (text == "NaN") {
        value = std::numeric_limits<T>::quiet_NaN();
        return NumberStatus::Read;
    }
    if (text == "Inf" || text == "-Inf") {
        value = text[0] == '-' ? -std::numeric_limits<T>::infinity() : std::numeric_limits<T>::infinity();
        return NumberStatus::Read;
    }
    // Hexadecimal text is tried before `strings` is looked at, so it is accepted under both
    // settings.
    if (const std::optional<HexFloat> hex = hexFloat(text)) return readHex(text, *hex, value);
    if (strings == NumberStrings::Special || !isDecimalText(text)) return NumberStatus::NotANumber;
    char* end = nullptr;
    const double number = std::strtod(text.c_str(), &end);
    if (end != text.c_str() + text.size()) return NumberStatus::NotANumber;
    // Whether the number is nonzero is judged from the text, because strtod may already have
    // turned a tiny number into zero.
    return rounded(static_cast<T>(number), writesNonzero(text), value);
}

template <typename T>
NumberStatus readNumber(const Json& json, NumberStrings strings, T& value) {
    if (json.is_string()) return readNumberText(json.get_ref<const std::string&>(), strings, value);
    if (!json.is_number()) return NumberStatus::NotANumber;
    const double number = json.get<double>();
    // Infinity is handled before rounded(), which would report it as BeyondRange.
    if (std::isinf(number)) {
        value = static_cast<T>(number);
        return NumberStatus::Read;
    }
    // The JSON value is already a double, so the only underflow left to catch is in narrowing:
    // 1e-60 is nonzero as a double but zero as a float.
    return rounded(static_cast<T>(number), number != 0, value);
}

std::string numberShown(const Json& json) { return json.is_string() ? json.get<std::string>() : json.dump(); }

template <typename T>
std::string numberFaultText(NumberStatus status, std::string_view number) {
    const std::string shown = escapedText(leadingText(number, kQuotedLimit));
    const std::string precision = precisionName<T>();
    switch (status) {
        case NumberStatus::TooSmall:
            return shown + " is too small for a " + precision + " (it is not zero, yet nearest to zero; the " +
                   "smallest magnitude is " + limitText(std::numeric_limits<T>::denorm_min()) + ")";
        case NumberStatus::NotExact:
            return shown + " is not exactly a " + precision + " (a hexadecimal float is read exactly, not rounded)";
        // BeyondRange lands here; the header rules out Read and NotANumber as arguments.
        default:
            return shown + " is beyond the range of a " + precision + " (magnitude at most " +
                   limitText(std::numeric_limits<T>::max()) + ")";
    }
}

// The templates are defined in this source file, so other sources can link only to the types
// instantiated here.
template NumberStatus readNumberText<double>(std::string_view, NumberStrings, double&);
template NumberStatus readNumberText<float>(std::string_view, NumberStrings, float&);
template NumberStatus readNumber<double>(const Json&, NumberStrings, double&);
template NumberStatus readNumber<float>(const Json&, NumberStrings, float&);
template std::string numberFaultText<double>(NumberStatus, std::string_view);
template std::string numberFaultText<float>(NumberStatus, std::string_view);

}  // namespace korvan::frontend
