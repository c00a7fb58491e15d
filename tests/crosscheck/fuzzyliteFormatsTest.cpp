// Files written by fuzzylite's own exporters: engines built here with every term class korvan reads, each
// method and defuzzifier and several resolutions, written as FLL and as FCL, are read by korvan and by
// fuzzylite's importers, and `korvan run` of what korvan read agrees with Engine::process of what fuzzylite
// read within the bounds of the inference cross-check (crosscheck/caseComparison.h). And the files korvan
// writes, read by fuzzylite, agree the same way.
#include <gtest/gtest.h>

#include <fl/Headers.h>

#include <functional>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>

#include <korvan/frontend/systemFormats.h>
#include "crosscheck/caseComparison.h"
#include "crosscheck/crosscheckSystems.h"
#include "support/programRun.h"

namespace {

// Holds factories rather than objects because fuzzylite's variables and rule blocks delete what
// they are given. Each engine, and each output within it, therefore needs fresh instances.
struct Methods {
    const char* name;
    std::function<fl::TNorm*()> conjunction;
    std::function<fl::SNorm*()> disjunction;
    std::function<fl::TNorm*()> implication;
    std::function<fl::SNorm*()> aggregation;
    std::function<fl::Defuzzifier*()> defuzzifier;
};

// The order within an entry matters: conjunction and implication have the same type, as do
// disjunction and aggregation, so swapping them still compiles. The number passed to a defuzzifier
// is its resolution.
const Methods kMethods[] = {
    {"min max centroid", [] { return new fl::Minimum; }, [] { return new fl::Maximum; }, [] { return new fl::Minimum; },
     [] { return new fl::Maximum; }, [] { return new fl::Centroid(100); }},
    {"products bisector", [] { return new fl::AlgebraicProduct; }, [] { return new fl::AlgebraicSum; },
     [] { return new fl::AlgebraicProduct; }, [] { return new fl::AlgebraicSum; },
     [] { return new fl::Bisector(100); }},
    {"unbounded sum centroid 200", [] { return new fl::Minimum; }, [] { return new fl::Maximum; },
     [] { return new fl::Minimum; }, [] { return new fl::UnboundedSum; }, [] { return new fl::Centroid(200); }},
    {"mean of maximum", [] { return new fl::Minimum; }, [] { return new fl::Maximum; }, [] { return new fl::Minimum; },
     [] { return new fl::Maximum; }, [] { return new fl::MeanOfMaximum(100); }},
    {"smallest of maximum 150", [] { return new fl::Minimum; }, [] { return new fl::Maximum; },
     [] { return new fl::AlgebraicProduct; }, [] { return new fl::Maximum; },
     [] { return new fl::SmallestOfMaximum(150); }},
    {"largest of maximum", [] { return new fl::AlgebraicProduct; }, [] { return new fl::AlgebraicSum; },
     [] { return new fl::Minimum; }, [] { return new fl::Maximum; }, [] { return new fl::LargestOfMaximum(100); }},
};

// Calls the aggregation and defuzzifier factories once per output, so two outputs never share an
// object. The caller must pass the result to an engine, which then owns it.
fl::OutputVariable* output(const Methods& methods, const std::string& name, double low, double high) {
    auto* variable = new fl::OutputVariable(name, low, high);
    variable->setAggregation(methods.aggregation());
    variable->setDefuzzifier(methods.defuzzifier());
    // An output that no rule activates then comes out as nan, not as a number that could pass for
    // a result.
    variable->setDefaultValue(fl::nan);
    return variable;
}

// Two inputs holding every term class korvan reads between them, two outputs, rules with "and", "or",
// "not" and weights.
std::unique_ptr<fl::Engine> engine(const Methods& methods) {
    auto built = std::make_unique<fl::Engine>("exported");
    auto* level = new fl::InputVariable("level", 0, 10);
    level->addTerm(new fl::Triangle("low", 0, 2, 5));
    level->addTerm(new fl::Trapezoid("mid", 2, 4, 6, 8));
    // The mean comes first and the deviation second, while korvan's gaussmf takes the deviation
    // first. A reader that kept the order would centre this curve at 1.5 instead of 8.
    level->addTerm(new fl::Gaussian("high", 8, 1.5));
    level->addTerm(new fl::Bell("bell", 5, 2, 3));
    // Inflection first, then slope: 0.5 at level 6 and about 0.88 at level 7.
    level->addTerm(new fl::Sigmoid("rising", 6, 2));
    level->addTerm(new fl::SShape("s", 1, 6));
    level->addTerm(new fl::ZShape("z", 3, 9));
    built->addInputVariable(level);
    auto* trend = new fl::InputVariable("trend", -1, 1);
    trend->addTerm(new fl::Ramp("up", -0.5, 0.8));
    // A start above the end makes the ramp fall: 0 from 0.6 upwards, 0.5 at -0.15 and 1 from -0.9
    // downwards.
    trend->addTerm(new fl::Ramp("down", 0.6, -0.9));
    trend->addTerm(new fl::GaussianProduct("gp", -0.3, 0.2, 0.3, 0.25));
    // Both slopes are positive because the second sigmoid is subtracted from the first; the
    // product on the next line needs a negative second slope to fall on the right.
    trend->addTerm(new fl::SigmoidDifference("sd", -0.5, 10, 10, 0.5));
    trend->addTerm(new fl::SigmoidProduct("sp", -0.4, 12, -12, 0.4));
    trend->addTerm(new fl::PiShape("pi", -0.8, -0.2, 0.2, 0.8));
    built->addInputVariable(trend);
    fl::OutputVariable* power = output(methods, "power", 0, 100);
    power->addTerm(new fl::Triangle("low", 0, 20, 45));
    power->addTerm(new fl::Gaussian("mid", 50, 12));
    power->addTerm(new fl::Trapezoid("high", 55, 70, 85, 100));
    power->addTerm(new fl::Bell("peak", 80, 10, 2));
    built->addOutputVariable(power);
    fl::OutputVariable* fan = output(methods, "fan", -5, 5);
    fan->addTerm(new fl::Ramp("slow", 0, -5));
    fan->addTerm(new fl::Ramp("fast", 0, 5));
    fan->addTerm(new fl::PiShape("still", -3, -1, 1, 3));
    fan->addTerm(new fl::SigmoidProduct("gentle", -2, 4, -4, 2));
    built->addOutputVariable(fan);
    // With minimum as conjunction, the fourth rule below fires at 0.35 when bell is 0.3 and gp is
    // 0.9: the complement 0.7 is the smaller, and the weight 0.5 halves it.
    auto* rules = new fl::RuleBlock("rules");
    rules->setConjunction(methods.conjunction());
    rules->setDisjunction(methods.disjunction());
    rules->setImplication(methods.implication());
    rules->setActivation(new fl::General);
    for (const char* text : {"if level is low and trend is down then power is high and fan is fast",
                             "if level is mid then power is mid and fan is still",
                             "if level is high or trend is up then power is low and fan is slow",
                             "if level is not bell and trend is gp then fan is gentle with 0.5",
                             "if level is rising and trend is sd then power is peak",
                             "if level is s and trend is not sp then power is high with 0.8",
                             "if level is z or trend is pi then fan is slow"})
        rules->addRule(fl::Rule::parse(text, built.get()));
    // Rule::parse looks up variables and terms by name in the engine, so the inputs and outputs
    // had to be added before the rules. The block itself can join last.
    built->addRuleBlock(rules);
    return built;
}

// The code below tests for Fll and treats anything else as FCL, so a third format would need each
// of those choices extended.
enum class Format { Fll, Fcl };

// fuzzylite's engine of a file, as its importer reads it.
fuzzylite_peer::PeerSystem importedPeer(const std::string& text, Format format) {
    // Besides building the peer, this function sets fuzzylite's comparison tolerance, which
    // belongs to the library and not to one engine. It stays at 0 for whatever runs later in the
    // process.
    fuzzylite_peer::PeerSystem peer;
    // The importer returns a raw pointer that the caller must delete; reset takes it over.
    peer.engine.reset(format == Format::Fll ? fl::FllImporter().fromString(text) : fl::FclImporter().fromString(text));
    // A borrowed pointer into the engine, valid as long as the engine lives. Just the first rule
    // block is taken, and engine() above adds only one.
    peer.rules = peer.engine->getRuleBlock(0);
    // Our methods and defuzzifiers compare exactly, as the engines the translator builds do.
    fl::fuzzylite::setMachEps(0.0);
    return peer;
}

TEST(FuzzyliteFormats, ExportedFilesReadByBothToolsAgree) {
    // Runs on across methods and formats, so the twelve combinations get file names numbered 0 to
    // 11.
    size_t index = 0;
    for (const Methods& methods : kMethods) {
        const std::unique_ptr<fl::Engine> original = engine(methods);
        for (const Format format : {Format::Fll, Format::Fcl}) {
            const char* formatName = format == Format::Fll ? "FLL" : "FCL";
            SCOPED_TRACE(std::string(formatName) + " of " + methods.name);
            // The text is the only thing both tools get from the original engine. A setting the
            // format does not carry is therefore missing for both, and the comparison is between
            // two readings of the same file.
            const std::string text = format == Format::Fll ? fl::FllExporter().toString(original.get())
                                                           : fl::FclExporter().toString(original.get());
            const korvan::frontend::SystemSpec system =
                format == Format::Fll ? korvan::frontend::parseFll(text) : korvan::frontend::parseFcl(text);
            fuzzylite_peer::PeerSystem peer = importedPeer(text, format);
            // `korvan run` gets the parsed system as JSON, not the exported text, so an error in
            // parsing or in writing the JSON can show up as a disagreement.
            const std::string path = testing_support::temporaryFile(
                "fuzzyliteFormat" + std::to_string(index++) + ".json", korvan::frontend::writeSystemJson(system));
            crosscheck::Tally tally;
            // The system is copied into the prepared data, while the peer is moved and must not be
            // used afterwards.
            crosscheck::compareRunWithPeer(crosscheck::prepareWithPeer(system, std::move(peer)), path,
                                           KORVAN_EXECUTABLE, tally);
            // Without this, a combination in which no output was compared at all would pass
            // unnoticed.
            EXPECT_GT(tally.compared, 0);
            std::cout << formatName << " of " << methods.name << ": " << crosscheck::tallyText(tally) << "\n";
        }
    }
}

// The other way: files korvan writes (FCL at fuzzylite's default of 100 samples, which it writes without a
// resolution) read by fuzzylite's importers run as korvan runs the system they came from.
TEST(FuzzyliteFormats, FilesKorvanWritesReadByFuzzyliteAgree) {
    // The second variant changes the conjunction, aggregation and defuzzifier, so the writers must
    // also carry methods other than the file's own.
    const crosscheck::Variant variants[] = {
        {"controller49.json", R"({"samples": 100})"},
        {"controller49.json",
         R"({"samples": 100, "andMethod": "prod", "aggregation": "sum", "defuzzification": "bisector"})"},
    };
    for (size_t v = 0; v < std::size(variants); ++v) {
        // This one file serves both formats and is what `korvan run` reads; only fuzzylite sees
        // the FLL or FCL text. A disagreement thus points at that text or its import.
        const std::string path = crosscheck::variantFile(variants[v], v);
        const korvan::frontend::SystemSpec system = korvan::frontend::readSystemFile(path);
        for (const Format format : {Format::Fll, Format::Fcl}) {
            const char* formatName = format == Format::Fll ? "FLL" : "FCL";
            SCOPED_TRACE(std::string(formatName) + " of " + crosscheck::describe(variants[v]));
            const std::string text =
                format == Format::Fll ? korvan::frontend::writeFll(system) : korvan::frontend::writeFcl(system);
            crosscheck::Tally tally;
            // The system is passed as a copy because the next format writes its text from it
            // again.
            crosscheck::compareRunWithPeer(crosscheck::prepareWithPeer(system, importedPeer(text, format)), path,
                                           KORVAN_EXECUTABLE, tally);
            EXPECT_GT(tally.compared, 0);
            std::cout << formatName << " written from " << crosscheck::describe(variants[v]) << ": "
                      << crosscheck::tallyText(tally) << "\n";
        }
    }
}

}  // namespace
