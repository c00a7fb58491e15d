// Module calls from Python: the call runs without the GIL, the host's warnings become Python warnings of
// category korvan.Warning and a raised error becomes korvan.Error.
#pragma once

#include <korvan/host.hpp>

#include <pybind11/pybind11.h>

#include <memory>
#include <vector>

namespace korvan::python {

namespace py = pybind11;

// Calls the module with the inputs, in its turn (ModuleTurn: a call that would wait for a host function
// that waits for it raises korvan.Error "korvan:host:ReentrantCall"); the outputs come back as host values.
std::vector<Value> callFromPython(const std::shared_ptr<LoadedModule>& module, int32_t outputCount,
                                  const std::vector<Value>& inputs);

// The Python exception with which a host function failed during the current call: it becomes the cause
// of the call's korvan.Error (or, for KeyboardInterrupt and the like, is raised again as it is).
void keepFailureCause(py::handle exception);

// The typed arguments of an error or warning, as Python values and back.
py::list argumentsToPython(const std::vector<Argument>& arguments);
std::vector<Argument> argumentsFromPython(py::handle arguments);

}  // namespace korvan::python
