// `korvan convert IN OUT`: a system file from one format into another (JSON, FLL, FCL), each by its
// extension or as --from and --to name it.
#pragma once

#include <CLI/CLI.hpp>

#include <ostream>
#include <stdexcept>
#include <string>

namespace korvan::cli {

struct ConvertOptions {
    std::string inputPath;
    std::string outputPath;
    std::string from;  // empty: by the input's extension
    std::string to;    // empty: by the output's extension
};

// An output that is the input, or an output format that neither --to nor the extension gives.
class ConvertUsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

CLI::App* addConvertCommand(CLI::App& app, ConvertOptions& options);

// Reads, converts and writes; a note on `err` for what the output format does not hold. Faults throw:
// SystemFileError for what cannot be read or expressed, ConvertUsageError, OutputError.
void convertSystem(const ConvertOptions& options, std::ostream& err);

}  // namespace korvan::cli
