#include "moduleGate.h"

#include "moduleFiles.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <unordered_map>

namespace korvan::python {

// Never locked by a thread that waits for the GIL while holding it.
struct ModuleGate {
    std::mutex lock;
    std::condition_variable changed;
    bool busy = false;
    unsigned long owner = 0;  // the Python thread whose turn it is
    int pythonFunctions = 0;  // Python functions the owner is running
    uint64_t version = 0;     // counts every change of the above
};

namespace {

// How often a waiter looks again at what the owner's Python function waits for.
constexpr std::chrono::milliseconds kLookAgain{50};

// The gate of the turn this thread holds, while it holds one.
thread_local ModuleGate* heldGate = nullptr;

ModuleGate& gateOf(const LoadedModule& module) {
    static auto* gates = new std::unordered_map<const LoadedModule*, ModuleGate>;  // read with the GIL held
    return (*gates)[&module];
}

void announce(ModuleGate& gate) {
    ++gate.version;
    gate.changed.notify_all();
}

[[noreturn]] void raiseReentrant(const LoadedModule& module) {
    const py::object error =
        py::module_::import("korvan").attr("Error")("korvan:host:ReentrantCall", py::make_tuple(pathOf(module)));
    PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(error.ptr())), error.ptr());
    throw py::error_already_set();
}

// Waits without the GIL until the gate changes from `seen`; with `lookAgain`, no longer than kLookAgain.
void waitForChange(ModuleGate& gate, uint64_t seen, bool lookAgain) {
    const py::gil_scoped_release released;
    std::unique_lock held(gate.lock);
    const auto changed = [&] { return gate.version != seen; };
    if (lookAgain)
        gate.changed.wait_for(held, kLookAgain, changed);
    else
        gate.changed.wait(held, changed);
}

bool ownerWaitsForThisThread(unsigned long owner) {
    return py::module_::import("korvan").attr("_waits_for")(owner).cast<bool>();
}

}  // namespace

ModuleTurn::ModuleTurn(const LoadedModule& module) : gate_(gateOf(module)) {
    if (heldGate != nullptr) raiseReentrant(module);
    const unsigned long me = PyThread_get_thread_ident();
    for (;;) {
        uint64_t seen = 0;
        unsigned long owner = 0;
        bool inPython = false;
        {
            const std::lock_guard held(gate_.lock);
            if (!gate_.busy) {
                gate_.busy = true;
                gate_.owner = me;
                announce(gate_);
                heldGate = &gate_;
                return;
            }
            seen = gate_.version;
            owner = gate_.owner;
            inPython = gate_.pythonFunctions > 0;
        }
        if (inPython && ownerWaitsForThisThread(owner)) raiseReentrant(module);
        waitForChange(gate_, seen, inPython);
    }
}

ModuleTurn::~ModuleTurn() {
    heldGate = nullptr;
    const std::lock_guard held(gate_.lock);
    gate_.busy = false;
    announce(gate_);
}

PythonFunctionRun::PythonFunctionRun() : gate_(heldGate) {
    if (gate_ == nullptr) return;
    const std::lock_guard held(gate_->lock);
    ++gate_->pythonFunctions;
    announce(*gate_);
}

PythonFunctionRun::~PythonFunctionRun() {
    if (gate_ == nullptr) return;
    const std::lock_guard held(gate_->lock);
    --gate_->pythonFunctions;
    announce(*gate_);
}

}  // namespace korvan::python
