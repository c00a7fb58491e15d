// Python's callers of a module take turns at a gate of the module's own before the host's lock, so that a
// call that would wait for a host function which waits for it raises instead of waiting forever.
#pragma once

#include <korvan/host.hpp>

#include <pybind11/pybind11.h>

namespace korvan::python {

namespace py = pybind11;

struct ModuleGate;

// This thread's turn at the module, from construction (with the GIL held; released while waiting) to
// destruction. Raises korvan.Error "korvan:host:ReentrantCall" naming the module instead of waiting when
// the call is made inside a host function on this thread (into any module), or when the thread whose turn
// it is runs a Python function that waits for this thread: joins it, or waits for the result of a
// concurrent.futures Future that this thread is running.
class ModuleTurn {
public:
    explicit ModuleTurn(const LoadedModule& module);
    ~ModuleTurn();
    ModuleTurn(const ModuleTurn&) = delete;
    ModuleTurn& operator=(const ModuleTurn&) = delete;

private:
    ModuleGate& gate_;
};

// Marks the thread whose turn it is as running a Python function, while the record lives (with the GIL held).
class PythonFunctionRun {
public:
    PythonFunctionRun();
    ~PythonFunctionRun();
    PythonFunctionRun(const PythonFunctionRun&) = delete;
    PythonFunctionRun& operator=(const PythonFunctionRun&) = delete;

private:
    ModuleGate* gate_;
};

}  // namespace korvan::python
