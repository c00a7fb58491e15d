// The extension korvan._host: module files, host functions, systems and the host's heap accounting.
#include "callBridge.h"
#include "caseValues.h"
#include "conversion.h"
#include "crispInference.h"
#include "evaluation.h"
#include "moduleFiles.h"
#include "pythonFunctions.h"
#include "stages.h"
#include "system.h"

#include <korvan/frontend/systemFile.h>

#include <korvan/host.hpp>

#include <pybind11/stl.h>
#include <pybind11/stl/filesystem.h>

#include <filesystem>
#include <limits>
#include <new>
#include <string>

namespace py = pybind11;
using namespace korvan;
using namespace korvan::python;

namespace {

// What Python holds as korvan.Module. `loaded` keeps the file loaded: loadShared remembers modules
// only weakly, so once the last owner is gone the next load opens the file again. `path` is
// absolute but keeps symbolic links, so two Modules reached through different links can share one
// LoadedModule and still show different paths.
struct Module {
    std::shared_ptr<LoadedModule> loaded;
    std::string path;
};

// No path and an empty path both mean the default module file. The path is made absolute first, so
// that what is loaded and what `path` reports come from the same string.
Module load(const std::optional<std::filesystem::path>& path) {
    const std::string file = absoluteModulePath(path ? path->string() : "");
    return Module{loadShared(file), file};
}

// Serves the functions whose `module` argument may be None. The default is then looked up anew on
// each call, and the returned pointer keeps it loaded for as long as the caller holds it.
std::shared_ptr<LoadedModule> moduleFor(const std::optional<Module>& module) {
    return module ? module->loaded : loadShared("");
}

// A count of outputs: an int (not a bool, not a float such as nan) from 0 to the int32 bound.
int32_t outputCountOf(py::handle count) {
    // Python's bool is a subclass of int, so without the second test True would pass and count as
    // 1.
    if (!py::isinstance<py::int_>(count) || py::isinstance<py::bool_>(count))
        throw py::type_error("nargout must be an int, not " + typeName(count));
    // A Python int has no bound; for one outside long long the call sets `overflow` to -1 or 1 and
    // returns -1 without raising.
    int overflow = 0;
    const long long value = PyLong_AsLongLongAndOverflow(count.ptr(), &overflow);
    // For 10**30 `overflow` is 1 and `value` is -1, so the sign of `value` counts only when
    // `overflow` is 0; otherwise a huge count would be called negative.
    if (overflow < 0 || (overflow == 0 && value < 0)) throw py::value_error("nargout must not be negative");
    if (overflow > 0 || value > std::numeric_limits<int32_t>::max())
        throw py::value_error("nargout must be at most " + std::to_string(std::numeric_limits<int32_t>::max()));
    return static_cast<int32_t>(value);
}

// The value of one output, a tuple for several, None for none.
py::object callModuleWith(const Module& module, const py::args& arguments, const py::object& count) {
    // Checked before any argument is converted, so a wrong nargout is reported first. It arrives
    // as an object and not as an int32_t, so that outputCountOf alone decides what is accepted.
    const int32_t nargout = outputCountOf(count);
    std::vector<Value> inputs;
    // Places count from 1: a bad first argument is reported as "argument 1".
    for (size_t i = 0; i < arguments.size(); ++i)
        inputs.push_back(toHost(arguments[i], "argument " + std::to_string(i + 1)));
    const std::vector<Value> outputs = callFromPython(module.loaded, nargout, inputs);
    // The number of values that came back, not nargout, decides the form: a single output is
    // returned bare, without a tuple around it.
    if (outputs.empty()) return py::none();
    if (outputs.size() == 1) return toPython(outputs[0].get());
    py::tuple values(outputs.size());
    for (size_t i = 0; i < outputs.size(); ++i) values[i] = toPython(outputs[i].get());
    return values;
}

py::dict heapStatistics() {
    const HeapStats stats = heapStats();
    py::dict values;
    values["live_blocks"] = stats.liveBlocks;
    values["live_bytes"] = stats.liveBytes;
    values["peak_bytes"] = stats.peakBytes;
    values["allocations"] = stats.allocations;
    return values;
}

// A system pickles as its source, the format and its module file (None for the default module of the process
// that unpickles it); korvan._system_from_source reads it back, once per process.
py::tuple reducedSystem(const python::System& system) {
    const std::string path = pathOf(*system.module);
    // pathOf gives the canonical path, links resolved, so it is compared with the canonical
    // default. Against a merely absolute path, a default reached through a link would look like
    // another file, and its path would be fixed in the pickle.
    const py::object module = path == canonicalModulePath("") ? py::none() : py::object(py::str(path));
    // Pickle's reduce form is a callable and the tuple of its arguments, whose order must match
    // what _system_from_source takes.
    return py::make_tuple(py::module_::import("korvan").attr("_system_from_source"),
                          py::make_tuple(system.source, system.format, module));
}

}  // namespace

