// Module calls from Python: the call runs without the GIL, the host's warnings become Python warnings of
// category korvan.Warning and a raised error becomes korvan.Error.
#pragma once

#include <korvan/host.hpp>

#include <pybind11/pybind11.h>

#include <functional>
#include <memory>
#include <vector>

namespace korvan::python {

namespace py = pybind11;

// Calls the module with the inputs, in its turn (ModuleTurn: a call that would wait for a host function
// that waits for it raises korvan.Error "korvan:host:ReentrantCall"); the outputs come back as host values.
std::vector<Value> callFromPython(const std::shared_ptr<LoadedModule>& module, int32_t outputCount,
                                  const std::vector<Value>& inputs);

// Runs work that calls the module or host functions (which take the GIL while they run) without the GIL,
// taking the module's turn as a call does; a HostError it throws is raised as korvan.Error, whose `case` is
// the index of the case (from 0) for a CrispCaseError and None otherwise.
void runWithoutGil(LoadedModule& module, const std::function<void()>& work);

// The Python exception with which a host function failed during the current call: it becomes the cause
// of the call's korvan.Error (or, for KeyboardInterrupt and the like, is raised again as it is).
void keepFailureCause(py::handle exception);

// A warning as a korvan.Warning object, and warnings issued through Python's warnings module.
py::object warningOf(const WarningRecord& record);
py::list warningList(const std::vector<WarningRecord>& warnings);
void issueWarnings(const std::vector<WarningRecord>& warnings);

// What a Python host function returned during the current call: a size error the call then raises names it.
void noteReturn(const std::string& name, const std::vector<Value>& results);

// The typed arguments of an error or warning, as Python values and back.
py::list argumentsToPython(const std::vector<Argument>& arguments);
std::vector<Argument> argumentsFromPython(py::handle arguments);

}  // namespace korvan::python
