// Value files, system files and command-line numbers read numbers by one rule: a decimal is its nearest
// double (then rounded to single), a hexadecimal float is exact or refused, -0 stays negative zero, a
// subnormal is kept, and a number beyond the precision's range or nonzero yet nearest to zero is refused
// with the same message, naming the place, wherever it stands.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include <korvan/frontend/jsonReader.h>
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
const std::string kSmallSingle =
    " is too small for a single (it is not zero, yet nearest to zero; the smallest magnitude is 1e-45)";
const std::string kSmallDouble =
    " is too small for a double (it is not zero, yet nearest to zero; the smallest magnitude is 5e-324)";
const std::string kInexactSingle = " is not exactly a single (a hexadecimal float is read exactly, not rounded)";
const std::string kInexactDouble = " is not exactly a double (a hexadecimal float is read exactly, not rounded)";

// What a number reads as in one precision: its value, or the words of its refusal.
template <typename T>
struct Reading {
    std::optional<T> value;
    std::string fault;
    Reading(T v) : value(v) {}  // NOLINT: the table reads better with bare values
    Reading(const std::string& words) : fault(words) {}
};

// A number as a value file and a system file write it: `json` is the JSON text of the element.
struct NumberCase {
    const char* json;
    Reading<float> single;
    Reading<double> number;
};

