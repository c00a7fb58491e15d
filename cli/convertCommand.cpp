/*
 * Declares the command line of `convert` and carries the conversion out. The parsed options go to
 * convertSystem, which settles the output format, reads the input into a SystemSpec, turns that
 * into text and writes the text as its last step, so a throw from an earlier step comes before OUT
 * is touched. addConvertCommand binds the options by reference: the ConvertOptions passed to it
 * must outlive the parsing.
 */
#include "cli/convertCommand.h"

#include <korvan/frontend/output.h>
#include <korvan/frontend/systemFormats.h>

#include "cli/activity.h"
#include "cli/runCommand.h"

namespace korvan::cli {

using namespace frontend;

namespace {

// --to wins over the extension: with `--to fll`, an OUT named system.json is written as FLL. When
// neither gives a format the command stops instead of falling back on one.
SystemFormat outputFormat(const ConvertOptions& options) {
    if (!options.to.empty()) return systemFormatNamed(options.to);
    if (const std::optional<SystemFormat> format = extensionFormat(options.outputPath)) return *format;
    throw ConvertUsageError(options.outputPath + ": the extension names no format (.json, .fll or .fcl): give --to");
}

// What the file holds that FLL and FCL leave out.
void noteWhatTheFormatLeavesOut(const SystemSpec& system, const std::string& inputPath, std::ostream& err) {
    if (!system.cases.empty() || !system.values.empty())
        err << "korvan convert: note: the cases of " << inputPath
            << " (\"strengths\", \"values\") are not written: the format holds no cases\n";
}

}  // namespace

CLI::App* addConvertCommand(CLI::App& app, ConvertOptions& options) {
    CLI::App* command = app.add_subcommand(
        "convert",
        "Convert a system file between korvan's JSON, FLL (fuzzylite) and FCL (IEC 61131-7). What the output "
        "format cannot express is refused with exit status 2, never approximated; docs/formats.md gives the "
        "mapping.");
    command->footer(
        "Exit status: 0 written; 2 bad usage, a mistake in IN (its line and column, or its place, named) or "
        "something OUT's format cannot express (the variable, term or rule named), and nothing is written; 3 out "
        "of memory, or OUT could not be written.");
    command
        ->add_option("IN", options.inputPath, "The system file to read (by its extension: .fll, .fcl; JSON otherwise)")
        ->required();
    command->add_option("OUT", options.outputPath, "The file to write (by its extension), not IN")->required();
    command->add_option("--from", options.from, "The format of IN: json, fll or fcl")
        ->check(CLI::IsMember({"json", "fll", "fcl"}));
    command->add_option("--to", options.to, "The format of OUT: json, fll or fcl")
        ->check(CLI::IsMember({"json", "fll", "fcl"}));
    return command;
}

void convertSystem(const ConvertOptions& options, std::ostream& err) {
    // Checked before anything is read, since writing OUT would destroy the file being converted.
    if (sameFile(options.inputPath, options.outputPath))
        throw ConvertUsageError(options.outputPath + ": the output would overwrite the input");
    const SystemFormat format = outputFormat(options);
    setActivity("reading " + options.inputPath);
    const SystemSpec system = readSystemOption(options.inputPath, options.from);
    setActivity("converting the system");
    const std::string text = writeSystemAs(system, format);
    // Comes after the conversion, so a system that the format refuses gets the refusal alone,
    // without this note in front of it.
    if (format != SystemFormat::Json) noteWhatTheFormatLeavesOut(system, options.inputPath, err);
    setActivity("writing " + options.outputPath);
    writeOutputFile(options.outputPath, text);
}

}  // namespace korvan::cli
