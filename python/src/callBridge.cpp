/*
 * Carries calls from Python into a loaded module and turns the outcome back into Python terms.
 * callFromPython hands its work to runWithoutGil, which holds a HostError until the GIL is back
 * and then lets raiseError build the Python exception. Two thread-local notes link a call to the
 * host functions run during it: keepFailureCause and noteReturn fill them while the call is under
 * way, and runWithoutGil and messageOf read them afterwards on the same thread. The converters at
 * the end translate the arguments of errors and warnings in both directions.
 */
#include "callBridge.h"

#include "conversion.h"
#include "moduleGate.h"

#include <korvan/frontend/crispEvaluation.h>

#include <functional>
#include <limits>
#include <optional>

namespace korvan::python {
namespace {

// A new reference to the exception a host function failed with in this thread's call, or null.
thread_local PyObject* failureCause = nullptr;

// Empties the slot and passes its reference to the caller, so a later call on this thread does not
// see this exception. The reference is stolen, not borrowed, because keepFailureCause already
// counted it. An empty slot gives an object that tests false.
py::object takeFailureCause() {
    PyObject* cause = failureCause;
    failureCause = nullptr;
    return py::reinterpret_steal<py::object>(cause);
}

// What the last Python function to return in this thread's call returned ("'ramp' returned a single 1 x 2"),
// or empty.
thread_local std::string lastReturn;

// A size error of the call names the Python function whose result it most likely is.
std::string messageOf(const ErrorRecord& record) {
    const bool sizeError = record.identifier == "QUORX:runTime:SubAssignSizeMismatch" ||
                           record.identifier == "QUORX:runTime:SizeMismatch" ||
                           record.identifier == "QUORX:runTime:IncompatibleSizes";
    // With the note "'ramp' returned a single 1 x 2" the message ends in "(the host function
    // 'ramp' returned a single 1 x 2 just before)".
    if (!sizeError || lastReturn.empty()) return record.message;
    return record.message + " (the host function " + lastReturn + " just before)";
}

py::object package() { return py::module_::import("korvan"); }

py::list stackToPython(const std::vector<FrameEntry>& stack) {
    py::list frames;
    for (const FrameEntry& entry : stack) frames.append(py::make_tuple(entry.function, entry.file, entry.line));
    return frames;
}

// `caseIndex`: the case of the call's values that raised, counting from 0, for a raise while evaluating one.
[[noreturn]] void raiseError(const HostError& raised, py::object cause, std::optional<int32_t> caseIndex) {
    // Issued before any exception is set, because warn runs Python code, which must not run with
    // an exception pending.
    issueWarnings(raised.warnings());
    // KeyboardInterrupt and SystemExit derive from BaseException but not from Exception, so they
    // leave here unwrapped and handlers for Exception do not catch them.
    if (cause && !py::isinstance(cause, py::handle(PyExc_Exception))) {
        PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(cause.ptr())), cause.ptr());
        throw py::error_already_set();
    }
    const ErrorRecord& record = raised.record();
    const char* type = record.identifier == "QUORX:runTime:OutOfMemory" ? "OutOfMemoryError" : "Error";
    // The arguments are positional, so their order must match the constructors of both Python
    // classes.
    const py::object error =
        package().attr(type)(record.identifier, argumentsToPython(record.arguments), messageOf(record),
                             stackToPython(record.stack), caseIndex ? py::object(py::int_(*caseIndex)) : py::none());
    // PyException_SetCause steals the reference, so it is released here; otherwise it would be
    // dropped twice.
    if (cause) PyException_SetCause(error.ptr(), cause.release().ptr());
    PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(error.ptr())), error.ptr());
    throw py::error_already_set();
}

// The Values keep ownership, so they must outlive the use of the handles.
std::vector<HostArray> handlesOf(const std::vector<Value>& values) {
    std::vector<HostArray> handles;
    for (const Value& value : values) handles.push_back(value.get());
    return handles;
}

}  // namespace

py::object warningOf(const WarningRecord& record) {
    return package().attr("Warning")(record.message, record.identifier, argumentsToPython(record.arguments));
}

py::list warningList(const std::vector<WarningRecord>& warnings) {
    py::list records;
    for (const WarningRecord& record : warnings) records.append(warningOf(record));
    return records;
}

void issueWarnings(const std::vector<WarningRecord>& warnings) {
    if (warnings.empty()) return;
    const py::object warn = py::module_::import("warnings").attr("warn");
    // The object passed is a warning instance, so its class serves as the category. This C++ code
    // has no Python frame of its own, so level 1 points at the Python line that called the
    // extension. A filter that turns warnings into errors makes warn throw, and the remaining
    // records are not issued.
    for (const WarningRecord& record : warnings) warn(warningOf(record), py::arg("stacklevel") = 1);
}

// Describes just the first result: extents 1 and 2 of a single become "1 x 2", then " a single 1 x
// 2". Without results the note ends in "returned nothing".
void noteReturn(const std::string& name, const std::vector<Value>& results) {
    std::string shape;
    if (!results.empty()) {
        for (const int32_t extent : dimsOf(results[0].get()))
            shape += (shape.empty() ? "" : " x ") + std::to_string(extent);
        shape = std::string(" a ") + className(classOf(results[0].get())) + " " + shape;
    }
    lastReturn = "'" + name + "' returned" + (results.empty() ? " nothing" : shape);
}

