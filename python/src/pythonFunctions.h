// Python callables as host functions that "feval" reaches by name: custom membership functions (called
// with the sample points and the parameters) and implication methods (the column and the strengths).
#pragma once

#include <pybind11/pybind11.h>

#include <string>

namespace korvan::python {

namespace py = pybind11;

// Registers `function` under `name`. Its inputs arrive as Python values (NumPy arrays of their host
// shape); it returns one value, a tuple of several, or None for none. A Python exception becomes the
// host error QUORX:runTime:HostFunctionFailed (name, "Type: text"), a korvan.Error keeps its identifier
// and arguments, and the module unwinds as for any host error. The host's own functions cannot be
// replaced: their names raise ValueError.
void registerPythonFunction(const std::string& name, py::function function);

// Removes a function registered from Python; KeyError for any other name.
void unregisterPythonFunction(const std::string& name);

}  // namespace korvan::python
