#include <korvan/frontend/jsonReader.h>

#include <korvan/frontend/inputText.h>

#include "numberReader.h"

#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <unordered_set>

namespace korvan::frontend {
namespace {

using Json = nlohmann::ordered_json;

bool hasChildren(const Json& node) { return (node.is_array() || node.is_object()) && !node.empty(); }

Json& lastChild(Json& node) {
    return node.is_array() ? node.get_ref<Json::array_t&>().back() : node.get_ref<Json::object_t&>().back().second;
}

void dropLastChild(Json& node) {
    if (node.is_array())
        node.get_ref<Json::array_t&>().pop_back();
    else
        node.get_ref<Json::object_t&>().pop_back();
}

// Takes the tree apart from its last leaves up, so that every value destroyed has no children and its
// destructor allocates nothing. The path down is kept on the stack, as deep as the parser allows; what
// lies deeper (only a document built in memory holds it) is left to the library's destructor.
void dismantle(Json& root) noexcept {
    std::array<Json*, kMaxJsonDepth + 1> path{};
    size_t depth = 0;
    path[depth++] = &root;
    while (depth > 0) {
        Json& node = *path[depth - 1];
        if (!hasChildren(node)) {
            --depth;
        } else if (!hasChildren(lastChild(node)) || depth == path.size()) {
            dropLastChild(node);
        } else {
            path[depth] = &lastChild(node);
            ++depth;
        }
    }
}

// "line L, column C" of the 1-based byte `byte`; a byte past the end is the column after the last.
std::string positionText(std::string_view text, size_t byte) {
    size_t line = 1;
    size_t column = 0;
    const size_t end = byte < text.size() ? byte : text.size();
    for (size_t i = 0; i < end; ++i) {
        if (text[i] == '\n') {
            ++line;
            column = 0;
        } else {
            ++column;
        }
    }
    if (byte > text.size()) ++column;
    return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

// The offset of the bracket that opens level `depth` + 1, in text that is JSON up to there.
size_t openingBeyond(std::string_view text, size_t depth) {
    size_t level = 0;
    bool inString = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++level > depth) return i;
        } else if (c == ']' || c == '}') {
            --level;
        }
    }
    return text.size();
}

// What a syntax error is, from the phrase in the parser's description that tells it (the first match
// counts), and what follows the words: nothing, the kind of token met, or the word the text holds there.
enum class Shown { Nothing, Token, Word };

struct SyntaxFault {
    const char* phrase;
    const char* words;
    Shown shown;
};

constexpr SyntaxFault kSyntaxFaults[] = {
    {"unexpected end of input", "the text ends before the document does", Shown::Nothing},
    {"invalid literal", "unknown word", Shown::Word},
    {"invalid number", "malformed number", Shown::Word},
    {"control character", "a control character in a string must be written as an escape", Shown::Nothing},
    {"ill-formed UTF-8", "a string holds bytes that are not UTF-8", Shown::Nothing},
    {"missing closing quote", "a string has no closing quote", Shown::Nothing},
    {"invalid string", "a string holds a malformed escape", Shown::Nothing},
    {"invalid BOM", "a malformed byte order mark", Shown::Nothing},
    {"; expected end of input", "more text after the document:", Shown::Token},
    {"; expected ':'", "expected ':' after a key, got", Shown::Token},
    {"; expected string literal", "expected a key (a string), got", Shown::Token},
    {"; expected ']'", "expected ',' or ']' in an array, got", Shown::Token},
    {"; expected '}'", "expected ',' or '}' in an object, got", Shown::Token},
    {"; expected '[', '{', or a literal", "expected a value, got", Shown::Token},
};

// The kind of token the parser met, as its description names it after "unexpected ".
std::string tokenMet(std::string_view description) {
    constexpr std::string_view kUnexpected = "unexpected ";
    const size_t start = description.find(kUnexpected);
    if (start == std::string_view::npos) return "something else";
    std::string_view token = description.substr(start + kUnexpected.size());
    token = token.substr(0, token.find(';'));
    constexpr std::pair<std::string_view, const char*> kNames[] = {{"number literal", "a number"},
                                                                   {"string literal", "a string"},
                                                                   {"true literal", "true"},
                                                                   {"false literal", "false"},
                                                                   {"null literal", "null"}};
    for (const auto& [name, words] : kNames)
        if (token == name) return words;
    return std::string(token);
}

bool isWordByte(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '+' || c == '-' ||
           c == '.';
}

