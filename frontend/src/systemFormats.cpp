/*
 * Chooses among the JSON, FLL and FCL forms of a system, by format name or by file extension, and
 * passes the work to the matching parser or writer. The two directions treat an unknown extension
 * differently: readSystemAnyFormat takes the file as JSON, while saveSystemFile refuses before it
 * writes anything.
 */
#include <korvan/frontend/systemFormats.h>

#include <korvan/frontend/inputText.h>
#include <korvan/frontend/output.h>

#include "exchangeFormat.h"

#include <filesystem>

namespace korvan::frontend {

SystemFormat systemFormatNamed(const std::string& name) {
    const std::string lower = lowerText(name);
    if (lower == "json") return SystemFormat::Json;
    if (lower == "fll") return SystemFormat::Fll;
    if (lower == "fcl") return SystemFormat::Fcl;
    throw SystemFileError("unknown system format " + quotedText(name) + " (use json, fll or fcl)");
}

std::optional<SystemFormat> extensionFormat(const std::string& path) {
    const std::string extension = lowerText(std::filesystem::path(path).extension().string());
    if (extension == ".json") return SystemFormat::Json;
    if (extension == ".fll") return SystemFormat::Fll;
    if (extension == ".fcl") return SystemFormat::Fcl;
    return std::nullopt;
}

SystemSpec readSystemAs(const std::string& path, SystemFormat format) {
    // readSystemFile puts the path into its own messages, so JSON returns before the try block
    // that does so for the other two formats.
    if (format == SystemFormat::Json) return readSystemFile(path);
    const std::string text = readTextFile(path);
    try {
        return format == SystemFormat::Fll ? parseFll(text) : parseFcl(text);
    } catch (const SystemFileError& e) {
        throw SystemFileError(escapedText(path) + ": " + e.what());
    }
}

SystemSpec readSystemAnyFormat(const std::string& path) {
    return readSystemAs(path, extensionFormat(path).value_or(SystemFormat::Json));
}

std::string writeSystemAs(const SystemSpec& system, SystemFormat format) {
    switch (format) {
        case SystemFormat::Json: return writeSystemJson(system);
        case SystemFormat::Fll: return writeFll(system);
        case SystemFormat::Fcl: return writeFcl(system);
    }
    // Reached only by a value the switch does not list, and gives the function a result on that
    // path as well.
    return writeSystemJson(system);
}

void saveSystemFile(const SystemSpec& system, const std::string& path) {
    const std::optional<SystemFormat> format = extensionFormat(path);
    if (!format)
        throw SystemFileError(escapedText(path) + ": the extension names no system format (.json, .fll or .fcl)");
    writeOutputFile(path, writeSystemAs(system, *format));
}

}  // namespace korvan::frontend
