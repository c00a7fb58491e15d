#include "system.h"

#include <korvan/frontend/output.h>
#include <korvan/frontend/systemFormats.h>

#include "callBridge.h"
#include "caseValues.h"
#include "conversion.h"

#include <korvan/frontend/inputText.h>

#include <pybind11/numpy.h>

#include <cmath>
#include <cstring>
#include <optional>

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

// An int as JSON: a whole number where one fits 64 bits, else its nearest double.
Json jsonOfInt(py::handle object, const std::string& place) {
    int overflow = 0;
    const long long whole = PyLong_AsLongLongAndOverflow(object.ptr(), &overflow);
    if (overflow == 0 && !(whole == -1 && PyErr_Occurred() != nullptr)) return whole;
    PyErr_Clear();
    try {
        return doubleOf(object, [&] { return place; });
    } catch (const py::value_error& beyond) {
        throw frontend::SystemFileError(beyond.what());
    }
}

// A float as a system file writes it: NaN and the infinities as the strings "NaN", "Inf" and "-Inf", so that
// they read as they do from a file and messages show them so.
Json jsonOfFloat(double number) {
    if (std::isnan(number)) return "NaN";
    if (std::isinf(number)) return number > 0 ? "Inf" : "-Inf";
    return number;
}

// Empties a document from its leaves up, so that destroying it allocates nothing: the library's destructor
// allocates a list of a container's members, which fails, and ends the process, when it runs because
// memory ran out. The recursion goes as deep as the document nests, at most kMaxNesting levels here.
void release(Json& document) noexcept {
    if (document.is_array()) {
        auto& items = document.get_ref<Json::array_t&>();
        for (; !items.empty(); items.pop_back()) release(items.back());
    } else if (document.is_object()) {
        auto& members = document.get_ref<Json::object_t&>();
        for (; !members.empty(); members.pop_back()) release(members.back().second);
    }
}

// The document that `fill` builds in `document`; when it throws, the document is released first.
template <typename Fill>
Json filled(Json document, const Fill& fill) {
    try {
        fill(document);
    } catch (...) {
        release(document);
        throw;
    }
    return document;
}

// Adds a member to a container (under `key` for an object); when that throws, the member is released first.
void add(Json& container, const std::string* key, Json&& member) {
    try {
        if (key != nullptr)
            container[*key] = std::move(member);
        else
            container.push_back(std::move(member));
    } catch (...) {
        release(member);
        throw;
    }
}

// A Python document (dicts, lists, str, numbers, bools, None, NumPy arrays) as the JSON a system file holds,
// `depth` levels inside the one given.
Json jsonOf(py::handle object, const std::string& place, int depth) {
    const std::string& where = place.empty() ? std::string("the system") : place;
    if (depth > kMaxNesting) throw frontend::SystemFileError(nestedTooDeeply(where));
    if (object.is_none()) return nullptr;
    if (py::isinstance<py::bool_>(object)) return object.cast<bool>();
    if (py::isinstance<py::int_>(object)) return jsonOfInt(object, where);
    if (py::isinstance<py::float_>(object)) return jsonOfFloat(object.cast<double>());
    if (py::isinstance<py::str>(object)) return utf8Of(object, where);
    if (py::isinstance<py::array>(object) || py::isinstance(object, py::module_::import("numpy").attr("generic")))
        return jsonOf(object.attr("tolist")(), place, depth);
    if (py::isinstance<py::dict>(object)) {
        return filled(Json::object(), [&](Json& document) {
            // Room for every member first: growing an object copies its members (a key is const), and a copy
            // that runs out of memory half-way ends the process as it unwinds.
            const auto members = py::reinterpret_borrow<py::dict>(object);
            document.get_ref<Json::object_t&>().reserve(members.size());
            for (const auto& [key, member] : members) {
                if (!py::isinstance<py::str>(key))
                    throw frontend::SystemFileError(where + ": a key must be a str, not " + typeName(key));
                const std::string name = utf8Of(key, where);
                add(document, &name, jsonOf(member, place.empty() ? name : place + "." + name, depth + 1));
            }
        });
    }
    if (py::isinstance<py::list>(object) || py::isinstance<py::tuple>(object)) {
        return filled(Json::array(), [&](Json& document) {
            size_t index = 0;
            for (const py::handle item : object)
                add(document, nullptr, jsonOf(item, place + "[" + std::to_string(index++) + "]", depth + 1));
        });
    }
    throw frontend::SystemFileError(where + ": a " + typeName(object) + " has no place in a system");
}

}  // namespace

