/*
 * Turns a JSON document into indented text with two recursive functions: append tries oneLine on a
 * value and, when the result is too long, opens the value up and calls itself on each member one
 * level deeper. The text ends in a newline.
 */
#include "cli/documentText.h"

namespace korvan::cli {
namespace {

using Json = nlohmann::ordered_json;

// Longest one-line form kept on one line, indentation excluded.
constexpr size_t kLineLimit = 96;

std::string oneLine(const Json& value) {
    if (!value.is_structured()) return value.dump();
    const bool object = value.is_object();
    std::string text(1, object ? '{' : '[');
    bool first = true;
    for (auto member = value.begin(); member != value.end(); ++member) {
        if (!first) text += ", ";
        first = false;
        if (object) text += Json(member.key()).dump() + ": ";
        text += oneLine(member.value());
    }
    return text + (object ? '}' : ']');
}

void append(std::string& out, const Json& value, size_t depth) {
    std::string line = oneLine(value);
    // Scalars and empty containers stay on one line at any length, having no members to split. The
    // length counts neither key, comma nor indentation: a form of 96 characters stays whole, one
    // of 97 is broken up.
    if (!value.is_structured() || value.empty() || line.size() <= kLineLimit) {
        out += line;
        return;
    }
    const bool object = value.is_object();
    const std::string indent(2 * (depth + 1), ' ');
    out += object ? "{\n" : "[\n";
    bool first = true;
    for (auto member = value.begin(); member != value.end(); ++member) {
        if (!first) out += ",\n";
        first = false;
        out += indent;
        if (object) out += Json(member.key()).dump() + ": ";
        append(out, member.value(), depth + 1);
    }
    out += '\n' + std::string(2 * depth, ' ') + (object ? '}' : ']');
}

}  // namespace

std::string documentText(const nlohmann::ordered_json& document) {
    std::string text;
    append(text, document, 0);
    return text + '\n';
}

}  // namespace korvan::cli
