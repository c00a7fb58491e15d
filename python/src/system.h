// korvan.System: a system file read as `korvan run` reads it, its derived record and sample points, and
// the implication of a case of firing strengths through the module.
#pragma once

#include <korvan/frontend/caseEvaluation.h>
#include <korvan/frontend/systemFile.h>
#include <korvan/system.h>

#include <korvan/host.hpp>

#include <pybind11/pybind11.h>

#include <memory>
#include <string>

namespace korvan::python {

namespace py = pybind11;

struct System {
    frontend::SystemSpec spec;
    frontend::SamplePoints points;
    Value fis;
    Value pointMatrix;
    std::shared_ptr<LoadedModule> module;
    std::shared_ptr<const korvan::System> whole;  // the same system, for the evaluations korvan::System makes
    // The text the system was read from and its format ("json"): what a pickle carries to another process.
    std::string source;
    std::string format;
};

// A Python document (dicts, lists, str, numbers, bools, None, NumPy arrays) as the JSON a system file
// holds; what has no JSON form raises SystemFileError naming `place`.
nlohmann::ordered_json jsonOf(py::handle object, const std::string& place);

// A checked system and its derived inputs, read from JSON, FLL or FCL by the file's extension (JSON for
// another one); a faulty file raises SystemFileError naming the place. The
// record names host functions by "feval": register Python ones before the system is read.
System systemFromFile(const std::string& path, std::shared_ptr<LoadedModule> module);
System systemFromDict(py::handle document, std::shared_ptr<LoadedModule> module);
// A system given as the text of a file of `format` ("json", "fll" or "fcl"); SystemFileError for another format.
System systemFromText(std::string text, const std::string& format, std::shared_ptr<LoadedModule> module);
// Writes the system in the format the path's extension names (JSON, FLL, FCL): SystemFileError for
// another extension or for what the format cannot express, OSError when the file cannot be written.
void saveSystem(const System& system, const std::string& path);

// The firing strengths of one case: a sequence with one number per rule, or a dict from rule references
// (names, numbers counting from 1, "rule N") to numbers, as a system file gives them; a fault is InputError.
std::vector<float> strengthsOf(const System& system, py::handle strengths);

// The module's three inputs for a case, as Python values: strengths (float32, rules x 1), the record
// (dict) and the sample points (float32, outputs x samples).
py::tuple moduleInputs(const System& system, py::handle strengths);

// The system's membership functions, rules and cases in Python terms.
py::list outputNames(const System& system);
py::list ruleLabels(const System& system);
py::dict samplePointsOf(const System& system);
py::list casesOf(const System& system);

}  // namespace korvan::python
