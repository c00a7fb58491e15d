// Hostile JSON for every reader that takes it (value files, system files, cases files): nesting beyond
// the limit, keys given twice, broken syntax and control bytes. Each is refused with a message that names
// the place in the file's own terms and holds nothing that could drive a terminal.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include <korvan/frontend/jsonReader.h>
#include <korvan/frontend/strengthCases.h>
#include <korvan/frontend/systemFile.h>
#include <korvan/frontend/valueFile.h>
#include "support/programRun.h"

namespace {

using Json = nlohmann::ordered_json;
using korvan::frontend::kMaxJsonDepth;

// The limit is spelled out here as 256, while the inputs are built from kMaxJsonDepth. A change of
// the limit must also change this text and the columns expected below.
const std::string kTooDeep = "nested too deeply (arrays and objects nest at most 256 levels deep)";

// `start`, then `text` `count` times.
std::string repeated(const std::string& text, size_t count, std::string start = "") {
    std::string out = std::move(start);
    for (size_t i = 0; i < count; ++i) out += text;
    return out;
}

// The message a reading raised, without the file name it begins with (and the ": " after it);
// "(accepted)" when it raised none.
std::string messageOf(const std::function<void()>& read, const std::string& path = "") {
    // The reading runs inside the try block, so whatever `read` builds on the way, such as the
    // system for a cases file, reports its failure as a message too.
    try {
        read();
    } catch (const std::exception& error) {
        std::string message = error.what();
        // A message that does not begin with the path is returned whole. The same holds when no
        // path is given, as for text parsed from memory.
        if (path.empty() || message.rfind(path, 0) != 0) return message;
        message.erase(0, path.size());
        // The ": " goes only when it follows the path directly. A message that continues the path
        // in another way keeps everything after it, so a place such as [0].first is compared in
        // full.
        return message.rfind(": ", 0) == 0 ? message.substr(2) : message;
    }
    // No message of a reader looks like this, so a table can expect acceptance in the same column
    // as a refusal.
    return "(accepted)";
}

std::string valueFileMessage(const std::string& text) {
    return messageOf([&] { korvan::frontend::parseValues(text); });
}

std::string systemFileMessage(const std::string& text) {
    // The path is needed twice: to read the file, and to strip it from the message so that the
    // expected texts do not depend on the folder.
    const std::string path = testing_support::temporaryFile("system.json", text);
    return messageOf([&] { korvan::frontend::readSystemFile(path); }, path);
}

// A valid system, so that what a cases file is refused for lies in the cases file. The first rule
// can be addressed by its name and the second, which has none, by its number, as the key "2" does
// below.
korvan::frontend::SystemSpec twoRules() {
    return korvan::frontend::parseSystem(korvan::frontend::parseJson(R"({"outputs": [{"name": "y", "range": [0, 1],
        "mfs": [{"name": "a", "type": "trimf", "params": [0, 0.5, 1]}]}],
        "rules": [{"name": "first", "then": ["a"]}, {"then": ["a"]}]})"));
}

std::string casesFileMessage(const std::string& text) {
    const std::string path = testing_support::temporaryFile("cases.json", text);
    return messageOf([&] { korvan::frontend::readCasesFile(twoRules(), path); }, path);
}

// One row of the table: a label for the trace, the helper that feeds the text to one reader, the
// text itself, and the exact message expected, or "(accepted)".
struct Hostile {
    const char* what;
    std::function<std::string(const std::string&)> read;
    std::string text;
    std::string message;
};

// Whether every byte is printable ASCII: the inputs below hold no other text of their own.
::testing::AssertionResult printable(const std::string& message) {
    // Where char is signed, a byte from 0x80 up is negative and fails the first test; where it is
    // unsigned, it fails the second. The byte is reported as a number because it may have no
    // visible form.
    for (const char c : message)
        if (c < 0x20 || c > 0x7e) return ::testing::AssertionFailure() << "byte " << int(c) << " in " << message;
    return ::testing::AssertionSuccess();
}

// Stops inside the open "mfs" array. A case adds its functions and then closes the array, the
// output and the list of outputs before it writes the rules.
const std::string kSystemHead = R"({"outputs": [{"name": "y", "range": [0, 1], "mfs": [)";
// A valid function for the cases whose fault lies in the rules, so that the reader gets past the
// outputs.
const std::string kFunction = R"({"name": "a", "type": "trimf", "params": [0, 0.5, 1]})";