const NumberCase kCases[] = {
    // Decimals: the nearest double, then the nearest single to that.
    {"0.1", static_cast<float>(0.1), 0.1},
    {"0", 0.0f, 0.0},
    {"-0", -0.0f, -0.0},
    {"-0.0", -0.0f, -0.0},
    {"-0e5", -0.0f, -0.0},
    {"1e-45", 0x1p-149f, 1e-45},
    {"1e-50", kSmallSingle, 1e-50},
    {"-1e-50", kSmallSingle, -1e-50},
    {"1e-320", kSmallSingle, 1e-320},
    {"1e39", kBeyondSingle, 1e39},
    {"3.4028235e38", std::numeric_limits<float>::max(), 3.4028235e38},
    {"1.7976931348623157e308", kBeyondSingle, std::numeric_limits<double>::max()},
    // Hexadecimal floats: exact, or refused.
    {"\"0x1.99999ap-4\"", 0x1.99999ap-4f, 0x1.99999ap-4},
    {"\"0x10\"", 16.0f, 16.0},
    {"\"0x.8\"", 0.5f, 0.5},
    {"\"-0x0p+0\"", -0.0f, -0.0},
    {"\"0x1.000001p0\"", kInexactSingle, 0x1.000001p0},
    {"\"0x1.00000000000008p0\"", kInexactSingle, kInexactDouble},
    {"\"0x1p-149\"", 0x1p-149f, 0x1p-149},
    {"\"0x1.8p-150\"", kInexactSingle, 0x1.8p-150},
    {"\"0x1p-150\"", kSmallSingle, 0x1p-150},
    {"\"-0x1p-150\"", kSmallSingle, -0x1p-150},
    {"\"0x1p-1074\"", kSmallSingle, 0x1p-1074},
    {"\"0x1.8p-1074\"", kSmallSingle, kInexactDouble},
    {"\"0x1p-1075\"", kSmallSingle, kSmallDouble},
    {"\"-0x1p-1080\"", kSmallSingle, kSmallDouble},
    {"\"0x1.fffffep127\"", std::numeric_limits<float>::max(), 0x1.fffffep127},
    {"\"0x1.fffffefp127\"", kInexactSingle, 0x1.fffffefp127},
    {"\"0x1.ffffffp127\"", kBeyondSingle, 0x1.ffffffp127},
    {"\"0x1p128\"", kBeyondSingle, 0x1p128},
    {"\"-0x1p128\"", kBeyondSingle, -0x1p128},
    {"\"0x1.fffffffffffffp1023\"", kBeyondSingle, std::numeric_limits<double>::max()},
    {"\"0x1.fffffffffffff8p1023\"", kBeyondSingle, kBeyondDouble},
    {"\"0x1p2000\"", kBeyondSingle, kBeyondDouble},
    {"\"0x1p-99999999999999999999\"", kSmallSingle, kSmallDouble},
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

template <typename Read>
std::string faultOf(Read read) {
    try {
        read();
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return "(accepted)";
}

// A value file's element of class `cls`.
template <typename T>
Reading<T> valueFileNumber(const char* json, const char* cls) {
    const std::string text = std::string("[{\"class\": \"") + cls + "\", \"data\": [" + json + "]}]";
    const std::string message = faultOf([&] { korvan::frontend::parseValues(text); });
    if (message != "(accepted)") return Reading<T>(message);
    const std::vector<korvan::Value> values = korvan::frontend::parseValues(text);
    return Reading<T>(*static_cast<const T*>(korvan::dataOf(values.at(0).get())));
}

// A system file's membership-function parameter, read from the file.
Reading<float> systemFileNumber(const char* json, const std::string& path) {
    testing_support::temporaryFile("number.json", std::string(R"({"outputs": [{"name": "y", "range": [0, 1], "mfs": [
        {"name": "a", "type": "trimf", "params": [)") +
                                                      json + R"(, 0.5, 1]}]}], "rules": [{"then": [1]}]})");
    const std::string message = faultOf([&] { korvan::frontend::readSystemFile(path); });
    if (message != "(accepted)") return Reading<float>(message);
    return Reading<float>(korvan::frontend::readSystemFile(path).outputs[0].mfs[0].params[0]);
}

// The same number as command-line or CSV text: a string's text, or a number as written.
std::string textOf(const char* json) { return json[0] == '"' ? shownOf(json) : json; }

Reading<float> textNumber(const char* json) {
    const std::string message =
        faultOf([&] { korvan::frontend::parseSingleText(textOf(json), "--strengths: value 1"); });
    if (message != "(accepted)") return Reading<float>(message);
    return Reading<float>(korvan::frontend::parseSingleText(textOf(json), "--strengths: value 1"));
}

::testing::AssertionResult sameDoubleBits(double expected, double actual) {
    if (std::bit_cast<uint64_t>(expected) == std::bit_cast<uint64_t>(actual) ||
        (std::isnan(expected) && std::isnan(actual)))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << std::hexfloat << "expected " << expected << ", got " << actual;
}

::testing::AssertionResult sameReading(const Reading<float>& expected, const Reading<float>& actual,
                                       const std::string& place) {
    if (expected.value && actual.value) return sameBits(*expected.value, *actual.value);
    if (!expected.value && actual.fault == place + expected.fault) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "expected " << (expected.value ? "a value" : place + expected.fault)
                                         << ", got " << (actual.value ? "a value" : actual.fault);
}

TEST(NumberReader, ValueFilesSystemFilesAndTextReadEachNumberTheSame) {
    const std::string path = testing_support::temporaryFile("number.json", "");
    for (const NumberCase& c : kCases) {
        SCOPED_TRACE(c.json);
        const std::string shown = shownOf(c.json);
        EXPECT_TRUE(sameReading(c.single, valueFileNumber<float>(c.json, "single"), "/0/data/0: " + shown));
        EXPECT_TRUE(
            sameReading(c.single, systemFileNumber(c.json, path), path + ": outputs[0].mfs[0].params[0]: " + shown));
        EXPECT_TRUE(sameReading(c.single, textNumber(c.json), "--strengths: value 1: " + textOf(c.json)));

        const Reading<double> number = valueFileNumber<double>(c.json, "double");
        if (c.number.value) {
            ASSERT_TRUE(number.value) << number.fault;
            EXPECT_TRUE(sameDoubleBits(*c.number.value, *number.value));
        } else {
            EXPECT_EQ(number.fault, "/0/data/0: " + shown + c.number.fault);
        }
    }
}

// Text that only looks like a hexadecimal float is not a number at all.
TEST(NumberReader, MalformedHexadecimalFloatsAreNotNumbers) {
    for (const char* text : {"0x", "0x.", "0xg", "0x1p", "0x1p+", "0x1.2.3", "0x1p2.5", "0x1q", "--0x1", "0x1 "}) {
        SCOPED_TRACE(text);
        const std::string json = Json(text).dump();
        EXPECT_EQ(
            faultOf([&] { korvan::frontend::parseValues("[{\"class\": \"single\", \"data\": [" + json + "]}]"); }),
            "/0/data/0: " + json + " is not a number");
        EXPECT_EQ(faultOf([&] { korvan::frontend::parseSingleText(text, "cell"); }),
                  "cell: expected a number, got " + json);
    }
}

// A decimal beyond the range of a double, or too small for one, is refused by the JSON reader itself;
// the message still names the place, in each file's own terms.
TEST(NumberReader, ADecimalBeyondTheDoubleRangeIsNamedWhereItStands) {
    const auto valueFileError = [](const std::string& text) {
        return faultOf([&] { korvan::frontend::parseValues(text); });
    };
    EXPECT_EQ(valueFileError(R"([1, {"class": "single", "size": [1, 3], "data": [0, 1, -1e400]}])"),
              "/1/data/2: -1e400" + kBeyondDouble);
    EXPECT_EQ(valueFileError(R"([{"a": [2, {"b": 1e999}]}])"), "/0/a/1/b: 1e999" + kBeyondDouble);
    EXPECT_EQ(valueFileError(R"([{"a": [2, {"b": 1e-999}]}])"), "/0/a/1/b: 1e-999" + kSmallDouble);
    EXPECT_EQ(valueFileError("[0e-999, 0.000e-400, -0.0e-999]"), "(accepted)");
    EXPECT_EQ(valueFileError("1e400"), "top level: 1e400" + kBeyondDouble);

    const std::string path = testing_support::temporaryFile("beyond.json", R"({"outputs": [{"name": "y",
        "range": [0, 1], "mfs": [{"name": "a", "type": "trimf", "params": [0, 0.5, 1]},
        {"name": "b", "type": "trimf", "params": [0, 1e400, 1]}]}], "rules": [{"then": [1]}]})");
    EXPECT_EQ(faultOf([&] { korvan::frontend::readSystemFile(path); }),
              path + ": outputs[0].mfs[1].params[1]: 1e400" + kBeyondDouble);
    testing_support::temporaryFile("beyond.json", R"({"outputs": [], "samples": 1e-400})");
    EXPECT_EQ(faultOf([&] { korvan::frontend::readSystemFile(path); }), path + ": samples: 1e-400" + kSmallDouble);
}

}  // namespace
