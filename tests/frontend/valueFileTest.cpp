// The value file format: what each form reads as, exact numbers both ways, and errors that name the place.
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <random>

#include <unistd.h>

#include <korvan/frontend/valueFile.h>
#include "support/testSupport.h"

namespace {

using korvan::Value;
using korvan::frontend::FormatError;
using korvan::frontend::parseValues;
using korvan::frontend::valueText;
using testing_support::sameBits;

// Wraps the text in brackets because the top level must be an array of values. A count other than
// one is recorded as a failure without stopping the test, and an empty result gives a default
// Value instead of indexing an empty vector.
Value only(const std::string& text) {
    std::vector<Value> values = parseValues("[" + text + "]");
    EXPECT_EQ(values.size(), 1u);
    return values.empty() ? Value() : std::move(values[0]);
}

// Reinterprets the raw element storage as T without checking the class, so the caller must name
// the matching type: int32_t for int32, uint8_t for both uint8 and logical.
template <typename T>
std::vector<T> elements(const Value& value) {
    const auto* data = static_cast<const T*>(korvan::dataOf(value.get()));
    return std::vector<T>(data, data + korvan::numel(value.get()));
}

// Bits are compared because == takes -0.0 and 0.0 as equal, which would hide a lost sign.
std::vector<uint64_t> doubleBits(const std::vector<double>& values) {
    std::vector<uint64_t> bits;
    for (double v : values) bits.push_back(std::bit_cast<uint64_t>(v));
    return bits;
}

// The message of the FormatError that reading `text` throws.
std::string errorOf(const std::string& text) {
    // Only FormatError is caught. Another exception type leaves the helper and fails the test by
    // itself.
    try {
        parseValues(text);
    } catch (const FormatError& error) {
        return error.what();
    }
    // Text that reads cleanly is a failure here. The empty string returned after it lets the
    // caller go on to its own comparison.
    ADD_FAILURE() << "read without error: " << text;
    return {};
}

TEST(ValueFile, PlainFormsReadAsTheirValues) {
    const std::vector<Value> values = parseValues(R"([1.5, "abc", [1, 2, -3], [], {"b": 1, "a": "x"}, true, ""])");
    ASSERT_EQ(values.size(), 7u);
    EXPECT_EQ(korvan::classOf(values[0].get()), KORVAN_CLASS_DOUBLE);
    // Extents tell the forms apart: a bare number is 1 x 1, an array of numbers becomes one 1 x n
    // double row, [] is 0 x 0 and an empty string is 1 x 0.
    EXPECT_EQ(korvan::dimsOf(values[0].get()), (korvan::Dims{1, 1}));
    EXPECT_EQ(elements<double>(values[0]), std::vector<double>{1.5});
    EXPECT_EQ(korvan::classOf(values[1].get()), KORVAN_CLASS_CHAR);
    EXPECT_EQ(korvan::dimsOf(values[1].get()), (korvan::Dims{1, 3}));
    EXPECT_EQ(korvan::charText(values[1].get()), "abc");
    EXPECT_EQ(elements<double>(values[2]), (std::vector<double>{1, 2, -3}));
    EXPECT_EQ(korvan::dimsOf(values[2].get()), (korvan::Dims{1, 3}));
    EXPECT_EQ(korvan::classOf(values[3].get()), KORVAN_CLASS_DOUBLE);
    EXPECT_EQ(korvan::dimsOf(values[3].get()), (korvan::Dims{0, 0}));
    EXPECT_EQ(korvan::classOf(values[4].get()), KORVAN_CLASS_STRUCT);
    // Fields keep the order of the text, b before a, and are not sorted.
    EXPECT_EQ(korvan::fieldNames(values[4].get()), (std::vector<std::string>{"b", "a"}));
    EXPECT_EQ(korvan::charText(korvan::fieldOf(values[4].get(), 0, "a")), "x");
    EXPECT_EQ(korvan::classOf(values[5].get()), KORVAN_CLASS_LOGICAL);
    EXPECT_EQ(korvan::dimsOf(values[6].get()), (korvan::Dims{1, 0}));
}

TEST(ValueFile, TypedSinglesAreReadExactly) {
    // 1 + 2^-24 plus a little: its double is the midpoint 1 + 2^-24, which rounds to even, 1; read straight
    // into single it would round up instead.
    const Value value = only(R"({"class": "single", "size": [1, 8], "data": ["NaN", "Inf", "-Inf",
        "0x1.99999ap-4", 0.1, -0.0, 16777217, 1.000000059604644775390625000001]})");
    EXPECT_EQ(korvan::classOf(value.get()), KORVAN_CLASS_SINGLE);
    const float inf = std::numeric_limits<float>::infinity();
    // 16777217 is 2^24 + 1, halfway between the singles 16777216 and 16777218, and the tie goes to
    // the even one, 16777216. The decimal 0.1 and its hexadecimal spelling must give the same
    // single.
    EXPECT_TRUE(sameBits(
        {std::numeric_limits<float>::quiet_NaN(), inf, -inf, 0x1.99999ap-4f, 0x1.99999ap-4f, -0.0f, 16777216.0f, 1.0f},
        elements<float>(value)));
    // A hexadecimal float is exact or refused: this one lies just above a midpoint between two singles.
    EXPECT_EQ(errorOf(R"([{"class": "single", "data": ["0x1.000001000000000001p+0"]}])"),
              "/0/data/0: 0x1.000001000000000001p+0 is not exactly a single (a hexadecimal float is read exactly, not "
              "rounded)");
}

