#include "cli/runCommand.h"

#include <korvan/frontend/callReport.h>
#include <korvan/frontend/caseEvaluation.h>
#include <korvan/frontend/crispEvaluation.h>
#include <korvan/frontend/inputCases.h>
#include <korvan/frontend/output.h>
#include <korvan/frontend/resultFormat.h>
#include <korvan/frontend/strengthCases.h>
#include <korvan/frontend/svgPlot.h>
#include <korvan/frontend/systemFormats.h>

#include <korvan/host.hpp>

#include "cli/activity.h"
#include "membership/shapeCatalogue.h"

#include <algorithm>
#include <filesystem>

namespace korvan::cli {

using namespace frontend;

namespace {

std::vector<std::vector<float>> selectCases(const RunOptions& options, const SystemSpec& system) {
    if (!options.strengths.empty() && !options.casesPath.empty())
        throw RunUsageError("--strengths and --cases cannot be given together");
    std::vector<std::vector<float>> cases = system.cases;
    if (!options.strengths.empty())
        cases = {parseStrengthList(system, options.strengths)};
    else if (!options.casesPath.empty())
        cases = readCasesFile(system, options.casesPath);
    if (cases.empty())
        throw RunUsageError(
            options.systemPath +
            ": no cases: give \"values\" or \"strengths\" in the file, --inputs, --strengths or --cases");
    return cases;
}

// Crisp inputs are evaluated when --inputs is given, or the file gives "values" and no strengths are asked for.
bool runsCrisp(const RunOptions& options, const SystemSpec& system) {
    const bool strengthsGiven = !options.strengths.empty() || !options.casesPath.empty();
    if (!options.inputs.empty() && strengthsGiven)
        throw RunUsageError("--inputs cannot be given together with --strengths or --cases");
    return !options.inputs.empty() || (!strengthsGiven && !system.values.empty());
}

// Every case, or only the one --case names.
template <typename Case>
std::vector<Case> pickCase(const RunOptions& options, std::vector<Case> cases) {
    if (!options.caseNumber) return cases;
    const auto number = static_cast<size_t>(*options.caseNumber);
    if (number > cases.size()) {
        throw RunUsageError("--case " + std::to_string(number) + ": there are " + std::to_string(cases.size()) +
                            " cases");
    }
    return {cases[number - 1]};
}

std::vector<CaseResult> numberedCases(const RunOptions& options, const std::vector<std::vector<float>>& cases) {
    std::vector<CaseResult> results;
    for (size_t c = 0; c < cases.size(); ++c)
        results.push_back(CaseResult{static_cast<int32_t>(c + 1), cases[c], {}, {}});
    return pickCase(options, std::move(results));
}

std::string modulePathOf(const RunOptions& options) {
    return options.modulePath.empty() ? defaultModulePath() : options.modulePath;
}

// An output file must not overwrite what the run reads, nor the other output.
void refuseInputsAsOutputs(const RunOptions& options) {
    const std::pair<const char*, const std::string*> outputs[] = {{"--plot", &options.plotPath},
                                                                  {"--emit-record", &options.recordPath}};
    const std::string module = modulePathOf(options);
    for (const auto& [option, path] : outputs) {
        if (path->empty()) continue;
        for (const std::string* input : {&options.systemPath, &options.casesPath, &module}) {
            if (!input->empty() && sameFile(*path, *input))
                throw RunUsageError(std::string(option) + " " + *path + ": that is an input of the run");
        }
    }
    if (!options.plotPath.empty() && !options.recordPath.empty() && sameFile(options.plotPath, options.recordPath))
        throw RunUsageError("--plot and --emit-record name the same file");
}

// Every distinct warning once, however many cases issued it.
void printDistinctWarnings(std::ostream& err, const std::vector<std::vector<WarningRecord>>& perCase) {
    std::vector<std::string> seen;
    for (const std::vector<WarningRecord>& warnings : perCase) {
        for (const WarningRecord& warning : warnings) {
            if (std::find(seen.begin(), seen.end(), warning.message) != seen.end()) continue;
            seen.push_back(warning.message);
            printWarnings(err, {warning});
        }
    }
}

template <typename Case>
std::vector<std::vector<WarningRecord>> warningsOf(const std::vector<Case>& cases) {
    std::vector<std::vector<WarningRecord>> warnings;
    for (const Case& result : cases) warnings.push_back(result.warnings);
    return warnings;
}

// A raise in case `number` by `raiser`: the warnings so far, then the error in the document or on standard
// error.
CallOutcome reportRaised(ResultFormat format, std::ostream& out, std::ostream& err, int32_t number, const char* raiser,
                         const HostError& raised, std::vector<std::vector<WarningRecord>> warnings) {
    warnings.push_back(raised.warnings());
    printDistinctWarnings(err, warnings);
    if (format == ResultFormat::Json) {
        writeJsonError(out, number, raised);
    } else {
        err << "korvan run: case " << number << ": " << raiser << " raised an error\n";
        printError(err, raised.record());
    }
    return CallOutcome::Raised;
}

std::shared_ptr<LoadedModule> moduleOf(const RunOptions& options) {
    const std::string path = modulePathOf(options);
    setActivity("loading " + path);
    return loadModule(path);
}

ResultFormat formatOf(const std::string& name) {
    if (name == "csv") return ResultFormat::Csv;
    if (name == "json") return ResultFormat::Json;
    return ResultFormat::Table;
}

// --plot: the first case's implied sets with the output membership functions behind.
CallOutcome drawPlot(const RunOptions& options, LoadedModule& module, const SystemSpec& system,
                     const SamplePoints& points, const CaseResult& result, std::ostream& err) {
    if (options.plotPath.empty()) return CallOutcome::Returned;
    try {
        setActivity("drawing " + options.plotPath);
        writeOutputFile(options.plotPath, renderPlot(system, points, result, membershipCurves(module, system)));
    } catch (const HostError& raised) {
        err << "korvan run: drawing the membership functions: the module raised an error\n";
        printError(err, raised.record());
        return CallOutcome::Raised;
    }
    return CallOutcome::Returned;
}

CallOutcome runCrisp(const RunOptions& options, const SystemSpec& system, std::ostream& out, std::ostream& err) {
    const std::vector<std::vector<float>> values =
        options.inputs.empty() ? system.values : inputCasesOf(system, options.inputs);
    std::vector<CrispCase> cases = pickCase(options, crispCases(values));
    if (!options.recordPath.empty() && cases.size() > 1)
        throw RunUsageError("--emit-record writes the inputs of one call: pick a case with --case");
    const ResultFormat format = formatOf(options.format);
    const std::shared_ptr<LoadedModule> module = moduleOf(options);
    setActivity("running the cases");
    try {
        evaluateCrispCases(*module, system, cases);
    } catch (const CrispCaseError& raised) {
        return reportRaised(format, out, err, raised.caseNumber(), "the module or a host-named method", raised,
                            warningsOf(cases));
    }
    printDistinctWarnings(err, warningsOf(cases));
    const SamplePoints points = samplePoints(system);
    if (!options.recordPath.empty())
        writeOutputFile(options.recordPath,
                        caseInputsText(cases[0].implication.strengths, systemInputs(system, points)));
    if (drawPlot(options, *module, system, points, cases[0].implication, err) == CallOutcome::Raised)
        return CallOutcome::Raised;
    setActivity("writing the results");
    writeCrispResults(out, format, system, cases);
    return CallOutcome::Returned;
}

CallOutcome run(const RunOptions& options, std::ostream& out, std::ostream& err) {
    refuseInputsAsOutputs(options);
    setActivity("reading " + options.systemPath);
    const SystemSpec system = options.from.empty() ? readSystemAnyFormat(options.systemPath)
                                                   : readSystemAs(options.systemPath, systemFormatNamed(options.from));
    if (runsCrisp(options, system)) return runCrisp(options, system, out, err);
    setActivity("reading the firing strengths");
    std::vector<CaseResult> results = numberedCases(options, selectCases(options, system));
    if (!options.recordPath.empty() && results.size() > 1)
        throw RunUsageError("--emit-record writes the inputs of one call: pick a case with --case");
    const ResultFormat format = formatOf(options.format);
    setActivity("deriving the module's inputs");
    const SamplePoints points = samplePoints(system);
    const SystemInputs inputs = systemInputs(system, points);
    if (!options.recordPath.empty()) {
        setActivity("writing " + options.recordPath);
        writeOutputFile(options.recordPath, caseInputsText(results[0].strengths, inputs));
    }

    const std::shared_ptr<LoadedModule> module = moduleOf(options);
    setActivity("running the cases");
    for (CaseResult& result : results) {
        try {
            evaluateCase(*module, system, inputs, result);
        } catch (const HostError& raised) {
            return reportRaised(format, out, err, result.number, "the module", raised, warningsOf(results));
        }
    }
    printDistinctWarnings(err, warningsOf(results));
    if (drawPlot(options, *module, system, points, results[0], err) == CallOutcome::Raised) return CallOutcome::Raised;
    setActivity("writing the results");
    writeResults(out, format, system, points, results);
    return CallOutcome::Returned;
}

constexpr const char* kSystemFileFormatHelp =
    "SYSTEM.json is a JSON object:\n"
    "  \"outputs\": [{\"name\", \"range\": [low, high], \"mfs\": [{\"name\", \"type\", \"params\": [...]}]}] "
    "(required)\n"
    "     an output may give \"default\": its crisp value when no rule fired for it\n"
    "  \"inputs\":  the same (without \"default\"), needed for crisp inputs\n"
    "  \"rules\": [{\"name\" (optional), \"if\", \"then\", \"weight\" (default 1), \"connection\": \"and\"|\"or\"}]\n"
    "     \"if\" / \"then\": {\"VARIABLE\": \"MF\" | \"not MF\" | k | -k | null} or an array with one entry per\n"
    "     variable; an input left out of \"if\" does not matter (required)\n"
    "  \"andMethod\": \"min\" (default) or \"prod\"; \"orMethod\": \"max\" (default) or \"probor\"\n"
    "  \"implication\": \"min\" (default) or \"prod\"; \"aggregation\": \"max\" (default), \"sum\" or \"probor\"\n"
    "  \"defuzzification\": \"centroid\" (default), \"bisector\", \"mom\", \"som\" or \"lom\"\n"
    "     (every method may also be the name of a host function, e.g. \"times\")\n"
    "  \"samples\": points per output, spread evenly over its range (default 101)\n"
    "  \"values\": crisp inputs, [{\"INPUT\": number, ...}, ...] or [[one number per input], ...]\n"
    "  \"strengths\": [one number per rule], {\"RULE\": number, ...}, or an array of such cases\n"
    "Crisp inputs (--inputs or \"values\") print each case's crisp outputs; firing strengths (--strengths,\n"
    "--cases, or \"strengths\" in a file without \"values\") print the implied output sets.\n";
constexpr const char* kRulesAndExitHelp =
    "Rules are named by \"name\" or by number (from 1). --plot and --emit-record may not name an input of\n"
    "the run.\n"
    "Exit status:\n"
    "  0 success (warnings included)\n"
    "  1 an error raised by the module or a host function, or a result of the wrong size\n"
    "  2 bad usage, a faulty file (the module is then not called), or a module that cannot be loaded\n"
    "  3 a failure of the machine rather than the input: out of memory, or output that could not be written";

// The built-in shapes, wrapped to the width of the rest of the help text.
std::string shapeTypesHelp() {
    constexpr size_t kWidth = 104;
    std::string text = "Membership function types:";
    size_t lineStart = 0;
    for (const ShapeInfo& shape : kShapeCatalogue) {
        if (text.size() - lineStart + 1 + shape.name.size() > kWidth) {
            text += '\n';
            lineStart = text.size();
        } else {
            text += ' ';
        }
        text += shape.name;
    }
    return text + ", or the name of a host function.\n";
}

}  // namespace

std::string defaultModulePath() {
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    const std::filesystem::path folder = program.parent_path();
    const std::filesystem::path beside = folder / KORVAN_MODULE_FILE_NAME;
    const std::filesystem::path installed = folder / KORVAN_MODULE_DIR_FROM_PROGRAM / KORVAN_MODULE_FILE_NAME;
    if (!std::filesystem::exists(beside, error) && std::filesystem::exists(installed, error))
        return installed.lexically_normal().string();
    return beside.string();
}

CLI::App* addRunCommand(CLI::App& app, RunOptions& options) {
    CLI::App* command = app.add_subcommand(
        "run",
        "Run an inference system described in a JSON system file: from crisp inputs, fuzzify them, fire the rules, "
        "call the module for the implication, aggregate and defuzzify, and print the crisp outputs; from firing "
        "strengths, call the module once per case and print the implied output sets.");
    command->footer(kSystemFileFormatHelp + shapeTypesHelp() + kRulesAndExitHelp);
    command
        ->add_option("SYSTEM.json", options.systemPath,
                     "The system file (JSON, or FLL or FCL by --from or its extension): output variables with their "
                     "ranges and membership functions, the rules, the implication method, the number of samples and, "
                     "optionally, firing strengths")
        ->required();
    command
        ->add_option("--from", options.from,
                     "The system file's format: json, fll (fuzzylite's FLL) or fcl (IEC 61131-7 FCL); by default "
                     "its extension's (.fll, .fcl; JSON otherwise). docs/formats.md tells what each maps to")
        ->check(CLI::IsMember({"json", "fll", "fcl"}));
    command->add_option("--module", options.modulePath,
                        "The module file to call (default: " KORVAN_MODULE_FILE_NAME
                        " installed with korvan, beside it or in " KORVAN_MODULE_DIR_FROM_PROGRAM ")");
    command->add_option("--inputs", options.inputs,
                        "Crisp inputs: one case on the command line (service=3,food=8, or 3,8 in input order) or a "
                        "file with one case per row: CSV (.csv; a header row names the input of each column) or JSON "
                        "like \"values\"; replaces the file's \"values\"");
    command->add_option("--strengths", options.strengths,
                        "One case of firing strengths, one number per rule in rule order, separated by commas "
                        "(e.g. 0.8,0.25,0); replaces the file's \"strengths\"");
    command->add_option("--cases", options.casesPath,
                        "A file with one case of firing strengths per row: CSV (.csv; an optional header row names "
                        "the rule of each column) or JSON (an array of cases, each an array with a number per rule "
                        "or an object from rule names to numbers); replaces the file's \"strengths\"");
    command->add_option("--case", options.caseNumber, "Run only case N (counting from 1)")->check(wholeNumberFrom(1));
    command
        ->add_option("--format", options.format,
                     "How to print the results: table (readable, the default), csv (crisp: one row per case; "
                     "strengths: one row per case, output and sample point) or json (every value exact, with "
                     "the warnings of each case)")
        ->check(CLI::IsMember({"table", "csv", "json"}));
    command->add_option("--plot", options.plotPath,
                        "Also draw the implied output sets of the first case run (or the one --case names) into this "
                        "SVG file: one panel per output, a curve per rule, the membership functions behind");
    command->add_option("--emit-record", options.recordPath,
                        "Also write the module's inputs for the case run (strengths, record, sample points) as a value "
                        "file that `korvan call` reads; with several cases, pick one with --case");
    return command;
}

CallOutcome runSystem(const RunOptions& options, std::ostream& out, std::ostream& err) {
    try {
        return run(options, out, err);
    } catch (const ResultShapeError& fault) {
        err << "korvan run: " << fault.what() << '\n';
        return CallOutcome::Raised;
    }
}

}  // namespace korvan::cli
