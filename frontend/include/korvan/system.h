// A whole inference system in a program of your own: read a system file (or its JSON text), evaluate
// crisp inputs to crisp outputs, or get the implied sets of firing strengths, with the bits `korvan run`
// gives. With the installed package, find_package(korvan) and link korvan::frontend:
//
//   #include <korvan/system.h>
//   #include <iostream>
//
//   int main() {
//       const korvan::System tipping = korvan::System::load("tipping.json");
//       const korvan::Evaluation result = tipping.evaluate({7.5f, 9.0f});  // service, food
//       std::cout << "tip = " << result.outputs[0] << '\n';
//   }
//
// Every number is a single (float), in the system file's order of inputs, rules and outputs. The whole
// chain (fuzzification, rule firing, implication, aggregation, defuzzification) and its order of
// operations are in crispEvaluation.h and the headers it names; the module's own inputs, for calling it
// directly, are in <korvan/moduleInputs.h>.
//
// Errors, by what is at fault:
//   korvan::frontend::SystemFileError  a mistake in the system file or text (names the place)
//   korvan::LoadError                  the module file cannot be loaded
//   korvan::UsageError                 inputs or strengths of the wrong count for the system
//   korvan::HostError                  the module or a host-named method raised; evaluate raises its
//                                      subclass frontend::CrispCaseError, which names the case
//   korvan::frontend::ResultShapeError the module returned something other than the implied sets
#pragma once

#include <korvan/frontend/crispEvaluation.h>
#include <korvan/frontend/systemFile.h>
#include <korvan/frontend/systemRecord.h>

#include <korvan/host.hpp>

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace korvan {

// The module file a System calls when given none: the one installed beside the host library
// (LIBDIR/korvan/applyMamdaniImplicationMethod.zef) or, in a build tree, the one built with it.
std::string defaultModuleFile();

// A system read from a file, JSON, FLL or FCL by its extension: every reader of a system by its path goes
// through here.
frontend::SystemSpec readSystem(const std::string& path);

// Numbers by case: row r of rows x columns, the rows one after another (row r starts at r * columns).
struct Table {
    std::vector<float> values;
    std::size_t columns = 0;

    std::size_t rows() const { return columns == 0 ? 0 : values.size() / columns; }
    float at(std::size_t row, std::size_t column) const { return values[row * columns + column]; }
    std::span<const float> row(std::size_t r) const { return {values.data() + r * columns, columns}; }
};

// One case of crisp inputs through the whole chain.
struct Evaluation {
    std::vector<float> outputs;           // one crisp value per output
    std::vector<float> strengths;         // the rules' firing strengths, one per rule
    std::vector<WarningRecord> warnings;  // the module's and the stages' warnings, in the order issued
};

// Many cases of crisp inputs (a Table of cases x inputs) through the whole chain.
struct BatchEvaluation {
    Table outputs;                                     // cases x outputs
    std::vector<std::vector<WarningRecord>> warnings;  // per case, in the order issued
    // Kept only when asked for (withDetails):
    Table strengths;  // cases x rules
    // Case c's implied sets, laid out as ImpliedSets::values, start at c * numSamples * numRules * numOutputs.
    std::vector<float> implied;
    // Case c's aggregated set of output o at sample s is at (c * numOutputs + o) * numSamples + s; NaN
    // throughout for a case with a NaN input (its outputs are NaN without aggregating).
    std::vector<float> aggregated;
};

// The implied sets of one case of firing strengths: what the module returned.
struct ImpliedSets {
    std::size_t numSamples = 0;
    std::size_t numRules = 0;
    std::size_t numOutputs = 0;
    // numSamples x (numRules x numOutputs), column-major: column o * numRules + r is rule r for output o.
    std::vector<float> values;
    std::vector<WarningRecord> warnings;  // the module's, in the order issued

    float at(std::size_t output, std::size_t rule, std::size_t sample) const {
        return values[(output * numRules + rule) * numSamples + sample];
    }
};

// A checked system with what every evaluation shares derived once (the record, the sample points, the
// resolved methods), and the loaded module it calls. Copies share the system and the module.
class System {
public:
    System(frontend::SystemSpec spec, std::shared_ptr<LoadedModule> module);

    // A system file (see examples/README.md) and the module file to call.
    static System load(const std::string& path, const std::string& moduleFile = defaultModuleFile());
    // A system given as the JSON text of a system file.
    static System fromJson(std::string_view text, const std::string& moduleFile = defaultModuleFile());

    // One case: a crisp value per input, in input order.
    Evaluation evaluate(const std::vector<float>& inputs) const;
    // Many cases: a Table of cases x inputs, evaluated in batches (one fuzzification call per batch).
    BatchEvaluation evaluate(const Table& cases, bool withDetails = false) const;
    // The implied sets of one case of firing strengths, one per rule, exactly as `korvan call` gets them.
    ImpliedSets imply(std::span<const float> strengths) const;

    // Writes the system as JSON, FLL or FCL by the path's extension: SystemFileError for another extension
    // or for what the format cannot express, OutputError when the file cannot be written.
    void save(const std::string& path) const;

    const frontend::SystemSpec& spec() const { return *spec_; }
    // Row o: the numSamples points of output o.
    const frontend::SamplePoints& samplePoints() const { return crisp_.points; }
    // The record and the sample point matrix that every module call passes.
    const frontend::SystemInputs& moduleInputs() const { return crisp_.inputs; }
    LoadedModule& module() const { return *module_; }

private:
    std::shared_ptr<const frontend::SystemSpec> spec_;
    frontend::CrispSystem crisp_;
    std::shared_ptr<LoadedModule> module_;
};

}  // namespace korvan