TEST(ValueFile, TypedDoublesAndIntegersAreReadExactly) {
    const Value doubles = only(R"({"class": "double", "size": [4], "data": ["0x1.fffffffffffffp+1023", "0x1p-1074",
        9007199254740993, "-0x1.8p+1"]})");
    // A single extent n means a column, so [4] becomes 4 x 1.
    EXPECT_EQ(korvan::dimsOf(doubles.get()), (korvan::Dims{4, 1}));
    // 9007199254740993 is 2^53 + 1, which no double holds, so the decimal rounds to 2^53. The
    // hexadecimal entries are the largest double, the smallest subnormal and -1.5 * 2 = -3.
    EXPECT_EQ(doubleBits(elements<double>(doubles)),
              doubleBits({0x1.fffffffffffffp+1023, 0x1p-1074, 9007199254740992.0, -3.0}));
    // The two ends of the int32 range must pass, and 7.0 counts as an integer because its value is
    // whole.
    EXPECT_EQ(elements<int32_t>(only(R"({"class": "int32", "data": [2147483647, -2147483648, 7.0]})")),
              (std::vector<int32_t>{2147483647, -2147483648, 7}));
    EXPECT_EQ(elements<uint8_t>(only(R"({"class": "uint8", "data": [0, 255]})")), (std::vector<uint8_t>{0, 255}));
    EXPECT_EQ(elements<uint8_t>(only(R"({"class": "logical", "data": [true, 0, 1]})")),
              (std::vector<uint8_t>{1, 0, 1}));
    // Data may be a bare number instead of a list of one.
    EXPECT_EQ(elements<int32_t>(only(R"({"class": "int32", "data": 3})")), (std::vector<int32_t>{3}));
}

TEST(ValueFile, SizesAreColumnMajorAndNormalized) {
    // The string fills the array in storage order, so with columns first the first column is "ab"
    // and the second "cd".
    const Value chars = only(R"({"class": "char", "size": [2, 2], "data": "abcd"})");
    EXPECT_EQ(korvan::dimsOf(chars.get()), (korvan::Dims{2, 2}));
    EXPECT_EQ(korvan::charText(chars.get()), "abcd");
    // A trailing extent of 1 is dropped, so [2, 3, 1] reads as 2 x 3.
    EXPECT_EQ(korvan::dimsOf(only(R"({"class": "single", "size": [2, 3, 1], "data": [1, 2, 3, 4, 5, 6]})").get()),
              (korvan::Dims{2, 3}));
    // Without a size the list becomes a row, 1 x 3, unlike a size of [3], which would ask for a
    // column.
    EXPECT_EQ(korvan::dimsOf(only(R"({"class": "single", "data": [1, 2, 3]})").get()), (korvan::Dims{1, 3}));
    EXPECT_EQ(korvan::dimsOf(only(R"({"class": "uint8", "size": [0, 2], "data": []})").get()), (korvan::Dims{0, 2}));
}

