/*
 * Judges text and exceptions for the other checks: whether a reader's refusal is fit to show,
 * whether JSON repeats a key, and whether XML and CSV are well formed. Each public function
 * returns an empty string when it finds nothing wrong, otherwise a description. Descriptions that
 * quote a message or key go through fault, which shortens them and masks control bytes.
 * readerEscape works only while an exception is being handled.
 */
#include <expat.h>

#include <nlohmann/json.hpp>

#include <exception>
#include <memory>
#include <new>
#include <set>
#include <vector>

#include <korvan/frontend/valueFile.h>
#include "fuzz/runChecks.h"

namespace korvan_fuzz {

namespace {

// What makes a reader's message unfit to show: bytes that drive a terminal, a library's own text.
bool isControl(char ch) {
    // Where char is signed, bytes from 0x80 up are negative and would pass for control bytes, so
    // UTF-8 text would be rejected without this cast.
    const auto byte = static_cast<unsigned char>(ch);
    return byte < 0x20 || byte == 0x7f;
}

std::string fault(const std::string& what, const std::string& message) {
    std::string shown;
    for (const char ch : message.substr(0, 300)) shown += isControl(ch) ? '?' : ch;
    return what + ": \"" + shown + "\"";
}

std::string messageProblem(const std::string& message, const std::string& path) {
    for (const char ch : message)
        if (isControl(ch)) return fault("a control byte in the message", message);
    if (message.starts_with("[json.exception")) return fault("the JSON library's own text in the message", message);
    // An empty path means the caller has no file that the message could name.
    if (!path.empty() && message.find(path) == std::string::npos)
        return fault("the message does not name the file", message);
    return {};
}

// The keys of every open object, innermost last; the first repeated key.
struct KeyTracker : nlohmann::json_sax<nlohmann::json> {
    // One set for each nesting level, so {"a": {"a": 1}} is no repeat while {"a": 1, "a": 2} is.
    std::vector<std::set<std::string>> objects;
    std::string repeated;

    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool start_object(std::size_t) override {
        objects.emplace_back();
        return true;
    }
    bool key(string_t& name) override {
        // insert reports false for a key already in the innermost object. Returning false then
        // stops the parse, so the name kept is the first repeat.
        if (!objects.back().insert(name).second) repeated = name;
        return repeated.empty();
    }
    bool end_object() override {
        objects.pop_back();
        return true;
    }
    bool start_array(std::size_t) override { return true; }
    bool end_array() override { return true; }
    // Ends the parse quietly; malformed text is not a repeated key and is left to the reader to
    // refuse.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }
};

}  // namespace

std::string repeatedKeyProblem(std::string_view text) {
    KeyTracker tracker;
    // The return value is not used, because it is false both for malformed text and for a stop at
    // a repeated key.
    nlohmann::json::sax_parse(text, &tracker);
    return tracker.repeated.empty() ? std::string() : fault("the reader accepted the repeated key", tracker.repeated);
}

std::string readerEscape(const std::string& reader, const std::string& path) {
    std::string problem;
    try {
        // Rethrows the exception the caller is handling; with none active this would end the
        // process.
        throw;
    } catch (const korvan::frontend::SystemFileError& error) {
        problem = messageProblem(error.what(), path);
    } catch (const korvan::frontend::FormatError& error) {
        problem = messageProblem(error.what(), path);
    } catch (const std::bad_alloc&) {
        // Running out of memory is an accepted ending. This handler has to come before
        // std::exception, its base class, which would report it.
        return {};
    } catch (const std::exception& error) {
        return reader + " threw: " + error.what();
    } catch (...) {
        return reader + " threw an exception of unknown type";
    }
    return problem.empty() ? problem : reader + ": " + problem;
}

std::string xmlProblem(const std::string& text) {
    const std::unique_ptr<XML_ParserStruct, decltype(&XML_ParserFree)> parser(XML_ParserCreate(nullptr),
                                                                              &XML_ParserFree);
    // Within checkedRun this reaches readerEscape, which accepts it as running out of memory.
    if (!parser) throw std::bad_alloc();
    // XML_TRUE marks the text as the whole document, so an element left open is an error rather
    // than a wait for more input.
    if (XML_Parse(parser.get(), text.data(), static_cast<int>(text.size()), XML_TRUE) == XML_STATUS_OK) return {};
    return std::string("not well-formed XML at line ") + std::to_string(XML_GetCurrentLineNumber(parser.get())) +
           ", column " + std::to_string(XML_GetCurrentColumnNumber(parser.get())) + ": " +
           XML_ErrorString(XML_GetErrorCode(parser.get()));
}

// Walks the text once, keeping whether it is inside quotes and whether a field is just starting.
// For the line a,"b ""c""" the comma makes it field 2, the quote opens, both doubled quotes are
// skipped as data, the last quote closes, and the newline completes record 1 with 2 fields.
std::string csvProblem(const std::string& text, size_t records, size_t fields) {
    size_t record = 0;
    size_t field = 1;
    bool quoted = false;
    bool fieldStart = true;
    for (size_t i = 0; i < text.size(); ++i) {
        const char ch = text[i];
        if (quoted) {
            // Commas, newlines and carriage returns inside quotes are data and must not move the
            // counters.
            if (ch != '"') continue;
            if (i + 1 < text.size() && text[i + 1] == '"') {
                ++i;
                continue;
            }
            quoted = false;
            // A closing quote at the very end of the text gets through here and is caught below by
            // the missing final newline.
            if (i + 1 < text.size() && text[i + 1] != ',' && text[i + 1] != '\n')
                return "record " + std::to_string(record + 1) + ": text after a closing quote";
        } else if (ch == '"') {
            if (!fieldStart) return "record " + std::to_string(record + 1) + ": a quote inside an unquoted field";
            quoted = true;
        } else if (ch == ',') {
            ++field;
        } else if (ch == '\n') {
            if (field != fields)
                return "record " + std::to_string(record + 1) + " has " + std::to_string(field) + " fields, not " +
                       std::to_string(fields);
            ++record;
            field = 1;
        } else if (ch == '\r') {
            return "record " + std::to_string(record + 1) + ": a carriage return outside quotes";
        }
        // A quote may open a field only straight after a comma or newline, or at the start of the
        // text.
        fieldStart = !quoted && (ch == ',' || ch == '\n');
    }
    if (quoted) return "a quoted field is not closed";
    if (!text.empty() && text.back() != '\n') return "the last record does not end the line";
    if (record != records) return std::to_string(record) + " records, not " + std::to_string(records);
    return {};
}

}  // namespace korvan_fuzz
