/*
 * Carries out `korvan run`: registers its options, reads the system file, picks crisp inputs or
 * firing strengths as the kind of case, and streams the cases in chunks through the module to one
 * writer. Options and the first chunks are checked before the module is loaded, and the module is
 * loaded before the first byte of results goes out. Cases run in this process or in workers, and
 * each stop along the way closes the results document itself. The plot, the record of a crisp case
 * and the surface follow once all cases are written.
 */
#include "cli/runCommand.h"

#include <korvan/frontend/callReport.h>
#include <korvan/frontend/caseEvaluation.h>
#include <korvan/frontend/crispEvaluation.h>
#include <korvan/frontend/inputCases.h>
#include <korvan/frontend/inputText.h>
#include <korvan/frontend/output.h>
#include <korvan/frontend/resultFormat.h>
#include <korvan/frontend/runWarnings.h>
#include <korvan/frontend/strengthCases.h>
#include <korvan/frontend/surfacePlot.h>
#include <korvan/frontend/svgPlot.h>
#include <korvan/frontend/systemFormats.h>

#include <korvan/host.hpp>

#include "cli/activity.h"
#include "cli/casePipeline.h"
#include "cli/workerPool.h"
#include "membership/shapeCatalogue.h"

#include <unistd.h>

#include <deque>
#include <filesystem>
#include <iostream>