TEST(ValueFile, StructArraysHoldOneObjectPerElement) {
    // A field called "class" needs this typed form, since a plain object with that key is taken as
    // a typed value. Field values are read by the same rules as top-level ones, so they may be
    // plain or typed themselves.
    const Value value = only(R"({"class": "struct", "size": [1, 2], "fields": ["a", "class"],
        "data": [{"a": 1, "class": "x"}, {"a": [], "class": {"class": "int32", "data": [4]}}]})");
    EXPECT_EQ(korvan::classOf(value.get()), KORVAN_CLASS_STRUCT);
    EXPECT_EQ(korvan::dimsOf(value.get()), (korvan::Dims{1, 2}));
    EXPECT_EQ(korvan::fieldNames(value.get()), (std::vector<std::string>{"a", "class"}));
    EXPECT_EQ(korvan::charText(korvan::fieldOf(value.get(), 0, "class")), "x");
    EXPECT_EQ(korvan::classOf(korvan::fieldOf(value.get(), 1, "class")), KORVAN_CLASS_INT32);
    EXPECT_EQ(korvan::dimsOf(korvan::fieldOf(value.get(), 1, "a")), (korvan::Dims{0, 0}));
}

TEST(ValueFile, WritesThePlainFormWhereItReadsBackAndTheShortestNumbers) {
    // The plain form is kept for doubles and text that it can express. NaN has no JSON number, so
    // that scalar moves to the typed form, which spells out the size even when the input left it
    // out. The char codes 200, 65 are the bytes C8 41, a lead byte with no continuation after it,
    // and are written as numbers rather than as a string.
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"3", "3"},
        {"-0.0", "-0.0"},
        {"-0", "-0.0"},
        {"[1, 2.5, -0.0, -0]", "[1,2.5,-0.0,-0.0]"},
        {"[]", "[]"},
        {R"("abc")", R"("abc")"},
        {R"({"class": "double", "data": ["NaN"]})", R"({"class":"double","size":[1,1],"data":["NaN"]})"},
        {R"({"class": "single", "data": [0.1, "Inf", "-Inf", -0.0, 1e10, 3]})",
         R"({"class":"single","size":[1,6],"data":[0.1,"Inf","-Inf",-0.0,1e+10,3]})"},
        {R"({"class": "int32", "size": [2], "data": [-1, 2]})", R"({"class":"int32","size":[2,1],"data":[-1,2]})"},
        {R"({"b": [1, 2], "a": "x"})", R"({"b":[1,2],"a":"x"})"},
        {R"({"class": "struct", "fields": ["class"], "data": [{"class": 1}]})",
         R"({"class":"struct","size":[1,1],"fields":["class"],"data":[{"class":1}]})"},
        {R"({"class": "char", "size": [1, 2], "data": [200, 65]})", R"({"class":"char","size":[1,2],"data":[200,65]})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(valueText(only(c.in).get()), c.out);
    }
}

