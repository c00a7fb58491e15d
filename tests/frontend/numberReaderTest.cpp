// Value files and system files read numbers by one rule: a decimal is its nearest double (then rounded to
// single), a hexadecimal float is rounded once into the precision asked for, underflow is gradual for
// both, and a number beyond the precision's range is refused with a message naming the place and range.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include <korvan/frontend/strengthCases.h>
#include <korvan/frontend/systemFile.h>
#include <korvan/frontend/valueFile.h>
#include "support/programRun.h"
#include "support/testSupport.h"

namespace {

using Json = nlohmann::ordered_json;
using korvan::frontend::FormatError;
using korvan::frontend::SystemFileError;
using testing_support::sameBits;

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr double kInfDouble = std::numeric_limits<double>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr double kNaNDouble = std::numeric_limits<double>::quiet_NaN();
const std::string kBeyondSingle = " is beyond the range of a single (magnitude at most 3.4028235e38)";
const std::string kBeyondDouble = " is beyond the range of a double (magnitude at most 1.7976931348623157e308)";

// A number as a value file and a system file write it: `json` is the JSON text of the element.
struct NumberCase {
    const char* json;
    std::optional<float> single;   // empty: refused as a single
    std::optional<double> number;  // empty: refused as a double
};

const NumberCase kCases[] = {
    // Decimals: the nearest double, then the nearest single to that.
    {"0.1", static_cast<float>(0.1), 0.1},
    {"-0.0", -0.0f, -0.0},
    {"1e-50", 0.0f, 1e-50},
    {"-1e-50", -0.0f, -1e-50},
    {"1e-320", 0.0f, 1e-320},
    {"1e-400", 0.0f, 0.0},
    {"1e39", std::nullopt, 1e39},
    {"3.4028235e38", std::numeric_limits<float>::max(), 3.4028235e38},
    {"1.7976931348623157e308", std::nullopt, std::numeric_limits<double>::max()},
    // Hexadecimal floats: exact, rounded once into the precision, underflowing gradually as decimals do.
    {"\"0x1.99999ap-4\"", 0x1.99999ap-4f, 0x1.99999ap-4},
    {"\"-0x0p+0\"", -0.0f, -0.0},
    {"\"0x1p-149\"", 0x1p-149f, 0x1p-149},
    {"\"0x1.8p-150\"", 0x1p-149f, 0x1.8p-150},
    {"\"0x1p-150\"", 0.0f, 0x1p-150},
    {"\"-0x1p-150\"", -0.0f, -0x1p-150},
    {"\"0x1p-1074\"", 0.0f, 0x1p-1074},
    {"\"0x1p-1080\"", 0.0f, 0.0},
    {"\"-0x1p-1080\"", -0.0f, -0.0},
    {"\"0x1.fffffefp127\"", std::numeric_limits<float>::max(), 0x1.fffffefp127},
    {"\"0x1p128\"", std::nullopt, 0x1p128},
    {"\"-0x1p128\"", std::nullopt, -0x1p128},
    {"\"0x1.fffffffffffffp1023\"", std::nullopt, std::numeric_limits<double>::max()},
    {"\"0x1.fffffffffffff8p1023\"", std::nullopt, std::nullopt},
    {"\"0x1p2000\"", std::nullopt, std::nullopt},
    // The special strings.
    {"\"NaN\"", kNaN, kNaNDouble},
    {"\"Inf\"", kInf, kInfDouble},
    {"\"-Inf\"", -kInf, -kInfDouble},
};

// The number as the messages show it: a string's text, a number as nlohmann writes it back.
std::string shownOf(const char* json) {
    const Json value = Json::parse(json);
    return value.is_string() ? value.get<std::string>() : value.dump();
}

std::string valueFileError(const std::string& text) {
    try {
        korvan::frontend::parseValues(text);
    } catch (const FormatError& error) {
        return error.what();
    }
    return "(accepted)";
}

// A value file's element of class `cls`.
template <typename T>
std::optional<T> valueFileNumber(const char* json, const char* cls, std::string& message) {
    const std::string text = std::string("[{\"class\": \"") + cls + "\", \"data\": [" + json + "]}]";
    message = valueFileError(text);
    if (message != "(accepted)") return std::nullopt;
    const std::vector<korvan::Value> values = korvan::frontend::parseValues(text);
    return *static_cast<const T*>(korvan::dataOf(values.at(0).get()));
}

// A system file's membership-function parameter.
std::optional<float> systemFileNumber(const char* json, std::string& message) {
    Json document = Json::parse(R"({"outputs": [{"name": "y", "range": [0, 1], "mfs": [
        {"name": "a", "type": "trimf", "params": [0, 0.5, 1]}]}], "rules": [{"then": [1]}]})");
    document["outputs"][0]["mfs"][0]["params"][0] = Json::parse(json);
    try {
        const float value = korvan::frontend::parseSystem(document).outputs[0].mfs[0].params[0];
        message = "(accepted)";
        return value;
    } catch (const SystemFileError& error) {
        message = error.what();
        return std::nullopt;
    }
}