Json jsonOf(py::handle object, const std::string& place) { return jsonOf(object, place, 0); }

namespace {

// The system read from `source`, a text of `format`.
System derive(frontend::SystemSpec spec, std::shared_ptr<LoadedModule> module, std::string source, std::string format) {
    frontend::SamplePoints points = frontend::samplePoints(spec);
    frontend::SystemInputs inputs = frontend::systemInputs(spec, points);
    auto whole = std::make_shared<const korvan::System>(spec, module);
    return System{std::move(spec),   std::move(points), std::move(inputs.fis), std::move(inputs.samplePointMatrix),
                  std::move(module), std::move(whole),  std::move(source),     std::move(format)};
}

py::array_t<float> floatVector(const std::vector<float>& values) {
    py::array_t<float> array(static_cast<py::ssize_t>(values.size()));
    if (!values.empty()) std::memcpy(array.mutable_data(), values.data(), values.size() * sizeof(float));
    return array;
}

// Releases a document when it goes, whether it is read through or not: even a plain destruction of a large
// document allocates, and fails when memory is short.
class ReleasedAtEnd {
public:
    explicit ReleasedAtEnd(Json& document) : document_(document) {}
    ~ReleasedAtEnd() { release(document_); }
    ReleasedAtEnd(const ReleasedAtEnd&) = delete;
    ReleasedAtEnd& operator=(const ReleasedAtEnd&) = delete;

private:
    Json& document_;
};

// What `read` makes of the JSON of a Python document.
template <typename Read>
auto readJsonOf(py::handle object, const std::string& place, const Read& read) {
    Json document = jsonOf(object, place, 0);
    const ReleasedAtEnd released(document);
    return read(document);
}

frontend::SystemSpec specOfText(const std::string& text, const std::string& format) {
    if (format == "json") return frontend::parseSystemText(text);
    if (format == "fll") return frontend::parseFll(text);
    if (format == "fcl") return frontend::parseFcl(text);
    throw frontend::SystemFileError("\"" + messageText(format) + "\" is not a system format (json, fll or fcl)");
}

// The format a file's extension names, JSON for any other extension, as `korvan run` reads it.
std::string formatOfPath(const std::string& path) {
    switch (frontend::extensionFormat(path).value_or(frontend::SystemFormat::Json)) {
        case frontend::SystemFormat::Fll: return "fll";
        case frontend::SystemFormat::Fcl: return "fcl";
        case frontend::SystemFormat::Json: break;
    }
    return "json";
}

}  // namespace

// The file is read once, so that the source kept is the text the system was read from.
System systemFromFile(const std::string& path, std::shared_ptr<LoadedModule> module) {
    std::string text = frontend::readTextFile(path);
    const std::string format = formatOfPath(path);
    std::optional<frontend::SystemSpec> spec;
    try {
        spec = specOfText(text, format);
    } catch (const frontend::SystemFileError& fault) {
        throw frontend::SystemFileError(frontend::escapedText(path) + ": " + fault.what());
    }
    return derive(std::move(*spec), std::move(module), std::move(text), format);
}

void saveSystem(const System& system, const std::string& path) {
    try {
        frontend::saveSystemFile(system.spec, path);
    } catch (const frontend::OutputError& error) {
        PyErr_SetString(PyExc_OSError, error.what());
        throw py::error_already_set();
    }
}

System systemFromDict(py::handle document, std::shared_ptr<LoadedModule> module) {
    return readJsonOf(document, "", [&](const Json& json) {
        return derive(frontend::parseSystem(json), module, json.dump(), "json");
    });
}

System systemFromText(std::string text, const std::string& format, std::shared_ptr<LoadedModule> module) {
    frontend::SystemSpec spec = specOfText(text, format);
    return derive(std::move(spec), std::move(module), std::move(text), format);
}

std::vector<float> strengthsOf(const System& system, py::handle strengths) {
    return givenValues([&] {
        return readJsonOf(strengths, "strengths",
                          [&](const Json& json) { return frontend::parseStrengths(system.spec, json, "strengths"); });
    });
}

py::tuple moduleInputs(const System& system, py::handle strengths) {
    const Value values = frontend::buildStrengths(strengthsOf(system, strengths));
    return py::make_tuple(toPython(values.get()), toPython(system.fis.get()), toPython(system.pointMatrix.get()));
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