// Fills the extension module when Python imports it. Module is registered before the functions
// that take or return it, so that their generated signatures show its Python name. An optional
// module argument given as None arrives as std::nullopt, which moduleFor turns into the default.
PYBIND11_MODULE(_host, m) {
    m.doc() = "The host library and the implication module, called from Python.";
    importNumpy();
    py::register_exception<LoadError>(m, "LoadError", PyExc_OSError);
    // Memory running out anywhere in the package is a MemoryError with the host's text, not the library's.
    py::register_exception_translator([](std::exception_ptr caught) {
        // pybind11 tries the latest translator first, so this one comes before its built-in one
        // for std::bad_alloc. Any other exception leaves the try again and passes on to the next
        // translator.
        try {
            if (caught) std::rethrow_exception(caught);
        } catch (const std::bad_alloc&) {
            PyErr_SetString(PyExc_MemoryError, formatMessage("QUORX:runTime:OutOfMemory", {}).c_str());
        }
    });
    // Both have ValueError as their Python base, so one `except ValueError` catches a bad system
    // file and bad input values alike.
    py::register_exception<frontend::SystemFileError>(m, "SystemFileError", PyExc_ValueError);
    py::register_exception<InputError>(m, "InputError", PyExc_ValueError);

    // No constructor is bound, so Python gets a Module only from load(). nargout follows the
    // variadic arguments and can therefore be given only by keyword: module(a, b, nargout=2).
    py::class_<Module>(m, "Module", "A loaded module file; call it with the module's inputs.")
        .def("__call__", &callModuleWith, py::arg("nargout") = py::int_(1),
             "Calls the module with the inputs converted to host values and returns its output (a tuple for several).")
        .def_property_readonly("path", [](const Module& module) { return module.path; })
        .def("__repr__", [](const Module& module) { return "<korvan.Module " + module.path + ">"; });

    m.def("load", &load, py::arg("path") = py::none(),
          "Loads a module file (by default the one built or installed with this package) and returns it.");
    m.def("default_module_path", &defaultModulePath, "The module file that load() opens when given no path.");

    m.def("register_function", &registerPythonFunction, py::arg("name"), py::arg("function"),
          "Makes a Python callable the host function `name`, reachable through \"feval\".");
    m.def("unregister_function", &unregisterPythonFunction, py::arg("name"),
          "Removes a host function registered with register_function.");

    // The conversion happens in the constructor, so an unsuitable value fails there, with a place
    // that begins with "value"; to_python converts back on each call.
    py::class_<HostValue>(
        m, "HostValue",
        "A Python value converted to a host value once, to pass to many calls without converting it again.")
        .def(py::init([](const py::object& object) { return HostValue{toHost(object, "value")}; }), py::arg("value"))
        .def(
            "to_python", [](const HostValue& held) { return toPython(held.value.get()); },
            "The value back in Python's terms.")
        .def_property_readonly("host_class", [](const HostValue& held) { return className(classOf(held.value.get())); })
        .def_property_readonly("shape", [](const HostValue& held) { return dimsOf(held.value.get()); })
        .def("__repr__", [](const HostValue& held) {
            // The separator goes before each extent but the first: 2 and 3 give "2 x 3".
            std::string shape;
            for (const int32_t extent : dimsOf(held.value.get()))
                shape += (shape.empty() ? "" : " x ") + std::to_string(extent);
            return "<korvan.HostValue " + std::string(className(classOf(held.value.get()))) + " " + shape + ">";
        });

    // In this and the next two functions the pointer from moduleFor lives until the call ends, so
    // even a default module that nobody else holds stays loaded throughout.
    m.def(
        "membership",
        [](const std::string& type, const py::object& x, const py::object& params,
           const std::optional<Module>& module) { return membership(moduleFor(module), type, x, params); },
        py::arg("type"), py::arg("x"), py::arg("params"), py::arg("module") = py::none(),
        "A membership function at the points x (any shape), evaluated by the module: float32 of x's shape.");
    m.def(
        "aggregate",
        [](const std::string& method, const py::object& sets, const std::optional<Module>& module) {
            return aggregateSets(moduleFor(module), method, sets);
        },
        py::arg("method"), py::arg("sets"), py::arg("module") = py::none(),
        "Implied sets (samples x rules) aggregated by a method, as the chain aggregates: float32 samples.");
    m.def(
        "defuzzify",
        [](const std::string& method, const py::object& x, const py::object& set, const std::optional<Module>& module) {
            // The parameter `set` is `m` to Python; callers using keywords depend on the name in
            // py::arg.
            return defuzzifySet(moduleFor(module), method, x, set);
        },
        py::arg("method"), py::arg("x"), py::arg("m"), py::arg("module") = py::none(),
        "The crisp value of a set m at points x by a method, as the chain defuzzifies: a float32 (NaN for a set of sum "
        "0).");
    m.def("heap_stats", &heapStatistics,
          "The host heap's accounting: live_blocks, live_bytes, peak_bytes, allocations.");
    m.def("arm_allocation_failure", &armAllocationFailure, py::arg("n"), py::arg("continuous") = false,
          "For tests: the n-th host allocation from now fails (with continuous, every one from the n-th on).");
    m.def("disarm_allocation_failure", &disarmAllocationFailure, "Ends arm_allocation_failure.");
    m.def(
        "format_message",
        [](const std::string& identifier, const py::iterable& arguments) {
            return formatMessage(identifier, argumentsFromPython(arguments));
        },
        py::arg("identifier"), py::arg("arguments") = py::tuple(),
        "The host catalogue's text for an identifier with its arguments filled in.");

    // No constructor is bound here either; load, from_dict and from_text create systems, each with
    // the module that moduleFor resolves. "imply" is bound to implyCases, so one method serves a
    // single case and several. `details` of evaluate is keyword-only: evaluate(x, True) is a
    // TypeError.
    py::class_<python::System>(m, "System", "An inference system read from a system file, as `korvan run` reads it.")
        .def_static(
            "load",
            [](const std::filesystem::path& path, const std::optional<Module>& module) {
                return systemFromFile(path.string(), moduleFor(module));
            },
            py::arg("path"), py::arg("module") = py::none(),
            "Reads a system file: JSON, or FLL (.fll) or FCL (.fcl) by its extension.")
        .def_static(
            "from_dict",
            [](const py::dict& document, const std::optional<Module>& module) {
                return systemFromDict(document, moduleFor(module));
            },
            py::arg("document"), py::arg("module") = py::none(), "Reads a system given as a dict in the file's form.")
        .def_static(
            "from_text",
            [](std::string text, const std::string& format, const std::optional<Module>& module) {
                // `text` is taken by value so that it can be moved on, without another copy of a
                // long text.
                return systemFromText(std::move(text), format, moduleFor(module));
            },
            py::arg("text"), py::arg("format") = "json", py::arg("module") = py::none(),
            "Reads a system given as the text of a system file (format \"json\", \"fll\" or \"fcl\"), as "
            "System.source and System.format hold it.")
        .def_property_readonly(
            "source", [](const python::System& system) { return system.source; },
            "The text the system was read from (for a dict, its JSON), in System.format.")
        .def_property_readonly(
            "format", [](const python::System& system) { return system.format; },
            "The format of System.source: \"json\", \"fll\" or \"fcl\".")
        .def("__reduce__", &reducedSystem)
        .def(
            "save",
            [](const python::System& system, const std::filesystem::path& path) { saveSystem(system, path.string()); },
            py::arg("path"), "Writes the system as JSON, FLL or FCL by the path's extension.")
        .def(
            "record", [](const python::System& system) { return toPython(system.fis.get()); },
            "The 29-field record the module receives, as a dict.")
        .def("inputs", &moduleInputs, py::arg("strengths"),
             "The module's three inputs for a case: (strengths, record, sample points).")
        .def("imply", &implyCases, py::arg("strengths"),
             "The implied sets of a case (samples x rules per output) or of cases x rules strengths "
             "(cases x samples x rules): Implied(sets, points), each a dict by output name.")
        .def("infer", &infer, py::arg("values") = py::none(),
             "Crisp inputs to crisp outputs, one dict per case: inputs, outputs, strengths, warnings.")
        .def("evaluate", &evaluate, py::arg("values"), py::kw_only(), py::arg("details") = false,
             "Crisp inputs (cases x inputs, a dict of columns or a list of dicts) to crisp outputs, float32 "
             "cases x outputs; details=True gives a korvan.Details record.")
        .def_property_readonly("input_names",
                               [](const python::System& system) {
                                   // Each access builds a new list in the order of spec.inputs, so
                                   // changing it in Python leaves the system as it was.
                                   py::list names;
                                   for (const frontend::VariableSpec& input : system.spec.inputs)
                                       names.append(input.name);
                                   return names;
                               })
        .def_property_readonly("outputs", &outputNames)
        .def_property_readonly("rules", &ruleLabels)
        .def_property_readonly("implication", [](const python::System& system) { return system.spec.implication; })
        .def_property_readonly("num_samples", [](const python::System& system) { return system.spec.numSamples; })
        .def_property_readonly("sample_points", &samplePointsOf)
        .def_property_readonly("cases", &casesOf);
}
