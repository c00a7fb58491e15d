// Python values to host values and back, by the rules of the value file: a NumPy array keeps its class
// (float32 single, float64 double, int32, uint8, bool logical) and its shape, elements column-major
// whatever the array's memory order; a number is a 1 x 1 double, a bool a logical scalar, a str a 1 x N
// char row, a dict a 1 x 1 struct, a list of dicts a 1 x n struct, a list of numbers a 1 x N double row
// ([] is 0 x 0). A one-dimensional array is a row like a list (an empty one 0 x 0).
#pragma once

#include <korvan/host.hpp>

#include <pybind11/pybind11.h>

#include <string>

namespace korvan::python {

namespace py = pybind11;

// Imports NumPy for the conversions, once, while the extension itself is imported.
void importNumpy();

// The name of the object's type, for messages that must not show the object itself ("dict", "float").
std::string typeName(py::handle object);

// Text from the user's values for a message: whole up to kMessageTextBytes, else cut there (at the start
// of a UTF-8 character) and marked with "...".
inline constexpr size_t kMessageTextBytes = 400;
std::string messageText(const std::string& text);

// How deep dicts, lists and structs may nest in a conversion: a cyclic or deeper value is refused with
// ValueError, never followed until the stack runs out.
inline constexpr int kMaxNesting = 200;
// "nested too deeply at PLACE: more than 200 levels".
std::string nestedTooDeeply(const std::string& place);

// The double of a Python int or float; an int beyond the range of a double is a ValueError naming the
// place that `place()` gives (only built then).
template <typename Place>
double doubleOf(py::handle number, const Place& place) {
    const double value = PyFloat_AsDouble(number.ptr());
    if (value == -1.0 && PyErr_Occurred() != nullptr) {
        PyErr_Clear();
        throw py::value_error(place() +
                              ": an int beyond the range of a double (magnitude at most 1.7976931348623157e308)");
    }
    return value;
}

// A host value held by Python (korvan.HostValue): converted once, passed to any number of calls as it is.
struct HostValue {
    Value value;
};

// The host value of a Python value (a HostValue is passed as it is). A value with no host form (an int64 array, None,
// an object) raises TypeError, and a list of dicts whose keys disagree or a value nested too deeply ValueError, all
// naming `place` ("argument 2", "argument 2.outputMF[1].mf").
Value toHost(py::handle object, const std::string& place);

// The Python value of a host value: numeric and logical values are NumPy arrays of their exact shape, a
// char row a str, a 1 x 1 struct a dict, a 1 x n struct a list of dicts, any other struct a NumPy array
// of that shape whose fields hold Python values (so that reading it back gives the same value). A value nested too
// deeply raises ValueError naming the path to the field where it goes too deep ("value.a[3].b").
py::object toPython(HostArray value);

}  // namespace korvan::python