TEST(ValueFile, EveryNumberReadsBackToItsBits) {
    // Bit patterns from all over both ranges, subnormals, zeros and specials included.
    std::mt19937_64 random(20240611);
    using SingleLimits = std::numeric_limits<float>;
    using DoubleLimits = std::numeric_limits<double>;
    // Hand-picked edges come first because random bits would hardly ever hit a zero, an infinity
    // or the largest and smallest values.
    std::vector<float> singles{
        0.0f,   -0.0f, SingleLimits::denorm_min(), SingleLimits::max(), SingleLimits::infinity(), 0x1.fffffep-127f,
        3.4e38f};
    std::vector<double> doubles{0.0, -0.0, DoubleLimits::denorm_min(), DoubleLimits::max(), -DoubleLimits::infinity(),
                                0.1, 1e23};
    // The fixed seed makes a failure repeatable. The single takes the low 32 bits of the same draw
    // that makes the double.
    for (int i = 0; i < 20000; ++i) {
        const auto bits = random();
        singles.push_back(std::bit_cast<float>(static_cast<uint32_t>(bits)));
        doubles.push_back(std::bit_cast<double>(bits));
    }
    const Value single = korvan::makeSingle({1, static_cast<int32_t>(singles.size())}, singles);
    const Value dbl = korvan::makeDouble({1, static_cast<int32_t>(doubles.size())}, doubles);
    EXPECT_TRUE(sameBits(singles, elements<float>(only(valueText(single.get())))));
    const std::vector<double> back = elements<double>(only(valueText(dbl.get())));
    // Must stop the test on a mismatch, because the loop below indexes back by the length of
    // doubles.
    ASSERT_EQ(back.size(), doubles.size());
    for (size_t i = 0; i < doubles.size(); ++i) {
        // The text form of a NaN is just "NaN" and carries no payload, so the bits of a NaN are
        // not compared, only that it is still one.
        if (std::isnan(doubles[i])) {
            EXPECT_TRUE(std::isnan(back[i])) << i;
        } else {
            // Stops at the first wrong number instead of reporting thousands.
            ASSERT_EQ(std::bit_cast<uint64_t>(back[i]), std::bit_cast<uint64_t>(doubles[i])) << i;
        }
    }
}

TEST(ValueFile, ErrorsNameThePlace) {
    // Errors in a value name it by a path of zero-based positions and keys, in which a slash
    // inside a key is written ~1, so "x/y" shows as x~1y. Errors in the JSON itself give line and
    // column from 1: "[1, 2" has five characters, so its missing end is at column 6.
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {R"([1, {"class": "foo"}])", "/1/class: unknown class \"foo\""},
        {R"([{"class": "single", "size": [2, 2], "data": [1, 2, 3]}])", "/0/data: 3 elements for size [2, 2]"},
        {R"([{"class": "int32", "data": [1, 2.5]}])", "/0/data/1: 2.5 is not an int32"},
        {R"([{"class": "int32", "data": [2147483648]}])", "/0/data/0: 2147483648 is out of range for an int32"},
        {R"([{"class": "uint8", "data": "NaN"}])", "/0/data: \"NaN\" is not a uint8"},
        {R"([{"class": "single", "data": ["0.5"]}])", "/0/data/0: \"0.5\" is not a number"},
        {R"([{"a": {"x/y": null}}])", "/0/a/x~1y: expected a value"},
        {R"([{"class": "single", "sise": [1]}])", "/0/sise: unknown key"},
        {R"([{"class": "single", "size": [-1], "data": []}])", "/0/size/0: -1 is out of range"},
        {R"([{"class": "struct", "fields": ["a", "b"], "data": [{"a": 1}]}])", "/0/data/0: missing field \"b\""},
        {R"([{"class": "struct", "fields": ["a"], "data": [{"a": 1, "c": 2}]}])", "/0/data/0/c: not among"},
        {R"({"a": 1})", "top level: expected an array of values"},
        {"[1, 2", "line 1, column 6: not valid JSON: the text ends before the document does"},
        {"[\n  1,\n}", "line 3, column 1: not valid JSON: expected a value, got '}'"},
        {"", "line 1, column 1: not valid JSON: the text ends before the document does"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string message = errorOf(c.text);
        // A search that may match only at position 0 is a prefix test, so a row may give just the
        // start of a message, as "not among" does.
        EXPECT_EQ(message.rfind(c.message, 0), 0u) << message;
    }
}

TEST(ValueFile, FileErrorsBeginWithTheFileName) {
    // The process id keeps test processes running side by side from sharing the file.
    const std::string path = testing::TempDir() + "valueFileTest." + std::to_string(getpid()) + ".json";
    std::ofstream(path) << "[1,\n";
    try {
        korvan::frontend::readValueFile(path);
        ADD_FAILURE() << "read a truncated file";
    } catch (const FormatError& error) {
        EXPECT_EQ(std::string(error.what()).rfind(path + ": line 2, column 1", 0), 0u) << error.what();
    }
    // A file that cannot be opened is reported by the same exception type as bad contents.
    EXPECT_THROW(korvan::frontend::readValueFile(path + ".missing"), FormatError);
}

}  // namespace
