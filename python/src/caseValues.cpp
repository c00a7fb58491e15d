/*
 * Reads crisp inputs and firing strengths given from Python into one row-major table with a row
 * per case. inputCasesOf and strengthCasesOf choose a reader by the shape of the value: arrays go
 * through numericArray and singlesIn, a dict of inputs through columnCases, and lists of dicts
 * through their JSON form and the system file parsers. Each reader also records whether a single
 * case came without a case axis. The place strings passed along let a message name the element at
 * fault, such as values[1][2].
 */
#include "caseValues.h"

#include "conversion.h"

#include <pybind11/numpy.h>

#include <span>

namespace korvan::python {
namespace {

using Json = nlohmann::ordered_json;

py::object numpy() { return py::module_::import("numpy"); }

// An array-like as a NumPy array of numbers (bool, int, unsigned, float); anything else is refused.
py::array numericArray(py::handle values, const std::string& place) {
    py::object array;
    try {
        // asarray runs arbitrary conversion code, and ragged lists can make it raise; the Python
        // error's text is kept in the InputError.
        array = numpy().attr("asarray")(values);
    } catch (py::error_already_set& unusable) {
        throw InputError(place + ": expected numbers (" + std::string(py::str(unusable.value())) + ")");
    }
    const std::string kind = py::str(array.attr("dtype").attr("kind"));
    // The letters are NumPy's kind codes for bool, signed, unsigned and float, so complex, text
    // and object arrays are refused. The size test is needed because find would report an empty
    // string as found.
    if (kind.size() != 1 || std::string("biuf").find(kind) == std::string::npos)
        throw InputError(place + ": expected numbers, got an array of " + std::string(py::str(array.attr("dtype"))));
    return array;
}

// The elements of a numeric array in C order, as singles; element i is named by place(i).
std::vector<float> singlesIn(const py::array& array, const std::function<std::string(size_t)>& placeOf) {
    // The cast makes a contiguous C-order block of doubles, copying only if needed, so that index
    // i of the span is element i in C order whatever the array's strides. float32 elements widen
    // exactly.
    const auto doubles = py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(array);
    if (!doubles) throw py::error_already_set();
    const std::span<const double> values(doubles.data(), static_cast<size_t>(doubles.size()));
    // parseSingles reports faults as SystemFileError, which givenValues turns into InputError.
    return givenValues([&] { return frontend::parseSingles(values, placeOf); });
}

std::string indexed(const std::string& place, size_t index) { return place + "[" + std::to_string(index) + "]"; }

std::string namesText(const std::vector<frontend::VariableSpec>& variables) {
    std::string text;
    for (const frontend::VariableSpec& variable : variables) text += (text.empty() ? "" : ", ") + variable.name;
    return text;
}

// A 1-D or 2-D array of `columns` numbers per case.
GivenCases arrayCases(const py::array& array, size_t columns, const std::string& place, const std::string& noun) {
    const auto ndim = static_cast<size_t>(array.ndim());
    if (ndim != 1 && ndim != 2)
        throw InputError(place + ": expected one case (1-D) or cases x " + noun + " (2-D), got " +
                         std::to_string(ndim) + " dimensions");
    // The last axis holds the numbers of one case: the only axis of a 1-D array, the columns of a
    // 2-D one.
    const auto width = static_cast<size_t>(array.shape(static_cast<py::ssize_t>(ndim - 1)));
    if (width != columns)
        throw InputError(place + ": the system has " + std::to_string(columns) + " " + noun + ", got " +
                         std::to_string(width) + (ndim == 2 ? " columns" : " numbers"));
    // The table starts empty with its column count set. A 2-D array with one row is still not
    // single, so its results keep the case axis.
    GivenCases given{{{}, columns}, ndim == 1};
    given.table.values = singlesIn(array, [&](size_t i) {
        // With 3 columns, flat index 5 of a 2-D array is named values[1][2]. The division cannot
        // meet zero columns, because an array of width zero has no elements to name.
        return ndim == 1 ? indexed(place, i) : indexed(indexed(place, i / columns), i % columns);
    });
    return given;
}

// A dict from every input's name to a column of cases, or to one number each (one case).
GivenCases columnCases(const frontend::SystemSpec& spec, const py::dict& columns) {
    // Unknown names are refused before any column is read, so a misspelt input is reported under
    // the name given and not as a missing value.
    for (const auto& [key, column] : columns) {
        const bool known = py::isinstance<py::str>(key) && std::any_of(spec.inputs.begin(), spec.inputs.end(),
                                                                       [&](const frontend::VariableSpec& input) {
                                                                           return input.name == key.cast<std::string>();
                                                                       });
        if (!known)
            throw InputError("values: " + std::string(py::repr(key)) +
                             " is not an input (inputs: " + namesText(spec.inputs) + ")");
    }
    std::vector<std::vector<float>> read;
    std::optional<size_t> ndim;
    // Follows the system's order of inputs, not the dict's, because table columns are matched to
    // inputs by position.
    for (const frontend::VariableSpec& input : spec.inputs) {
        const std::string place = "values." + input.name;
        if (!columns.contains(input.name)) throw InputError("values: no value for input \"" + input.name + "\"");
        const py::array column = numericArray(columns[py::str(input.name)], place);
        if (column.ndim() > 1) throw InputError(place + ": expected a number or a 1-D column of cases");
        // Compared with the dimensions of the previous input: {"a": 1, "b": [2]} is refused
        // although both hold one number, since it would be unclear whether the results have a case
        // axis.
        if (ndim && *ndim != static_cast<size_t>(column.ndim()))
            throw InputError("values: give every input a number (one case) or every input a column of cases");
        ndim = static_cast<size_t>(column.ndim());
        read.push_back(singlesIn(column, [&](size_t i) { return column.ndim() == 0 ? place : indexed(place, i); }));
        if (read.back().size() != read.front().size())
            throw InputError(place + ": " + std::to_string(read.back().size()) + " cases, but values." +
                             spec.inputs.front().name + " has " + std::to_string(read.front().size()));
    }
    // A system without inputs reads no columns, and front() on an empty vector is undefined.
    const size_t numCases = read.empty() ? 0 : read.front().size();
    GivenCases given{{{}, spec.inputs.size()}, ndim.value_or(0) == 0};
    given.table.values.reserve(numCases * spec.inputs.size());
    for (size_t c = 0; c < numCases; ++c)
        for (const std::vector<float>& column : read) given.table.values.push_back(column[c]);
    return given;
}

bool isSequence(py::handle value) { return py::isinstance<py::list>(value) || py::isinstance<py::tuple>(value); }

// A list or tuple whose first item is a dict: cases by name.
bool isListOfDicts(py::handle value) {
    // The length is tested before item 0 is fetched. Only the first item decides; the later ones
    // are left to the parser.
    return isSequence(value) && py::len(value) > 0 && py::isinstance<py::dict>(value[py::int_(0)]);
}

// A NumPy array, or a list or tuple of rows (lists, tuples or arrays): read as numbers.
bool isArrayLike(py::handle value) {
    if (py::isinstance<py::array>(value)) return true;
    // A flat list of numbers is not array-like here, nor is an empty one, so strengthCasesOf
    // passes both to strengthsOf.
    if (!isSequence(value) || py::len(value) == 0) return false;
    for (const py::handle item : value)
        if (!isSequence(item) && !py::isinstance<py::array>(item)) return false;
    return true;
}

// Joins the cases end to end without checking their lengths; the parser must deliver `columns`
// numbers for each, or later rows would shift.
GivenCases tableOf(const std::vector<std::vector<float>>& cases, size_t columns, bool single) {
    GivenCases given{{{}, columns}, single};
    for (const std::vector<float>& one : cases)
        given.table.values.insert(given.table.values.end(), one.begin(), one.end());
    return given;
}

// What `parse` reads from the JSON form of a Python value at `place`.
template <typename Parse>
std::vector<std::vector<float>> parsedCases(py::handle value, const std::string& place, const Parse& parse) {
    return givenValues([&] {
        // The conversion to JSON is inside the guarded call, so a SystemFileError from it becomes
        // InputError too.
        const Json document = jsonOf(value, place);
        return parse(document, place);
    });
}

}  // namespace

GivenArray singlesOf(py::handle values, const std::string& place) {
    const py::array array = numericArray(values, place);
    GivenArray given;
    for (py::ssize_t d = 0; d < array.ndim(); ++d) given.shape.push_back(array.shape(d));
    // The index is the flat one in C order, so the last element of a 2 x 2 array x is named x[3].
    // A plain number has no index and goes by the place alone.
    given.values = singlesIn(array, [&](size_t i) { return array.ndim() == 0 ? place : indexed(place, i); });
    return given;
}

GivenCases inputCasesOf(const System& system, py::handle values) {
    const frontend::SystemSpec& spec = system.spec;
    // Dicts are tested first, since asarray would wrap one in an object array and the message
    // would speak of its dtype. Whatever is neither a dict nor a list of dicts falls through to
    // the array reader, which also takes a flat list as one case.
    if (py::isinstance<py::dict>(values)) return columnCases(spec, py::reinterpret_borrow<py::dict>(values));
    if (isListOfDicts(values)) {
        return tableOf(parsedCases(values, "values",
                                   [&](const Json& json, const std::string& place) {
                                       return frontend::parseInputCases(spec, json, place);
                                   }),
                       spec.inputs.size(), false);
    }
    return arrayCases(numericArray(values, "values"), spec.inputs.size(), "values", "inputs");
}

GivenCases strengthCasesOf(const System& system, py::handle strengths) {
    const frontend::SystemSpec& spec = system.spec;
    const size_t rules = spec.rules.size();
    if (isArrayLike(strengths)) {
        py::array array = numericArray(strengths, "strengths");
        // With 3 rules, a 3 x 1 array becomes one case of 3 numbers. It could not be meant as a
        // table, which needs 3 columns. With one rule a 1 x 1 array already is a valid table of
        // one case, so it keeps its case axis.
        if (array.ndim() == 2 && rules != 1 && array.shape(0) == static_cast<py::ssize_t>(rules) && array.shape(1) == 1)
            array = array.attr("reshape")(-1);
        return arrayCases(array, rules, "strengths", "rules");
    }
    if (isListOfDicts(strengths)) {
        return tableOf(parsedCases(strengths, "strengths",
                                   [&](const Json& json, const std::string& place) {
                                       return frontend::parseCases(spec, json, place);
                                   }),
                       rules, false);
    }
    // What remains, such as a dict from rule references to numbers, is one case without a case
    // axis.
    return tableOf({strengthsOf(system, strengths)}, rules, true);
}

}  // namespace korvan::python