// The same number as command-line or CSV text.
std::optional<float> textNumber(const char* json, std::string& message) {
    try {
        const float value = korvan::frontend::parseSingleText(shownOf(json), "--strengths: value 1");
        message = "(accepted)";
        return value;
    } catch (const SystemFileError& error) {
        message = error.what();
        return std::nullopt;
    }
}

::testing::AssertionResult sameDoubleBits(double expected, double actual) {
    if (std::bit_cast<uint64_t>(expected) == std::bit_cast<uint64_t>(actual) ||
        (std::isnan(expected) && std::isnan(actual)))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << std::hexfloat << "expected " << expected << ", got " << actual;
}

TEST(NumberReader, ValueFilesSystemFilesAndTextReadEachNumberTheSame) {
    for (const NumberCase& c : kCases) {
        SCOPED_TRACE(c.json);
        const std::string shown = shownOf(c.json);
        std::string valueMessage;
        std::string systemMessage;
        std::string textMessage;
        const std::optional<float> single = valueFileNumber<float>(c.json, "single", valueMessage);
        const std::optional<float> parameter = systemFileNumber(c.json, systemMessage);
        const std::optional<float> text = textNumber(c.json, textMessage);
        if (c.single) {
            ASSERT_TRUE(single) << valueMessage;
            ASSERT_TRUE(parameter) << systemMessage;
            ASSERT_TRUE(text) << textMessage;
            EXPECT_TRUE(sameBits(*c.single, *single));
            EXPECT_TRUE(sameBits(*c.single, *parameter));
            EXPECT_TRUE(sameBits(*c.single, *text));
        } else {
            EXPECT_EQ(valueMessage, "/0/data/0: " + shown + kBeyondSingle);
            EXPECT_EQ(systemMessage, "outputs[0].mfs[0].params[0]: " + shown + kBeyondSingle);
            EXPECT_EQ(textMessage, "--strengths: value 1: " + shown + kBeyondSingle);
        }

        const std::optional<double> number = valueFileNumber<double>(c.json, "double", valueMessage);
        if (c.number) {
            ASSERT_TRUE(number) << valueMessage;
            EXPECT_TRUE(sameDoubleBits(*c.number, *number));
        } else {
            EXPECT_EQ(valueMessage, "/0/data/0: " + shown + kBeyondDouble);
        }
    }
}

// A decimal beyond the range of a double is refused by the JSON parser itself; the message still names
// the place, in each file's own terms.
TEST(NumberReader, ADecimalBeyondTheDoubleRangeIsNamedWhereItStands) {
    EXPECT_EQ(valueFileError(R"([1, {"class": "single", "size": [1, 3], "data": [0, 1, -1e400]}])"),
              "/1/data/2: -1e400" + kBeyondDouble);
    EXPECT_EQ(valueFileError(R"([{"a": [2, {"b": 1e999}]}])"), "/0/a/1/b: 1e999" + kBeyondDouble);
    EXPECT_EQ(valueFileError("1e400"), "top level: 1e400" + kBeyondDouble);

    const std::string path = testing_support::temporaryFile("beyond.json", R"({"outputs": [{"name": "y",
        "range": [0, 1], "mfs": [{"name": "a", "type": "trimf", "params": [0, 0.5, 1]},
        {"name": "b", "type": "trimf", "params": [0, 1e400, 1]}]}], "rules": [{"then": [1]}]})");
    try {
        korvan::frontend::readSystemFile(path);
        ADD_FAILURE() << "accepted";
    } catch (const SystemFileError& error) {
        EXPECT_EQ(std::string(error.what()), path + ": outputs[0].mfs[1].params[1]: 1e400" + kBeyondDouble);
    }
}

}  // namespace