// The word that ends at the 1-based byte `byte`, the byte the parser stopped at included.
std::string wordEndingAt(std::string_view text, size_t byte) {
    const size_t end = std::min(byte, text.size());
    size_t start = end > 0 ? end - 1 : 0;
    while (start > 0 && end - start < kQuotedLimit && isWordByte(text[start - 1])) --start;
    return quotedText(text.substr(start, end - start));
}

// The parser's description up to the text it quotes, which is the input's and may hold any phrase.
std::string syntaxText(const std::string& description, std::string_view text, size_t byte) {
    const std::string_view described = std::string_view(description).substr(0, description.find("; last read:"));
    for (const SyntaxFault& fault : kSyntaxFaults) {
        if (described.find(fault.phrase) == std::string_view::npos) continue;
        std::string words = "not valid JSON: ";
        words += fault.words;
        if (fault.shown == Shown::Token) words += ' ' + tokenMet(described);
        if (fault.shown == Shown::Word) words += ' ' + wordEndingAt(text, byte);
        return words;
    }
    return "not valid JSON";
}

// Builds the document as the parser reads it, with the checks every reader shares. The members of an
// object are kept apart until it closes and then moved into it at once: the library's object copies its
// members, deeply, each time it grows, so it is filled with its size known. Keys are checked by hash, not
// by the library's search for an earlier one.
class DocumentBuilder final : public nlohmann::json_sax<Json> {
public:
    explicit DocumentBuilder(std::string_view text) : text_(text) {}
    DocumentBuilder(const DocumentBuilder&) = delete;
    DocumentBuilder& operator=(const DocumentBuilder&) = delete;
    // Members still kept apart, when reading stops short, go without allocating as the document does.
    ~DocumentBuilder() override {
        for (Members& members : members_)
            for (auto& member : members.read) dismantle(member.second);
    }

    JsonDocument document;
    std::optional<JsonTextError> fault;

    bool null() override { return add(Json()); }
    bool boolean(bool value) override { return add(Json(value)); }
    // Only "-0" reaches here as zero: the parser takes a number without a minus sign as unsigned.
    bool number_integer(number_integer_t value) override { return add(value == 0 ? Json(-0.0) : Json(value)); }
    bool number_unsigned(number_unsigned_t value) override { return add(Json(value)); }
    bool number_float(number_float_t value, const string_t& text) override {
        if (value == 0 && writesNonzero(text))
            return failAt(pathToValue(), numberFaultText<double>(NumberStatus::TooSmall, text));
        return add(Json(value));
    }
    bool string(string_t& value) override { return add(Json(std::move(value))); }
    // JSON text holds no binary values.
    bool binary(binary_t&) override { return false; }
    bool start_object(std::size_t) override { return open(Json::object()); }
    bool key(string_t& name) override {
        Members& members = members_[open_.size() - 1];
        if (!members.keys.insert(name).second) {
            std::vector<JsonStep> path = pathToValue();
            path.back().key = name;
            return failAt(std::move(path), "the key " + quotedText(name) + " appears twice in one object");
        }
        members.read.emplace_back(std::move(name), Json());
        return true;
    }
    bool end_object() override {
        Members& members = members_[open_.size() - 1];
        Json::object_t& object = open_.back()->get_ref<Json::object_t&>();
        object.reserve(members.read.size());
        for (auto& [name, value] : members.read) object.emplace_back(std::move(name), std::move(value));
        members.read.clear();
        members.keys.clear();
        open_.pop_back();
        return true;
    }
    bool start_array(std::size_t) override { return open(Json::array()); }
    bool end_array() override {
        open_.pop_back();
        return true;
    }
    bool parse_error(std::size_t byte, const std::string& lastRead, const nlohmann::detail::exception& error) override {
        constexpr int kNumberOverflow = 406;
        if (error.id == kNumberOverflow)
            return failAt(pathToValue(), numberFaultText<double>(NumberStatus::BeyondRange, lastRead));
        fault.emplace(positionText(text_, byte), std::vector<JsonStep>{}, syntaxText(error.what(), text_, byte));
        return false;
    }

private:
    // The members of an open object read so far, and their keys.
    struct Members {
        std::vector<std::pair<std::string, Json>> read;
        std::unordered_set<std::string> keys;
    };

    std::string_view text_;
    std::vector<Json*> open_;       // the arrays and objects being read, outermost first
    std::vector<Members> members_;  // by depth: the members of the object open there

