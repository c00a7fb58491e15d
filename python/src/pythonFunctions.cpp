/*
 * Turns a Python callable into a host function and remembers which names came from Python, since
 * only those may be registered again or removed. A call from the host takes the GIL, marks the
 * thread for the module gate, converts the inputs, runs the callable and converts what it returns.
 * A Python exception leaves as a FunctionError, so that no Python error state crosses the host.
 */
#include "pythonFunctions.h"

#include "callBridge.h"
#include "conversion.h"
#include "moduleGate.h"

#include <korvan/host.hpp>

#include <memory>
#include <new>
#include <set>
#include <span>
#include <vector>

namespace korvan::python {
namespace {

// Names registered from Python; the others belong to the host. Read and written with the GIL held.
std::set<std::string>& pythonNames() {
    static auto* names = new std::set<std::string>;  // never destroyed: the registry outlives the interpreter
    return *names;
}

// An empty tuple gives no results, just as None does, while a list is not unpacked but converted
// as one value. The third item of a tuple from 'f' is converted under the place "the result of
// 'f'[2]".
std::vector<Value> resultsOf(const py::object& returned, const std::string& name) {
    std::vector<Value> results;
    if (returned.is_none()) return results;
    const std::string place = "the result of '" + name + "'";
    if (!py::isinstance<py::tuple>(returned)) {
        results.push_back(toHost(returned, place));
        return results;
    }
    size_t index = 0;
    for (const py::handle item : returned) results.push_back(toHost(item, place + "[" + std::to_string(index++) + "]"));
    return results;
}

FunctionError failureOf(const std::string& name, const py::error_already_set& raised) {
    // A korvan.Error that is also a MemoryError skips this branch, so that it keeps its own
    // identifier below.
    if (raised.matches(PyExc_MemoryError) && !raised.matches(py::module_::import("korvan").attr("Error")))
        return FunctionError{"QUORX:runTime:OutOfMemory", {}};
    const py::object error = py::module_::import("korvan").attr("Error");
    if (py::isinstance(raised.value(), error)) {
        // Python code can delete or retype these attributes, so reading them may throw as well;
        // that second fault then becomes the text.
        try {
            return FunctionError{raised.value().attr("identifier").cast<std::string>(),
                                 argumentsFromPython(raised.value().attr("arguments"))};
        } catch (const std::exception& unusable) {
            return FunctionError{"QUORX:runTime:HostFunctionFailed", {name, std::string(unusable.what())}};
        }
    }
    return FunctionError{"QUORX:runTime:HostFunctionFailed",
                         {name, typeName(raised.value()) + ": " + messageText(py::str(raised.value()))}};
}

// The callable is released with the GIL held, wherever its last copy goes.
std::shared_ptr<py::function> holdWithGil(py::function function) {
    return {new py::function(std::move(function)), [](py::function* held) {
                const py::gil_scoped_acquire gil;
                delete held;
            }};
}

HostFunction hostFunctionOf(const std::string& name, py::function function) {
    // Copies of the returned HostFunction share this pointer, so copying one touches no Python
    // reference count.
    const std::shared_ptr<py::function> held = holdWithGil(std::move(function));
    return [name, held](int32_t, std::span<const HostArray> inputs) {
        // Declared before `running` and so destroyed after it: the gate's count goes up and down
        // with the GIL held.
        const py::gil_scoped_acquire gil;
        const PythonFunctionRun running;
        try {
            py::tuple arguments(inputs.size());
            for (size_t i = 0; i < inputs.size(); ++i) arguments[i] = toPython(inputs[i]);
            std::vector<Value> results = resultsOf((*held)(*arguments), name);
            noteReturn(name, results);
            return results;
        } catch (py::error_already_set& raised) {
            keepFailureCause(raised.value());
            throw failureOf(name, raised);
        } catch (const std::bad_alloc&) {
            // Must stand before the std::exception handler, which would otherwise turn it into
            // HostFunctionFailed.
            throw;
        } catch (const std::exception& fault) {
            throw FunctionError{"QUORX:runTime:HostFunctionFailed", {name, std::string(fault.what())}};
        }
    };
}

}  // namespace

void registerPythonFunction(const std::string& name, py::function function) {
    if (hasHostFunction(name) && pythonNames().count(name) == 0)
        throw py::value_error("'" + name + "' is one of the host's own functions; choose another name");
    // The name is recorded only after this succeeds, so a registration that throws leaves no new
    // entry.
    registerHostFunction(name, hostFunctionOf(name, std::move(function)));
    pythonNames().insert(name);
}

void unregisterPythonFunction(const std::string& name) {
    if (pythonNames().erase(name) == 0) throw py::key_error("no function '" + name + "' was registered from Python");
    unregisterHostFunction(name);
}

}  // namespace korvan::python
