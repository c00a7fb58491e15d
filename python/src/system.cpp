#include "system.h"

#include "callBridge.h"
#include "conversion.h"

#include <pybind11/numpy.h>

#include <cstring>

namespace korvan::python {
namespace {

using Json = nlohmann::ordered_json;

// A str as UTF-8 text: one holding a lone surrogate has no UTF-8 form.
std::string utf8Of(py::handle text, const std::string& place) {
    Py_ssize_t size = 0;
    const char* bytes = PyUnicode_AsUTF8AndSize(text.ptr(), &size);
    if (bytes == nullptr) {
        PyErr_Clear();
        throw frontend::SystemFileError((place.empty() ? std::string("the system") : place) +
                                        ": text must be valid UTF-8 (this holds a lone surrogate)");
    }
    return std::string(bytes, static_cast<size_t>(size));
}

}  // namespace

Json jsonOf(py::handle object, const std::string& place) {
    if (object.is_none()) return nullptr;
    if (py::isinstance<py::bool_>(object)) return object.cast<bool>();
    if (py::isinstance<py::int_>(object)) return object.cast<long long>();
    if (py::isinstance<py::float_>(object)) return object.cast<double>();
    if (py::isinstance<py::str>(object)) return utf8Of(object, place);
    if (py::isinstance<py::array>(object) || py::isinstance(object, py::module_::import("numpy").attr("generic")))
        return jsonOf(object.attr("tolist")(), place);
    if (py::isinstance<py::dict>(object)) {
        Json document = Json::object();
        for (const auto& [key, member] : py::reinterpret_borrow<py::dict>(object)) {
            if (!py::isinstance<py::str>(key))
                throw frontend::SystemFileError(place + ": a key must be a str, not " + std::string(py::repr(key)));
            const std::string name = utf8Of(key, place);
            document[name] = jsonOf(member, place.empty() ? name : place + "." + name);
        }
        return document;
    }
    if (py::isinstance<py::list>(object) || py::isinstance<py::tuple>(object)) {
        Json document = Json::array();
        size_t index = 0;
        for (const py::handle item : object)
            document.push_back(jsonOf(item, place + "[" + std::to_string(index++) + "]"));
        return document;
    }
    throw frontend::SystemFileError((place.empty() ? std::string("the system") : place) + ": a " +
                                    std::string(py::str(py::type::handle_of(object).attr("__name__"))) +
                                    " has no place in a system");
}

namespace {

System derive(frontend::SystemSpec spec, std::shared_ptr<LoadedModule> module) {
    frontend::SamplePoints points = frontend::samplePoints(spec);
    frontend::SystemInputs inputs = frontend::systemInputs(spec, points);
    return System{std::move(spec), std::move(points), std::move(inputs.fis), std::move(inputs.samplePointMatrix),
                  std::move(module)};
}

py::array_t<float> floatVector(const std::vector<float>& values) {
    py::array_t<float> array(static_cast<py::ssize_t>(values.size()));
    if (!values.empty()) std::memcpy(array.mutable_data(), values.data(), values.size() * sizeof(float));
    return array;
}

// The result must be the single matrix of the record's orrSize, as `korvan run` requires it.
void checkResult(const System& system, const std::vector<Value>& outputs) {
    if (frontend::areImpliedSets(system.spec, outputs)) return;
    const Dims expected = frontend::impliedSetsSize(system.spec);
    throw std::runtime_error("the module did not return the single " + std::to_string(expected[0]) + " x " +
                             std::to_string(expected[1]) + " matrix of the record's orrSize");
}

}  // namespace

System systemFromFile(const std::string& path, std::shared_ptr<LoadedModule> module) {
    return derive(frontend::readSystemFile(path), std::move(module));
}

System systemFromDict(py::handle document, std::shared_ptr<LoadedModule> module) {
    return derive(frontend::parseSystem(jsonOf(document, "")), std::move(module));
}

std::vector<float> strengthsOf(const System& system, py::handle strengths) {
    return frontend::parseStrengths(system.spec, jsonOf(strengths, "strengths"), "strengths");
}

py::tuple moduleInputs(const System& system, py::handle strengths) {
    const Value values = frontend::buildStrengths(strengthsOf(system, strengths));
    return py::make_tuple(toPython(values.get()), toPython(system.fis.get()), toPython(system.pointMatrix.get()));
}

py::object imply(const System& system, py::handle strengths) {
    std::vector<Value> inputs;
    inputs.push_back(frontend::buildStrengths(strengthsOf(system, strengths)));
    inputs.emplace_back(aliasArray(system.fis.get()));
    inputs.emplace_back(aliasArray(system.pointMatrix.get()));
    const std::vector<Value> outputs = callFromPython(system.module, 1, inputs);
    checkResult(system, outputs);
    const auto* implied = static_cast<const float*>(dataOf(outputs[0].get()));
    const auto samples = static_cast<size_t>(system.spec.numSamples);
    const size_t rules = system.spec.rules.size();
    py::dict sets;
    for (size_t o = 0; o < system.spec.outputs.size(); ++o) {
        py::array_t<float, py::array::f_style> set({samples, rules});
        if (samples * rules > 0)
            std::memcpy(set.mutable_data(), implied + o * samples * rules, samples * rules * sizeof(float));
        sets[py::str(system.spec.outputs[o].name)] = set;
    }
    return py::module_::import("korvan").attr("Implied")(sets, samplePointsOf(system));
}

py::list outputNames(const System& system) {
    py::list names;
    for (const frontend::VariableSpec& output : system.spec.outputs) names.append(output.name);
    return names;
}

py::list ruleLabels(const System& system) {
    py::list labels;
    for (size_t r = 0; r < system.spec.rules.size(); ++r) labels.append(frontend::ruleLabel(system.spec, r));
    return labels;
}

py::dict samplePointsOf(const System& system) {
    py::dict points;
    for (size_t o = 0; o < system.spec.outputs.size(); ++o)
        points[py::str(system.spec.outputs[o].name)] = floatVector(system.points[o]);
    return points;
}

py::list casesOf(const System& system) {
    py::list cases;
    for (const std::vector<float>& strengths : system.spec.cases) cases.append(floatVector(strengths));
    return cases;
}

}  // namespace korvan::python