TEST(JsonReader, HostileTextIsRefusedNamingThePlace) {
    // None of these levels is ever closed. A reader that went on to the end would complain of text
    // cut short instead of the depth, so the expected message also shows where reading stopped.
    const std::string deepObjects = repeated(R"({"a":)", 20000, "[");
    // Exactly at the limit: the opening array is one level and the 255 objects are the rest, all
    // closed again. One more object is refused. Its brace is the 256th, and at five characters for
    // each {"a": after the first bracket it stands at column 2 + 255 * 5 = 1277.
    const std::string deepestObjects =
        repeated(R"({"a":)", kMaxJsonDepth - 1, "[") + "1" + repeated("}", kMaxJsonDepth - 1) + "]";
    const Hostile cases[] = {
        // Nesting: refused where the level beyond the limit opens, before any tree is built.
        {"value file of 20000 nested objects", valueFileMessage, deepObjects, "line 1, column 1277: " + kTooDeep},
        {"value file one level too deep", valueFileMessage, repeated(R"({"a":)", kMaxJsonDepth, "[") + "1",
         "line 1, column 1277: " + kTooDeep},
        {"value file at the limit", valueFileMessage, deepestObjects, "(accepted)"},
        {"system file of 20000 nested arrays", systemFileMessage, repeated("[", 20000, R"({"outputs": )"),
         "line 1, column 268: " + kTooDeep},
        {"nesting after a string of brackets", valueFileMessage, repeated("[", 300, "[\"[[[[\\\"{{\", "),
         "line 1, column 269: " + kTooDeep},
        {"cases file of nested arrays", casesFileMessage, repeated("[", 300), "line 1, column 257: " + kTooDeep},
        // Keys given twice, in any object.
        {"value file struct", valueFileMessage, R"([{"a": 1, "b": 2, "a": 3}])",
         "/0/a: the key \"a\" appears twice in one object"},
        {"value file typed form", valueFileMessage, R"([{"class": "single", "data": [1], "class": "double"}])",
         "/0/class: the key \"class\" appears twice in one object"},
        {"value file deep inside", valueFileMessage, R"([1, {"x": [0, {"y/z": {"k": 1, "k": 1}}]}])",
         "/1/x/1/y~1z/k: the key \"k\" appears twice in one object"},
        {"system file top level", systemFileMessage, R"({"outputs": [], "rules": [], "outputs": []})",
         "outputs: the key \"outputs\" appears twice in one object"},
        {"system file rule", systemFileMessage,
         kSystemHead + kFunction + R"(]}], "rules": [{"then": {"y": "a", "y": "a"}}]})",
         "rules[0].then.y: the key \"y\" appears twice in one object"},
        {"cases file", casesFileMessage, R"([{"first": 1, "2": 0, "first": 0}])",
         "[0].first: the key \"first\" appears twice in one object"},
        // Syntax: the line and column, in the project's words.
        {"value file cut short", valueFileMessage, "[1, {\"a\": [2",
         "line 1, column 13: not valid JSON: the text ends before the document does"},
        {"value file stray comma", valueFileMessage, "[1,\n 2,,3]",
         "line 2, column 4: not valid JSON: expected a value, got ','"},
        {"value file unknown word", valueFileMessage, "[1, nul]",
         "line 1, column 8: not valid JSON: unknown word \"nul]\""},
        {"value file text after", valueFileMessage, "[1] [2]",
         "line 1, column 5: not valid JSON: more text after the document: '['"},
        {"system file missing colon", systemFileMessage, "{\n\"outputs\" []}",
         "line 2, column 11: not valid JSON: expected ':' after a key, got '['"},
        {"system file number key", systemFileMessage, "{1: 2}",
         "line 1, column 2: not valid JSON: expected a key (a string), got a number"},
        {"system file raw control byte", systemFileMessage, "{\"outputs\x1b\": 1}",
         "line 1, column 10: not valid JSON: a control character in a string must be written as an escape"},
        {"system file invalid UTF-8", systemFileMessage, "{\"outputs\xff\": 1}",
         "line 1, column 10: not valid JSON: a string holds bytes that are not UTF-8"},
        {"cases file malformed escape", casesFileMessage, R"(["\u12"])",
         "line 1, column 7: not valid JSON: a string holds a malformed escape"},
        {"cases file malformed number", casesFileMessage, "[1, -x]",
         "line 1, column 6: not valid JSON: malformed number \"-x\""},
        {"empty file", systemFileMessage, "",
         "line 1, column 1: not valid JSON: the text ends before the document does"},
        // Control bytes and C1 controls from the input are escaped wherever a message quotes it.
        {"value file key", valueFileMessage, R"([{"class": "single", "\u001b[31m": 1}])", "/0/\\x1b[31m: unknown key"},
        {"value file class", valueFileMessage, R"([{"class": "\u009b2J"}])",
         "/0/class: unknown class \"\\xc2\\x9b2J\""},
        {"value file element", valueFileMessage, R"([{"class": "single", "data": ["\u0007\\"]}])",
         "/0/data/0: \"\\x07\\\\\" is not a number"},
        {"system file type", systemFileMessage,
         kSystemHead + R"({"name": "a", "type": "\u001b]0;title\u0007", "params": []}]}], "rules": []})",
         "outputs[0].mfs[0].type: unknown membership function type \"\\x1b]0;title\\x07\" (built in: trimf, trapmf, "
         "gaussmf, gbellmf, sigmf, smf, zmf, linsmf, linzmf, gauss2mf, dsigmf, psigmf, pimf; or the name of a host "
         "function)"},
        {"system file output name in a rule", systemFileMessage,
         kSystemHead + kFunction + R"(]}], "rules": [{"then": {"\u001b[2J": "a"}}]})",
         "rules[0].then.\\x1b[2J: no output variable of that name"},
        {"system file parameter", systemFileMessage,
         kSystemHead + R"({"name": "a", "type": "trimf", "params": ["\u0000\u007f", 0.5, 1]}]}], "rules": []})",
         "outputs[0].mfs[0].params[0]: expected a number, got \"\\x00\\x7f\""},
        {"cases file rule name", casesFileMessage, R"({"first\r": 1})", ".first\\x0d: no rule of that name or number"},
    };
    for (const Hostile& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string message = c.read(c.text);
        EXPECT_EQ(message, c.message);
        // Checked apart from the comparison, so that an expected text which itself held a raw
        // control byte would still fail.
        EXPECT_TRUE(printable(message));
    }
}

// Messages quote values in bounded text, however deep or large the value: a document built in memory
// (as the Python package builds one) is never walked whole for a message.
TEST(JsonReader, ValuesInMessagesAreBounded) {
    Json deep = Json::array();
    Json* innermost = &deep;
    // Each step appends to the innermost array and then points at the new element. The pointer
    // stays good because an array is not appended to again once it has its one child.
    for (int level = 0; level < 100000; ++level) innermost = &innermost->emplace_back(Json::array());
    korvan::frontend::JsonDocument document;
    // Filled without the parser, so the parser's depth limit has no say here. The value is moved
    // because a copy would have to walk all 100001 levels.
    document.json()["outputs"] = std::move(deep);
    EXPECT_EQ(messageOf([&] { korvan::frontend::parseSystem(document); }),
              "outputs[0]: expected an output variable (a JSON object), got [[[[...]]]]");

    // Too wide instead of too deep. Its text is cut after 40 characters, in the middle of the
    // number 16 and with no closing bracket, whereas a value cut for depth keeps its brackets and
    // shows ... inside the fourth level.
    Json wide = Json::array();
    for (int i = 0; i < 100000; ++i) wide.push_back(i);
    const struct {
        Json value;
        const char* shown;
    } cases[] = {
        {Json(12), "12"},
        {Json(-0.0), "-0.0"},
        {Json("abc"), "\"abc\""},
        {Json::parse(R"([1, [2, [3, [4, [5]]]]])"), "[1,[2,[3,[...]]]]"},
        {Json::parse(R"({"\u001b": {"b": {"c": {"d": 1}}}, "e": []})"), "{\"\\x1b\":{\"b\":{\"c\":{...}}},\"e\":[]}"},
        {wide, "[0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,1..."},
        {Json(std::string(100, 'x')), "\"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx..."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        EXPECT_EQ(korvan::frontend::shownJson(c.value), c.shown);
    }
}

// The readers keep -0 negative and read every key of an object in order.
TEST(JsonReader, DocumentsKeepNegativeZeroAndKeyOrder) {
    // The keys are out of alphabetical order on purpose, since a sorted container would give a, m,
    // z.
    const korvan::frontend::JsonDocument document =
        korvan::frontend::parseJson(R"({"z": -0, "a": [0, -0, -0.0, 18446744073709551615], "m": {}})");
    const Json& json = document.json();
    std::vector<std::string> keys;
    for (const auto& item : json.items()) keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"z", "a", "m"}));
    // JSON allows -0 as an integer, but an integer type has no negative zero. The reader therefore
    // has to store it as a floating-point number to keep the sign.
    EXPECT_TRUE(json["z"].is_number_float());
    EXPECT_TRUE(std::signbit(json["z"].get<double>()));
    // The plain 0 guards the other side: it must not pick up a sign.
    EXPECT_FALSE(std::signbit(json["a"][0].get<double>()));
    EXPECT_TRUE(std::signbit(json["a"][1].get<double>()));
    EXPECT_TRUE(std::signbit(json["a"][2].get<double>()));
    // The largest 64-bit unsigned integer. A double would round it up to 2^64, so reading it back
    // exactly shows that integers do not pass through one.
    EXPECT_EQ(json["a"][3].get<uint64_t>(), 18446744073709551615u);
}

TEST(JsonReader, UnreadableFilesNameTheFileEscaped) {
    // An escape byte in the file name itself. Only that byte is rewritten in the message, and the
    // rest of the path stays as given.
    const std::string missing = testing_support::scratchFolder() + "no\x1b[2Jsuch.json";
    EXPECT_EQ(messageOf([&] { korvan::frontend::readValueFile(missing); }),
              "cannot read " + testing_support::scratchFolder() + "no\\x1b[2Jsuch.json: No such file or directory");
    // A folder exists but cannot be read as a file, so this reaches a different error than a
    // missing name does. The message begins with "cannot read", not with the path, so no path is
    // given to strip.
    EXPECT_EQ(messageOf([&] { korvan::frontend::readSystemFile(testing_support::scratchFolder()); }),
              "cannot read " + testing_support::scratchFolder() + ": Is a directory");
}

}  // namespace
