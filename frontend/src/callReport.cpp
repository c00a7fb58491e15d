/*
 * Writes warnings and errors in two forms: JSON members appended to a caller's string, and plain
 * lines on a stream. In the JSON form, warnings and errors share one helper for identifier,
 * message and arguments; the plain lines leave the arguments out.
 */
#include <korvan/frontend/callReport.h>

#include <korvan/frontend/valueFile.h>

namespace korvan::frontend {

namespace {

// The type the variant holds picks the JSON form. The last branch takes a string for granted, so a
// new alternative needs its own test here, or std::get throws.
void appendArgument(std::string& out, const Argument& argument) {
    if (const auto* i = std::get_if<int32_t>(&argument))
        out += std::to_string(*i);
    else if (const auto* d = std::get_if<double>(&argument))
        appendNumber(out, *d);
    else if (const auto* extents = std::get_if<Dims>(&argument))
        appendDims(out, *extents);
    else
        appendString(out, std::get<std::string>(argument));
}

void appendMember(std::string& out, const char* key, const std::string& text) {
    appendString(out, key);
    out += ':';
    appendString(out, text);
}

// Writes the members without braces, so the caller can add more to the same object, as appendError
// does with the stack.
void appendMessage(std::string& out, const std::string& identifier, const std::string& message,
                   const std::vector<Argument>& arguments) {
    appendMember(out, "identifier", identifier);
    out += ',';
    appendMember(out, "message", message);
    out += ",\"arguments\":[";
    for (size_t i = 0; i < arguments.size(); ++i) {
        if (i > 0) out += ',';
        appendArgument(out, arguments[i]);
    }
    out += ']';
}

}  // namespace

// Appends a key with its array and no comma around it, so the caller must have an object open. An
// empty list gives "warnings":[].
void appendWarnings(std::string& out, const std::vector<WarningRecord>& warnings) {
    out += "\"warnings\":[";
    for (size_t i = 0; i < warnings.size(); ++i) {
        if (i > 0) out += ',';
        out += '{';
        appendMessage(out, warnings[i].identifier, warnings[i].message, warnings[i].arguments);
        out += '}';
    }
    out += ']';
}

void appendError(std::string& out, const ErrorRecord& error) {
    out += "\"error\":{";
    appendMessage(out, error.identifier, error.message, error.arguments);
    out += ",\"stack\":[";
    for (size_t i = 0; i < error.stack.size(); ++i) {
        if (i > 0) out += ',';
        out += '{';
        appendMember(out, "function", error.stack[i].function);
        out += ',';
        appendMember(out, "file", error.stack[i].file);
        out += ",\"line\":" + std::to_string(error.stack[i].line) + '}';
    }
    out += "]}";
}

void printWarnings(std::ostream& err, const std::vector<WarningRecord>& warnings) {
    for (const WarningRecord& warning : warnings) err << "Warning: " << warning.message << '\n';
}

void printError(std::ostream& err, const ErrorRecord& error) {
    err << "Error: " << error.message << '\n' << "Identifier: " << error.identifier << '\n';
    for (const FrameEntry& frame : error.stack) {
        err << "  in " << frame.function;
        // A frame with no file name prints its function alone, since a line number would then
        // refer to nothing.
        if (!frame.file.empty()) err << " (" << frame.file << ", line " << frame.line << ')';
        err << '\n';
    }
}

}  // namespace korvan::frontend