// Changes reference counts, so the caller must hold the GIL. A second failure within one call
// replaces the first.
void keepFailureCause(py::handle exception) {
    Py_XDECREF(failureCause);
    failureCause = exception.inc_ref().ptr();
}

void runWithoutGil(LoadedModule& module, const std::function<void()>& work) {
    std::optional<HostError> failure;
    std::optional<int32_t> caseIndex;
    // A note left by an earlier call on this thread would otherwise be blamed for a size error of
    // this one.
    lastReturn.clear();
    {
        // Locals are destroyed in reverse order, so the GIL is taken back before the turn ends.
        // The Python objects below are touched only after this block.
        const ModuleTurn turn(module);
        const py::gil_scoped_release released;
        try {
            work();
        } catch (const frontend::CrispCaseError& raised) {
            // This handler must come before the one for HostError, which would take the exception
            // too and lose the case. caseNumber() counts from 1, so case 3 is reported as index 2.
            failure = raised;
            caseIndex = raised.caseNumber() - 1;
        } catch (const HostError& raised) {
            failure = raised;
        }
    }
    // Taken after a success as well, so that a host function failure the module recovered from
    // does not become the cause of a later call's error.
    py::object cause = takeFailureCause();
    if (failure) raiseError(*failure, std::move(cause), caseIndex);
}

std::vector<Value> callFromPython(const std::shared_ptr<LoadedModule>& module, int32_t outputCount,
                                  const std::vector<Value>& inputs) {
    const std::vector<HostArray> handles = handlesOf(inputs);
    std::optional<CallResult> result;
    // A failure leaves through an exception, so the lines below run only once result is set. The
    // inputs behind the handles belong to the caller and stay alive throughout.
    runWithoutGil(*module, [&] { result = callModule(*module, outputCount, handles); });
    issueWarnings(result->warnings);
    return std::move(result->outputs);
}

py::list argumentsToPython(const std::vector<Argument>& arguments) {
    py::list values;
    for (const Argument& argument : arguments) {
        // The kind of number survives the trip: an int32 2 becomes 2 and a double 2 becomes 2.0,
        // which argumentsFromPython tells apart again.
        if (const auto* integer = std::get_if<int32_t>(&argument)) {
            values.append(py::int_(*integer));
        } else if (const auto* real = std::get_if<double>(&argument)) {
            values.append(py::float_(*real));
        } else if (const auto* extents = std::get_if<Dims>(&argument)) {
            py::list size;
            for (const int32_t extent : *extents) size.append(py::int_(extent));
            values.append(size);
        } else {
            values.append(py::str(std::get<std::string>(argument)));
        }
    }
    return values;
}

namespace {

// Python's bool is a subclass of int, so True would otherwise pass as 1.
bool isInt(py::handle item) { return py::isinstance<py::int_>(item) && !py::isinstance<py::bool_>(item); }

int32_t int32Of(py::handle item, size_t position) {
    int overflow = 0;
    // On overflow the function returns -1, which lies within int32, so the flag has to be tested
    // as well as the range.
    const long long integer = PyLong_AsLongLongAndOverflow(item.ptr(), &overflow);
    if (overflow != 0 || integer < std::numeric_limits<int32_t>::min() || integer > std::numeric_limits<int32_t>::max())
        throw py::value_error("argument " + std::to_string(position + 1) + " of an error must fit an int32 (" +
                              std::to_string(std::numeric_limits<int32_t>::min()) + " to " +
                              std::to_string(std::numeric_limits<int32_t>::max()) + ")");
    return static_cast<int32_t>(integer);
}

// A list or tuple of ints, each fitting int32; none for anything else.
std::optional<Dims> extentsOf(py::handle item, size_t position) {
    if (!py::isinstance<py::list>(item) && !py::isinstance<py::tuple>(item)) return std::nullopt;
    Dims extents;
    for (const py::handle extent : item) {
        // [2, "a"] gives none and ends in the caller's type error, while [2, 3000000000] is taken
        // for a size and raises a value error from int32Of.
        if (!isInt(extent)) return std::nullopt;
        extents.push_back(int32Of(extent, position));
    }
    return extents;
}

}  // namespace

// int fits int32 or is refused, float is a double, str is text, a list or tuple of ints is a size.
std::vector<Argument> argumentsFromPython(py::handle arguments) {
    std::vector<Argument> values;
    for (const py::handle item : arguments) {
        // One value is stored per item, so the count so far is this item's index; messages add 1
        // to count from 1.
        const size_t position = values.size();
        if (py::isinstance<py::str>(item)) {
            values.emplace_back(item.cast<std::string>());
        } else if (isInt(item)) {
            values.emplace_back(int32Of(item, position));
        } else if (py::isinstance<py::float_>(item)) {
            values.emplace_back(item.cast<double>());
        } else if (std::optional<Dims> extents = extentsOf(item, position)) {
            values.emplace_back(std::move(*extents));
        } else {
            throw py::type_error("argument " + std::to_string(position + 1) +
                                 " of an error is an int, a float, a str or a list of ints (a size), not " +
                                 typeName(item));
        }
    }
    return values;
}

}  // namespace korvan::python
