#include "numberReader.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace korvan::frontend {
namespace {

using Json = nlohmann::ordered_json;

bool isHexText(const std::string& text) {
    const size_t start = (!text.empty() && (text[0] == '-' || text[0] == '+')) ? 1 : 0;
    return text.size() > start + 2 && text[start] == '0' && (text[start + 1] == 'x' || text[start + 1] == 'X');
}

bool isDecimalText(const std::string& text) {
    return !text.empty() && text.find_first_not_of("0123456789+-.eE") == std::string::npos;
}

// The hexadecimal digits go straight into T, so they are rounded once, if at all.
template <typename T>
T hexValue(const char* text, char** end) {
    if constexpr (sizeof(T) == sizeof(float))
        return std::strtof(text, end);
    else
        return std::strtod(text, end);
}

template <typename T>
NumberStatus finite(T number, T& value) {
    if (std::isinf(number)) return NumberStatus::BeyondRange;
    value = number;
    return NumberStatus::Read;
}

template <typename T>
const char* precisionName() {
    return sizeof(T) == sizeof(float) ? "single" : "double";
}

// Where the parser stopped at a number beyond the range of a double.
class NumberLocator : public nlohmann::json_sax<Json> {
public:
    JsonNumberBeyondRange fault;
    bool found = false;

    bool null() override { return valueDone(); }
    bool boolean(bool) override { return valueDone(); }
    bool number_integer(number_integer_t) override { return valueDone(); }
    bool number_unsigned(number_unsigned_t) override { return valueDone(); }
    bool number_float(number_float_t, const string_t&) override { return valueDone(); }
    bool string(string_t&) override { return valueDone(); }
    bool binary(binary_t&) override { return valueDone(); }
    bool start_object(std::size_t) override { return enter(false); }
    bool key(string_t& name) override {
        levels_.back().key = name;
        return true;
    }
    bool end_object() override { return leave(); }
    bool start_array(std::size_t) override { return enter(true); }
    bool end_array() override { return leave(); }
    bool parse_error(std::size_t, const std::string& token, const nlohmann::detail::exception& error) override {
        constexpr int kNumberOverflow = 406;
        found = error.id == kNumberOverflow;
        fault.number = token;
        for (const JsonStep& level : levels_) fault.path.push_back(level);
        return false;
    }

private:
    std::vector<JsonStep> levels_;  // index: the position of the value being read in that array

    bool valueDone() {
        if (!levels_.empty() && levels_.back().isIndex) ++levels_.back().index;
        return true;
    }
    bool enter(bool array) {
        levels_.push_back(JsonStep{array, "", 0});
        return true;
    }
    bool leave() {
        levels_.pop_back();
        return valueDone();
    }
};

}  // namespace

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
    char* end = nullptr;
    const char* const whole = text.c_str() + text.size();
    if (isHexText(text)) {
        const T number = hexValue<T>(text.c_str(), &end);
        return end == whole ? finite(number, value) : NumberStatus::NotANumber;
    }
    if (strings == NumberStrings::Special || !isDecimalText(text)) return NumberStatus::NotANumber;
    const double number = std::strtod(text.c_str(), &end);
    if (end != whole) return NumberStatus::NotANumber;
    return std::isinf(number) ? NumberStatus::BeyondRange : finite(static_cast<T>(number), value);
}

template <typename T>
NumberStatus readNumber(const Json& json, NumberStrings strings, T& value) {
    if (json.is_string()) return readNumberText(json.get_ref<const std::string&>(), strings, value);
    if (!json.is_number()) return NumberStatus::NotANumber;
    const double number = json.get<double>();
    if (std::isinf(number)) {
        value = static_cast<T>(number);
        return NumberStatus::Read;
    }
    return finite(static_cast<T>(number), value);
}

std::string numberShown(const Json& json) { return json.is_string() ? json.get<std::string>() : json.dump(); }

template <typename T>
std::string beyondRangeText(const std::string& number) {
    char text[32];
    const auto written = std::to_chars(text, text + sizeof text, std::numeric_limits<T>::max());
    std::string largest(text, written.ptr);
    if (const size_t plus = largest.find('+'); plus != std::string::npos) largest.erase(plus, 1);
    return number + " is beyond the range of a " + precisionName<T>() + " (magnitude at most " + largest + ")";
}

Json parseJsonText(std::string_view text) {
    try {
        return Json::parse(text);
    } catch (const Json::out_of_range&) {
        NumberLocator locator;
        Json::sax_parse(text, &locator);
        if (!locator.found) throw;
        throw locator.fault;
    }
}

template NumberStatus readNumberText<double>(std::string_view, NumberStrings, double&);
template NumberStatus readNumberText<float>(std::string_view, NumberStrings, float&);
template NumberStatus readNumber<double>(const Json&, NumberStrings, double&);
template NumberStatus readNumber<float>(const Json&, NumberStrings, float&);
template std::string beyondRangeText<double>(const std::string&);
template std::string beyondRangeText<float>(const std::string&);

}  // namespace korvan::frontend