    // The value just read, or the one at `level` being read, where it goes: the document, the end of an
    // array, or the last member of an object.
    Json& current(size_t level) {
        Json& container = *open_[level];
        if (container.is_array()) return container.get_ref<Json::array_t&>().back();
        return members_[level].read.back().second;
    }
    bool add(Json value) {
        if (open_.empty()) {
            document.json() = std::move(value);
        } else if (open_.back()->is_array()) {
            open_.back()->get_ref<Json::array_t&>().push_back(std::move(value));
        } else {
            members_[open_.size() - 1].read.back().second = std::move(value);
        }
        return true;
    }
    bool open(Json container) {
        if (open_.size() == kMaxJsonDepth) {
            const size_t opening = openingBeyond(text_, kMaxJsonDepth);
            fault.emplace(positionText(text_, opening + 1), std::vector<JsonStep>{},
                          "nested too deeply (arrays and objects nest at most " + std::to_string(kMaxJsonDepth) +
                              " levels deep)");
            return false;
        }
        if (members_.size() <= open_.size()) members_.emplace_back();
        add(std::move(container));
        open_.push_back(open_.empty() ? &document.json() : &current(open_.size() - 1));
        return true;
    }
    // The steps to the value being read: through each open container to its last member, and in the
    // innermost to the place the next value takes.
    std::vector<JsonStep> pathToValue() const {
        std::vector<JsonStep> path;
        for (size_t level = 0; level < open_.size(); ++level) {
            const Json& container = *open_[level];
            const bool innermost = level + 1 == open_.size();
            if (container.is_array())
                path.push_back(JsonStep{true, "", container.size() - (innermost ? 0 : 1)});
            else
                path.push_back(JsonStep{false, members_[level].read.back().first, 0});
        }
        return path;
    }
    bool failAt(std::vector<JsonStep> path, const std::string& message) {
        fault.emplace("", std::move(path), message);
        return false;
    }
};

void appendShown(std::string& out, const Json& value, size_t depth);

void appendShownString(std::string& out, const std::string& text) {
    out += '"';
    out += escapedText(leadingText(text, kShownLimit));
    out += '"';
}

template <typename Members, typename AppendMember>
void appendShownContainer(std::string& out, const Members& members, size_t depth, const char* brackets,
                          AppendMember appendMember) {
    out += brackets[0];
    if (depth >= kShownDepth && !members.empty()) {
        out += "...";
    } else {
        bool first = true;
        for (const auto& member : members) {
            if (out.size() > kShownLimit) break;
            if (!first) out += ',';
            first = false;
            appendMember(member);
        }
    }
    out += brackets[1];
}

void appendShown(std::string& out, const Json& value, size_t depth) {
    switch (value.type()) {
        case Json::value_t::array:
            appendShownContainer(out, value.get_ref<const Json::array_t&>(), depth, "[]",
                                 [&](const Json& element) { appendShown(out, element, depth + 1); });
            break;
        case Json::value_t::object:
            appendShownContainer(out, value.get_ref<const Json::object_t&>(), depth, "{}", [&](const auto& member) {
                appendShownString(out, member.first);
                out += ':';
                appendShown(out, member.second, depth + 1);
            });
            break;
        case Json::value_t::string: appendShownString(out, value.get_ref<const std::string&>()); break;
        default: out += value.dump();
    }
}

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

JsonTextError::JsonTextError(std::string where, std::vector<JsonStep> steps, const std::string& message)
    : std::runtime_error(message), position(std::move(where)), path(std::move(steps)) {}

JsonDocument& JsonDocument::operator=(JsonDocument&& other) noexcept {
    if (this != &other) {
        dismantle(json_);
        json_ = std::move(other.json_);
    }
    return *this;
}

JsonDocument::~JsonDocument() { dismantle(json_); }

JsonDocument parseJson(std::string_view text) {
    DocumentBuilder builder(text);
    Json::sax_parse(text, &builder);
    if (builder.fault) throw JsonTextError(std::move(*builder.fault));
    return std::move(builder.document);
}

std::string shownJson(const Json& value) {
    std::string out;
    appendShown(out, value, 0);
    if (out.size() <= kShownLimit) return out;
    return std::string(leadingText(out, kShownLimit)) + "...";
}

std::string readFileText(const std::string& path) {
    const auto failure = [&path] {
        return FileReadError("cannot read " + escapedText(path) + ": " + std::strerror(errno));
    };
    errno = 0;
    const std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file) throw failure();
    std::string text;
    struct stat status {};
    if (fstat(fileno(file.get()), &status) == 0 && S_ISREG(status.st_mode))
        text.reserve(static_cast<size_t>(status.st_size));
    std::array<char, 65536> block;
    size_t got = 0;
    while ((got = std::fread(block.data(), 1, block.size(), file.get())) > 0) text.append(block.data(), got);
    if (std::ferror(file.get())) throw failure();
    return text;
}

}  // namespace korvan::frontend
