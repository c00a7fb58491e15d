// How every front end reads JSON: one parser with the limits and checks all readers share, documents
// that can go while memory is exhausted, and values as messages show them.
#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace korvan::frontend {

// Arrays and objects nest at most this deep in a document (a value file's outer array is one level).
// Deeper text is refused while it is parsed, before a deep tree exists, so no reader, converter or
// message recurses further; converters of documents built in memory stop at the same depth.
inline constexpr std::size_t kMaxJsonDepth = 256;

// One step from a JSON value to one inside it: a key of an object or a position in an array.
struct JsonStep {
    bool isIndex = false;
    std::string key;
    std::size_t index = 0;
};

// A fault in JSON text, described for the user (what()): `position` ("line L, column C") when the text
// itself is at fault, otherwise `path`, the steps from the document to the value or key at fault, which
// each reader writes in its file's own terms.
class JsonTextError : public std::runtime_error {
public:
    JsonTextError(std::string where, std::vector<JsonStep> steps, const std::string& message);

    std::string position;
    std::vector<JsonStep> path;
};

// A document that is taken apart without allocating when it goes, down to kMaxJsonDepth (deeper parts,
// which only a document built in memory has, go through the library's destructor). The library's own
// destructor allocates a work list, and an allocation that fails there, while memory is exhausted, ends
// the process.
class JsonDocument {
public:
    JsonDocument() = default;
    explicit JsonDocument(nlohmann::ordered_json json) noexcept : json_(std::move(json)) {}
    JsonDocument(JsonDocument&& other) noexcept = default;
    JsonDocument& operator=(JsonDocument&& other) noexcept;
    JsonDocument(const JsonDocument&) = delete;
    JsonDocument& operator=(const JsonDocument&) = delete;
    ~JsonDocument();

    nlohmann::ordered_json& json() { return json_; }
    const nlohmann::ordered_json& json() const { return json_; }
    // Reads as the document it holds wherever a document is taken.
    operator const nlohmann::ordered_json&() const { return json_; }

private:
    nlohmann::ordered_json json_;
};

// The document of JSON text. A syntax error, nesting deeper than kMaxJsonDepth, a key given twice in one
// object, or a number beyond the range of a double or too small for one (nonzero, yet nearest to zero)
// throws JsonTextError; running out of memory throws std::bad_alloc. -0 stays negative zero. Objects keep
// their keys in order, and reading takes time in proportion to the text.
JsonDocument parseJson(std::string_view text);

// A JSON value as messages show it: its JSON text, escaped as input text is (inputText.h), cut after
// kShownLimit bytes, with what nests more than kShownDepth levels down written "[...]" or "{...}".
inline constexpr std::size_t kShownLimit = 40;
inline constexpr std::size_t kShownDepth = 3;
std::string shownJson(const nlohmann::ordered_json& value);

// A file that cannot be opened or read: "cannot read PATH: REASON".
class FileReadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The bytes of a file.
std::string readFileText(const std::string& path);

}  // namespace korvan::frontend