namespace korvan::cli {

using namespace frontend;

namespace {

// The cases the run reads, one at a time.
CaseStream caseStreamOf(const RunOptions& options, const SystemSpec& system, CaseKind kind) {
    // The options win over the file: --inputs replaces its "values", and --strengths or --cases
    // replace its "strengths". The kind comes from runsCrisp, which has already refused --inputs
    // beside either of the other two.
    if (kind == CaseKind::Crisp)
        return options.inputs.empty() ? casesInMemory(system.values) : streamInputCases(system, options.inputs);
    // Giving either option makes the run one of strengths, so this check is reached whenever both
    // are given.
    if (!options.strengths.empty() && !options.casesPath.empty())
        throw RunUsageError("--strengths and --cases cannot be given together");
    if (!options.strengths.empty()) return casesInMemory({parseStrengthList(system, options.strengths)});
    if (!options.casesPath.empty()) return streamCasesFile(system, options.casesPath);
    // This may be an empty list, for a file with neither "values" nor "strengths"; run() refuses
    // that once it has looked for the first cases.
    return casesInMemory(system.cases);
}

// Crisp inputs are evaluated when --inputs is given, or the file gives "values" and no strengths are asked for.
bool runsCrisp(const RunOptions& options, const SystemSpec& system) {
    // A file that has both "values" and "strengths" runs its values when no case option is given,
    // and --strengths or --cases turn the same file into a run of strengths. A file with neither
    // counts as a run of strengths with no cases.
    const bool strengthsGiven = !options.strengths.empty() || !options.casesPath.empty();
    if (!options.inputs.empty() && strengthsGiven)
        throw RunUsageError("--inputs cannot be given together with --strengths or --cases");
    return !options.inputs.empty() || (!strengthsGiven && !system.values.empty());
}

// The overwrite check and the load both ask here, so they look at the same path.
std::string modulePathOf(const RunOptions& options) {
    return options.modulePath.empty() ? defaultModulePath() : options.modulePath;
}

// An output file must not overwrite what the run reads, nor another output.
void refuseInputsAsOutputs(const RunOptions& options) {
    // Each option is paired with a pointer to its path, so one loop serves all three and the
    // messages can name the option at fault.
    const std::pair<const char*, const std::string*> outputs[] = {
        {"--plot", &options.plotPath}, {"--emit-record", &options.recordPath}, {"--surface", &options.surfacePath}};
    // Resolved even when --module is not given, so an output cannot overwrite the default module
    // either.
    const std::string module = modulePathOf(options);
    for (size_t k = 0; k < std::size(outputs); ++k) {
        const auto& [option, path] = outputs[k];
        if (path->empty()) continue;
        for (const std::string* input : {&options.systemPath, &options.casesPath, &module}) {
            if (!input->empty() && sameFile(*path, *input))
                throw RunUsageError(std::string(option) + " " + escapedText(*path) + ": that is an input of the run");
        }
        // Starting after k compares each pair once: 0 with 1, 0 with 2, then 1 with 2.
        for (size_t other = k + 1; other < std::size(outputs); ++other) {
            if (!outputs[other].second->empty() && sameFile(*path, *outputs[other].second))
                throw RunUsageError(std::string(option) + " and " + outputs[other].first + " name the same file");
        }
    }
    // These two would have no effect without a surface, so they are refused rather than ignored.
    if (options.surfacePath.empty() && (!options.surfaceOutput.empty() || options.surfaceGrid))
        throw RunUsageError("--output and --grid go with --surface");
}

// The end of a run stopped at the writer's next case: the JSON document closed with the error beside the
// cases written, the message on standard error.
CallOutcome stop(CaseWriter& writer, const ErrorRecord& error, const std::string& message) {
    // The bar goes first, as its line may share a terminal with the text that follows. The
    // document is closed at the writer's next number, the first case without a result in it.
    clear(writer.progress);
    writeResultsStopped(writer.out, writer.plan.format, writer.nextNumber, error, {});
    writer.err << "korvan run: " << message << '\n';
    return CallOutcome::Raised;
}

// A faulty row far into the cases file: the document closed after the cases before it, the output sent on,
// and the fault raised on to be reported as every fault of a file is.
[[noreturn]] void stopFaulty(CaseWriter& writer, const SystemFileError& fault) {
    // The fault gets an identifier of its own in the document, then travels on as the same
    // exception type, which main turns into status 2 rather than the 1 of a raise.
    clear(writer.progress);
    writeResultsStopped(writer.out, writer.plan.format, writer.nextNumber,
                        ErrorRecord{"korvan:run:FaultyCasesFile", {}, fault.what(), {}}, {});
    // The throw skips the finish() that main calls after a normal return, so the results written
    // so far are sent on here.
    writer.out.flush();
    throw fault;
}

// A raise in the writer's next case: its new warnings, then the error in the document or on standard error.
CallOutcome stopRaised(CaseWriter& writer, const HostError& raised) {
    // The warnings that came with the raise are told before the error, and they also go into the
    // document with it.
    clear(writer.progress);
    const int32_t number = writer.nextNumber;
    writer.warn(number, messagesOf(raised.warnings()));
    writeResultsStopped(writer.out, writer.plan.format, number, raised.record(), raised.warnings());
    // In JSON the error already stands in the document; the table and CSV forms get it as text on
    // standard error.
    if (writer.plan.format != ResultFormat::Json) {
        // A crisp case also runs the methods around the module's call, any of which may be a host
        // function, so the message cannot blame the module alone.
        const char* raiser = writer.plan.kind == CaseKind::Crisp ? "the module or a host-named method" : "the module";
        writer.err << "korvan run: case " << number << ": " << raiser << " raised an error\n";
        printError(writer.err, raised.record());
    }
    return CallOutcome::Raised;
}

// A dead worker leaves no error record behind, so one is made from the case number and the cause.
// For case 7 the message begins "case 7: the worker process evaluating it", and the same text
// serves the document and standard error.
CallOutcome stopDied(CaseWriter& writer, const WorkerDeath& death) {
    const std::string message =
        "case " + std::to_string(death.caseNumber) + ": the worker process evaluating it " + death.cause;
    return stop(writer, ErrorRecord{"korvan:run:WorkerDied", {death.caseNumber, death.cause}, message, {}}, message);
}

// The activity is set before the load because main names it when memory runs out or an unexpected
// exception arrives.
std::shared_ptr<LoadedModule> moduleOf(const RunOptions& options) {
    const std::string path = modulePathOf(options);
    setActivity("loading " + path);
    return loadModule(path);
}

// The option's check admits only table, csv and json, so what falls through is "table".
ResultFormat formatOf(const std::string& name) {
    if (name == "csv") return ResultFormat::Csv;
    if (name == "json") return ResultFormat::Json;
    return ResultFormat::Table;
}

// Called for every format, since it also does the refusing: an option that would change nothing in
// CSV or JSON is a usage error, not a silent no-op.
TableOptions tableOptionsOf(const RunOptions& options) {
    if (formatOf(options.format) != ResultFormat::Table &&
        (options.show != "summary" || options.allRules || options.decimals))
        throw RunUsageError(
            "--show, --all-rules and --decimals shape the table; csv and json are always complete "
            "and exact");
    // The first value is true for "sets"; the only other name the option admits is "summary".
    return TableOptions{options.show == "sets", options.allRules, options.decimals};
}

// Names where the strengths came from, for the warnings about their range. The order of the tests
// is that of caseStreamOf, and the two must stay alike or a warning would point at the wrong
// source.
std::string strengthsSource(const RunOptions& options) {
    if (!options.strengths.empty()) return "--strengths";
    if (!options.casesPath.empty()) return "--cases " + options.casesPath;
    return options.systemPath + ": strengths";
}

// --plot: the first case's implied sets with the output membership functions behind (and, for crisp
// inputs, its aggregated sets and crisp values).
CallOutcome drawPlot(const RunOptions& options, LoadedModule& module, const SystemSpec& system,
                     const SamplePoints& points, const CaseResult& result, const CrispCase* crisp, std::ostream& err) {
    // Without --plot this counts as success, so the caller need not test the option. `crisp` is
    // null for a run of strengths, and the plot then has no aggregated sets or crisp values.
    if (options.plotPath.empty()) return CallOutcome::Returned;
    // The membership curves are computed by the module, so drawing can raise even though every
    // case went well. The results document is already closed by then, so the error goes to
    // standard error alone.
    try {
        setActivity("drawing " + options.plotPath);
        writeOutputFile(options.plotPath,
                        renderPlot(system, points, result, membershipCurves(module, system),
                                   crisp ? std::optional(crispPlotParts(system, *crisp)) : std::nullopt));
    } catch (const HostError& raised) {
        err << "korvan run: drawing the membership functions: the module raised an error\n";
        printError(err, raised.record());
        return CallOutcome::Raised;
    }
    return CallOutcome::Returned;
}

// The output --output names, or the first.
size_t surfaceOutputOf(const RunOptions& options, const SystemSpec& system) {
    // Names are compared exactly, case included; the message for an unknown one lists those the
    // system has.
    if (options.surfaceOutput.empty()) return 0;
    for (size_t o = 0; o < system.outputs.size(); ++o) {
        if (system.outputs[o].name == options.surfaceOutput) return o;
    }
    throw RunUsageError("--output " + escapedText(options.surfaceOutput) + ": the system has no output of that name (" +
                        knownNames(system.outputs, "outputs") + ")");
}

// --surface: the crisp output over the inputs' ranges, every grid point through the whole chain.
CallOutcome drawSurface(const RunOptions& options, LoadedModule& module, const SystemSpec& system, std::ostream& err) {
    // The two faults end differently: a system or grid that cannot be drawn is a usage error,
    // status 2, while a raise at a grid point is an error of the call, status 1.
    if (options.surfacePath.empty()) return CallOutcome::Returned;
    try {
        setActivity("drawing " + options.surfacePath);
        const SurfaceGrid grid = surfaceGrid(module, system, surfaceOutputOf(options, system),
                                             options.surfaceGrid.value_or(kDefaultSurfaceGrid));
        // Told before the file is written, so they are not lost if the writing fails.
        printWarnings(err, grid.warnings);
        writeOutputFile(options.surfacePath, renderSurface(system, grid));
    } catch (const SurfaceError& fault) {
        throw RunUsageError("--surface: " + std::string(fault.what()));
    } catch (const CrispCaseError& raised) {
        err << "korvan run: drawing the surface: grid point " << raised.caseNumber() << " raised an error\n";
        printError(err, raised.record());
        return CallOutcome::Raised;
    }
    return CallOutcome::Returned;
}

// The first chunks, read before anything is written: a run of one chunk stays in this process.
struct FirstChunks {
    // A queue, as runCases takes the chunks back from the front in the order they were read.
    std::deque<Chunk> chunks;
    // Cases in these chunks only, so for a longer run it is less than the whole number. It serves
    // to tell none, one and several apart.
    size_t cases = 0;
};

// Two chunks are enough to know whether there is more than one, whatever the length of the input.
// A faulty row met here is thrown before any result is written, so it needs no closing of a
// document.
FirstChunks readFirstChunks(ChunkReader& reader) {
    FirstChunks first;
    for (size_t c = 0; c < 2; ++c) {
        Chunk chunk;
        if (!reader.next(chunk)) break;
        first.cases += chunk.cases.size();
        first.chunks.push_back(std::move(chunk));
    }
    return first;
}

// What --plot and --emit-record take from the first case run.
struct FirstCase {
    // Empty until the first case is evaluated, and still empty at the end when the run had no
    // cases or no option needs them.
    std::optional<CaseResult> result;
    std::optional<CrispCase> crisp;  // for crisp inputs
};

// Every case, in this process or in workers, to the writer; a death or a raise stops the run. `observe` sees
// every chunk before it is evaluated.
CallOutcome runCases(const RunOptions& options, LoadedModule& module, CaseWriter& writer, ChunkReader& reader,
                     FirstChunks& first, FirstCase& firstCase, const std::function<void(const Chunk&)>& observe) {
    // Chunks come from `next`, are evaluated by `work`, and the written cases go to `sink`. The
    // same three serve both ways of running, which keeps the output alike whatever the number of
    // jobs.
    const bool keepFirst = !options.plotPath.empty() || !options.recordPath.empty();
    // In a parallel run this body executes in a worker process, where a change to firstCase would
    // not be seen by this one.
    const ChunkWork work = [&](const Chunk& chunk, size_t from, const CaseSink& sink) {
        evaluateChunk(module, writer.plan, chunk, from,
                      [&](const WrittenCase& written, const CaseResult& result, const CrispCase* crisp) {
                          // The test on the result makes the first case stick; later ones leave it
                          // as it is.
                          if (keepFirst && !firstCase.result) {
                              firstCase.result = result;
                              if (crisp) firstCase.crisp = *crisp;
                          }
                          sink(written);
                      });
    };
    const CaseSink sink = [&](const WrittenCase& written) { writer.write(written); };
    // Hands out the chunks read ahead before asking the reader for more, so the cases keep their
    // input order. Either way the chunk passes `observe` once, in the process that reads the
    // input.
    const auto next = [&](Chunk& chunk) {
        if (first.chunks.empty()) {
            if (!reader.next(chunk)) return false;
        } else {
            chunk = std::move(first.chunks.front());
            first.chunks.pop_front();
        }
        observe(chunk);
        return true;
    };
    // With 8 jobs and an input that fits in one chunk the run still stays here, as a single chunk
    // cannot be shared out.
    const size_t jobs = options.jobs.value_or(availableCores());
    // --plot and --emit-record need the first case's results, which workers do not send back.
    if (jobs > 1 && first.chunks.size() > 1 && !keepFirst) {
        // A value means that a worker died, and stopDied then closes the document. Without one,
        // every chunk was handled.
        if (const std::optional<WorkerDeath> death = runInWorkers(jobs, next, work, sink))
            return stopDied(writer, *death);
        return CallOutcome::Returned;
    }
    // One chunk object is filled again each round, so only the current chunk is held here.
    Chunk chunk;
    while (next(chunk)) work(chunk, 0, sink);
    return CallOutcome::Returned;
}

// Nothing goes to `out` before writeResultsStart, so a mistake in the options, the system file or
// the first chunks, or a module that does not load, leaves it empty. From there on each handled
// way out must close the document exactly once: writeResultsEnd on success, one of the stop
// functions otherwise.
CallOutcome run(const RunOptions& options, std::ostream& out, std::ostream& err) {
    // First of all, while no output file has been opened.
    refuseInputsAsOutputs(options);
    setActivity("reading " + options.systemPath);
    SystemSpec system = readSystemOption(options.systemPath, options.from);
    // Replaced before the warnings and the plan are derived, so both see the number of samples
    // that will be used.
    if (options.samples) overrideSamples(system, *options.samples, "--samples");
    // Asked for before any case is read, since it may refuse the options.
    const TableOptions table = tableOptionsOf(options);
    printWarnings(err, systemWarnings(system));
    const CaseKind kind = runsCrisp(options, system) ? CaseKind::Crisp : CaseKind::Strengths;
    setActivity(kind == CaseKind::Crisp ? "reading the crisp inputs" : "reading the firing strengths");
    ChunkReader reader(caseStreamOf(options, system, kind), options.caseNumber, chunkCases(kind));
    FirstChunks first = readFirstChunks(reader);
    // Only strengths are refused when empty. A crisp run whose --inputs file holds no case goes on
    // and writes a document with a start and an end, which is why later steps test for a first
    // chunk and a first result.
    if (kind == CaseKind::Strengths && first.cases == 0)
        throw RunUsageError(
            options.systemPath +
            ": no cases: give \"values\" or \"strengths\" in the file, --inputs, --strengths or --cases");
    // The count covers at most two chunks, which is enough to notice a second case.
    if (!options.recordPath.empty() && first.cases > 1)
        throw RunUsageError("--emit-record writes the inputs of one call: pick a case with --case");
    setActivity("deriving the module's inputs");
    const RunPlan plan = runPlan(system, kind, formatOf(options.format), table);
    // Strengths are themselves the module's input, so the record can be written before the module
    // is loaded and exists even if the load or the call then fails. A crisp case has to be
    // fuzzified first, so its record is written after the run.
    if (kind == CaseKind::Strengths && !options.recordPath.empty()) {
        setActivity("writing " + options.recordPath);
        writeOutputFile(options.recordPath, caseInputsText(first.chunks[0].cases[0], plan.stages.inputs));
    }

    const std::shared_ptr<LoadedModule> module = moduleOf(options);
    setActivity("running the cases");
    // The terminal test looks at the process's standard error, so it counts only when `err` is
    // that very stream; with any other stream no bar is drawn.
    Progress progress =
        progressOn(err, &err == &std::cerr && ::isatty(STDERR_FILENO) == 1, options.quiet, reader.total());
    CaseWriter writer{out, err, plan, progress, 1, 0, {}};
    // With --case the first case read need not be number 1, and an error in it must carry its own
    // number.
    if (!first.chunks.empty()) writer.nextNumber = first.chunks[0].firstNumber;
    writeResultsStart(out, plan.format, system, kind);
    FirstCase firstCase;
    // Hand-given strengths outside [0, 1] are counted as they are read and told of once, when the run ends.
    StrengthCheck strengths{&system, strengthsSource(options)};
    // Only given strengths are checked here; those of a crisp run are computed from its inputs. A
    // case's number follows from its place: in a chunk that starts at 257, the case at index 2 is
    // number 259.
    const auto observe = [&](const Chunk& chunk) {
        if (kind != CaseKind::Strengths) return;
        for (size_t c = 0; c < chunk.cases.size(); ++c)
            strengths.add(chunk.firstNumber + static_cast<int32_t>(c), chunk.cases[c]);
    };
    // Called once on each way out handled below, before the final error message or the end of the
    // document. The bar is cleared first so the warnings start on a clean line.
    const auto tellStrengths = [&] {
        clear(progress);
        printWarnings(err, strengths.warnings());
    };
    try {
        // Raised here means that a worker died and stopDied has already closed the document, so
        // nothing more may be written to it.
        if (runCases(options, *module, writer, reader, first, firstCase, observe) == CallOutcome::Raised) {
            tellStrengths();
            return CallOutcome::Raised;
        }
    } catch (const HostError& raised) {
        // A raise arrives as an exception at the case the writer expected next; the cases before
        // it are already out.
        tellStrengths();
        return stopRaised(writer, raised);
    } catch (const ResultShapeError& fault) {
        // A result of the wrong size is the module's doing, not the user's, so it ends as a raise
        // with status 1, under an identifier made here since the module gave none.
        tellStrengths();
        return stop(writer, ErrorRecord{"korvan:run:WrongResultShape", {}, fault.what(), {}}, fault.what());
    } catch (const SystemFileError& fault) {
        // The rows before the faulty one keep their results, and their strengths are still
        // reported. stopFaulty does not return.
        tellStrengths();
        stopFaulty(writer, fault);
    }
    tellStrengths();
    writeResultsEnd(out, plan.format);
    // The record holds the strengths computed from the crisp inputs, as these are what the module
    // is called with. At most one case ran, so the first is the one asked for.
    if (kind == CaseKind::Crisp && !options.recordPath.empty() && firstCase.result)
        writeOutputFile(options.recordPath, caseInputsText(firstCase.result->strengths, plan.stages.inputs));
    // A run without cases has nothing to plot. When the plot raises, the surface is not attempted.
    if (firstCase.result && drawPlot(options, *module, system, plan.stages.points, *firstCase.result,
                                     firstCase.crisp ? &*firstCase.crisp : nullptr, err) == CallOutcome::Raised)
        return CallOutcome::Raised;
    // The surface evaluates a grid of its own, so it does not depend on which cases ran.
    return drawSurface(options, *module, system, err);
}

// Opens the footer of `korvan run --help`. It ends in a newline because the list of shapes is
// joined straight onto it. The keys and defaults are plain text here, so a change to the system
// file's reader has to be repeated by hand.
constexpr const char* kSystemFileFormatHelp =
    "A JSON system file is an object (FLL and FCL files map onto the same: docs/formats.md):\n"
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
    "  \"samples\": points per output, spread evenly over its range (default 101; --samples replaces it)\n"
    "  \"values\": crisp inputs, [{\"INPUT\": number, ...}, ...] or [[one number per input], ...]\n"
    "  \"strengths\": [one number per rule], {\"RULE\": number, ...}, or an array of such cases\n"
    "Crisp inputs (--inputs or \"values\") print a line of crisp outputs per case (--show sets adds the sets);\n"
    "firing strengths (--strengths, --cases, or \"strengths\" in a file without \"values\") print the implied\n"
    "output sets. The table shows the rules of nonzero firing strength unless --all-rules.\n";
// Closes the footer. The statuses listed must agree with exitStatus and the handlers in
// cli/main.cpp.
constexpr const char* kRulesAndExitHelp =
    "Rules are named by \"name\" or by number (from 1). --plot, --surface and --emit-record may not name an\n"
    "input of the run, nor one another.\n"
    "Warnings go to standard error and keep the status: firing strengths given outside [0, 1] or NaN, a method\n"
    "naming a host function unrelated to its role (\"max\" as implication), more parameters than a shape uses.\n"
    "Cases are read and their results written one at a time, in input order: a CSV file of any length runs\n"
    "in constant memory (a JSON file of cases is read whole). A run stopped by an error keeps the results\n"
    "before it; with --format json the document then holds \"case\", \"error\" and \"warnings\" too.\n"
    "Exit status:\n"
    "  0 success (warnings included)\n"
    "  1 an error raised by the module or a host function, a result of the wrong size, or a worker process\n"
    "    that died\n"
    "  2 bad usage, a faulty file (the module is then not called), or a module that cannot be loaded\n"
    "  3 a failure of the machine rather than the input: out of memory, or output that could not be written";

// The built-in shapes, wrapped to the width of the rest of the help text.
std::string shapeTypesHelp() {
    // Built from the catalogue, so a new shape shows up in the help by itself.
    constexpr size_t kWidth = 104;
    std::string text = "Membership function types:";
    size_t lineStart = 0;
    for (const ShapeInfo& shape : kShapeCatalogue) {
        // The 1 is the space before the name. On a line of 98 characters a name of 5 just fits (98
        // + 1 + 5 = 104), while one of 6 would make 105 and starts a new line.
        if (text.size() - lineStart + 1 + shape.name.size() > kWidth) {
            text += '\n';
            lineStart = text.size();
        } else {
            text += ' ';
        }
        text += shape.name;
    }
    return text +
           ", or the name of a host function.\n"
           "Their parameters in order, formulas and rules: korvan shapes, and docs/shapes.md with pictures.\n";
}

}  // namespace

// The format is settled by --from, then by the extension, then taken to be JSON. So --from fll
// reads even a file named .fcl as FLL.
SystemSpec readSystemOption(const std::string& path, const std::string& from) {
    if (!from.empty()) return readSystemAs(path, systemFormatNamed(from));
    if (const std::optional<SystemFormat> format = extensionFormat(path)) return readSystemAs(path, *format);
    try {
        // Only this guess gets the longer message below; when the format was named or known, the
        // reader's own error stands.
        return readSystemAs(path, SystemFormat::Json);
    } catch (const SystemFileError& error) {
        // The file is read again to judge whether it was meant as JSON. If its first character
        // after blanks is an opening brace, the JSON error is the useful one and is rethrown
        // unchanged. Otherwise, as for FLL text saved under .txt, the message also tells of
        // --from.
        const std::string text = readTextFile(path);
        const size_t start = text.find_first_not_of(" \t\r\n");
        if (start != std::string::npos && text[start] == '{') throw;
        throw SystemFileError(std::string(error.what()) +
                              " (a file not named .fll or .fcl is read as JSON; --from names its format)");
    }
}

// Looks beside the running program first and then in the install layout, so a copy beside the
// program wins when both exist. The path beside it is also the answer when neither exists.
std::string defaultModulePath() {
    std::error_code error;
    // The error_code forms do not throw on a failed lookup. If the link cannot be read the folder
    // is empty, and the result is the bare file name, relative to the current folder.
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    const std::filesystem::path folder = program.parent_path();
    const std::filesystem::path beside = folder / KORVAN_MODULE_FILE_NAME;
    const std::filesystem::path installed = folder / KORVAN_MODULE_DIR_FROM_PROGRAM / KORVAN_MODULE_FILE_NAME;
    if (!std::filesystem::exists(beside, error) && std::filesystem::exists(installed, error))
        return installed.lexically_normal().string();
    return beside.string();
}

// CLI11 keeps references to the fields of `options` and fills them when the command line is
// parsed, so `options` must outlive that parse.
CLI::App* addRunCommand(CLI::App& app, RunOptions& options) {
    CLI::App* command = app.add_subcommand(
        "run",
        "Run an inference system described in a system file (JSON, FLL or FCL): from crisp inputs, fuzzify them, "
        "fire the rules, call the module for the implication, aggregate and defuzzify, and print the crisp outputs; "
        "from firing strengths, call the module once per case and print the implied output sets.");
    // The middle part is a std::string, which is what lets + join the two character pointers
    // around it.
    command->footer(kSystemFileFormatHelp + shapeTypesHelp() + kRulesAndExitHelp);
    command
        ->add_option("SYSTEM", options.systemPath,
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
                        std::string("The module file to call (default: ") + kDefaultModuleHelp + ")");
    // That --inputs, --strengths and --cases exclude one another is not declared to CLI11;
    // runsCrisp and caseStreamOf check it after parsing.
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
                     "How to print the results: table (readable, the default; see --show, --all-rules and --decimals), "
                     "csv (crisp: one row per case; "
                     "strengths: one row per case, output and sample point) or json (every value exact, with "
                     "the warnings of each case)")
        ->check(CLI::IsMember({"table", "csv", "json"}));
    command
        ->add_option("--show", options.show,
                     "What the table shows of crisp cases: summary (one line per case, the default) or sets (also "
                     "the firing strengths and, per output and sample point, the implied set of each rule and the "
                     "aggregated set); cases of firing strengths always show their implied sets")
        ->check(CLI::IsMember({"summary", "sets"}));
    command->add_flag("--all-rules", options.allRules,
                      "In the table's sets, also the rules whose firing strength is 0 (hidden otherwise, with a line "
                      "saying how many)");
    command
        ->add_option("--decimals", options.decimals,
                     "Round every number of the table to N decimals (csv and json stay exact); without it values are "
                     "the shortest exact decimals and sample points drop float noise (0.9, not 0.90000004)")
        ->type_name("N")
        ->check(CLI::Range(0, kMaxDecimals));
    // No range is checked at parsing; the value goes to overrideSamples together with the option's
    // name.
    command
        ->add_option("--samples", options.samples,
                     "Points per output, spread evenly over its range; replaces the file's \"samples\"")
        ->type_name("N");
    command->add_option("--plot", options.plotPath,
                        "Also draw the implied output sets of the first case run (or the one --case names) into this "
                        "SVG file: one panel per output, a curve per rule that fired, the membership functions behind; "
                        "for crisp inputs also the aggregated set and the crisp value");
    command->add_option("--surface", options.surfacePath,
                        "Also draw an output's crisp value (the first, or the one --output names) over the inputs' "
                        "ranges into this SVG file: a heat map over a grid for two inputs, a curve for one (more "
                        "inputs are refused), every grid point "
                        "evaluated through the whole chain");
    command->add_option("--output", options.surfaceOutput, "The output --surface draws (default: the first)");
    // Two points are the least that span a range from its low end to its high end.
    command
        ->add_option("--grid", options.surfaceGrid,
                     "Points per input of --surface (default " + std::to_string(kDefaultSurfaceGrid) + ", 2 to " +
                         std::to_string(kMaxSurfaceGrid) + ")")
        ->check(CLI::Range(2, static_cast<int>(kMaxSurfaceGrid)));
    // For strengths the file is written before the module is loaded, for crisp inputs after the
    // case has run.
    command->add_option("--emit-record", options.recordPath,
                        "Also write the module's inputs for the case run (strengths, record, sample points) as a value "
                        "file that `korvan call` reads; with several cases, pick one with --case");
    command
        ->add_option("--jobs", options.jobs,
                     "Evaluate the cases in N worker processes, each with its own loaded module (default: one per "
                     "core; 1: in this process). The output is the same whatever N; a run of a few cases, or "
                     "with --plot or --emit-record, stays in this process")
        ->check(wholeNumberFrom(1));
    command->add_flag("--quiet", options.quiet,
                      "No progress bar (otherwise drawn on standard error for runs longer than a second, when it is "
                      "a terminal)");
    // The app owns the command; main uses the pointer to test whether `run` was the one given.
    return command;
}

// Mistakes in usage or files leave as exceptions, which main turns into status 2; a returned
// Raised becomes status 1.
CallOutcome runSystem(const RunOptions& options, std::ostream& out, std::ostream& err) {
    return run(options, out, err);
}

}  // namespace korvan::cli
