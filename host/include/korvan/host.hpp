// The host's C++ interface for front ends and tests: build and read values, register host functions,
// load and call module files, read the recorded error and warnings of a call, watch the heap.
#pragma once

#include <korvan/host_api.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

// Everything declared here is part of the library's exported interface.
#pragma GCC visibility push(default)

namespace korvan {

// ---- Values ----

// One owned reference to a host value; released when the Value goes.
class Value {
public:
    Value() = default;
    explicit Value(HostArray adopted) : handle_(adopted) {}
    Value(const Value& other);
    Value& operator=(const Value& other);
    Value(Value&& other) noexcept : handle_(other.release()) {}
    Value& operator=(Value&& other) noexcept;
    ~Value();

    HostArray get() const { return handle_; }
    HostArray release() {
        HostArray h = handle_;
        handle_ = nullptr;
        return h;
    }
    explicit operator bool() const { return handle_ != nullptr; }

private:
    HostArray handle_ = nullptr;
};

using Dims = std::vector<int32_t>;

// Extents of 1 beyond the second are dropped; one extent N means N x 1.
Dims normalizeDims(Dims dims);

Value makeNumeric(KorvanClass cls, Dims dims);  // zero-filled; double, single, int32, uint8, logical
Value makeSingle(Dims dims, std::span<const float> data);
Value makeDouble(Dims dims, std::span<const double> data);
Value makeInt32(Dims dims, std::span<const int32_t> data);
Value makeUint8(Dims dims, std::span<const uint8_t> data);
Value makeLogical(Dims dims, std::span<const uint8_t> data);
Value makeDoubleScalar(double v);
Value makeInt32Scalar(int32_t v);
Value makeChar(const std::string& text);  // 1 x N char row
Value makeChar(Dims dims, const std::string& codes);
Value makeStruct(Dims dims, std::vector<std::string> fieldNames);  // every field empty 0 x 0 double
// Sets field `name` of element `index` (0-based, column-major), adding the field if it is new.
void setField(HostArray value, int32_t index, const std::string& name, Value field);

KorvanClass classOf(HostArray value);
const char* className(KorvanClass cls);  // "double", "single", ..., "struct"
Dims dimsOf(HostArray value);
int64_t numel(HostArray value);
int32_t elementBytes(KorvanClass cls);
const void* dataOf(HostArray value);  // elements, column-major; null when empty
std::vector<std::string> fieldNames(HostArray value);
HostArray fieldOf(HostArray value, int32_t index, const std::string& name);  // borrowed; null if absent
std::string charText(HostArray value);                                       // the codes of a char value, column-major

// Reads a value's elements converted to float or double (numeric and logical classes only).
std::vector<float> toFloats(HostArray value);
std::vector<double> toDoubles(HostArray value);

// ---- Errors and warnings ----

// A typed argument of an error or warning: int32, double, text, or a size vector (the extents as the raise
// gave them), whose text is "1x3".
using Argument = std::variant<int32_t, double, std::string, Dims>;

struct FrameEntry {
    std::string function;
    std::string file;
    int32_t line = 0;
};

struct ErrorRecord {
    std::string identifier;
    std::vector<Argument> arguments;
    std::string message;            // the catalogue text with the arguments filled in
    std::vector<FrameEntry> stack;  // innermost first
};

struct WarningRecord {
    std::string identifier;
    std::vector<Argument> arguments;
    std::string message;
};

// The catalogue text for an identifier with holes {1}, {2}, ... filled in.
std::string formatMessage(const std::string& identifier, const std::vector<Argument>& arguments);
std::string argumentText(const Argument& argument);

// An error raised during a call, as the front end sees it.
class HostError : public std::runtime_error {
public:
    HostError(ErrorRecord record, std::vector<WarningRecord> warnings);
    const ErrorRecord& record() const { return record_; }
    const std::vector<WarningRecord>& warnings() const { return warnings_; }

private:
    ErrorRecord record_;
    std::vector<WarningRecord> warnings_;
};

// Misuse of the front-end API itself (a null handle, a wrong class asked of a value).
class UsageError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// ---- Host functions ----

// Thrown by a host function to raise an identified error in the calling module.
struct FunctionError {
    std::string identifier;
    std::vector<Argument> arguments;
};

// Inputs are borrowed for the call; the function returns up to outputCount owned values.
using HostFunction = std::function<std::vector<Value>(int32_t outputCount, std::span<const HostArray> inputs)>;

// Built in: "feval", "message", "warning", "max", "min", "plus", "minus", "times".
void registerHostFunction(const std::string& name, HostFunction fn);
void unregisterHostFunction(const std::string& name);
bool hasHostFunction(const std::string& name);

// Calls a registered host function by name outside a module call (for tests and front ends);
// a FunctionError or a raised host error comes back as HostError.
std::vector<Value> callFunction(const std::string& name, int32_t outputCount, std::span<const HostArray> inputs);

// ---- Heap ----

// Each thread counts its own allocations and frees; the figures are their sums, exact while no other
// thread is allocating. peakBytes is the sum of each thread's highest live bytes since resetPeak: exact
// while one thread allocates, an upper bound when several do at once.
struct HeapStats {
    int64_t liveBlocks = 0;
    int64_t liveBytes = 0;
    int64_t peakBytes = 0;
    int64_t allocations = 0;  // attempts since the counter was last reset
};

HeapStats heapStats();
void resetPeak();  // peak := live
// Fails allocation number n (1-based, counted from now); with `continuous` every one from the n-th on.
void armAllocationFailure(int64_t n, bool continuous);
void disarmAllocationFailure();
int64_t allocationCount();  // allocations attempted since the last arm or disarm

// ---- Calls ----

struct CallResult {
    std::vector<Value> outputs;
    std::vector<WarningRecord> warnings;
};

// Runs body on this thread inside a fresh call context with a root frame, as a module entry would
// (context, runtime stack); a raise unwinds the body. A raised error comes back as HostError;
// warnings issued during the call are returned.
std::vector<WarningRecord> runInContext(const std::function<void(const StackFrame* root)>& body);

// A module file loaded into the process.
class LoadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct LoadedModule;

// Opens the file, checks its interface version and entry point; throws LoadError with a specific message.
std::shared_ptr<LoadedModule> loadModule(const std::string& path);
// Calls the module's entry with the borrowed inputs; calls into one module are serialised.
CallResult callModule(LoadedModule& module, int32_t outputCount, std::span<const HostArray> inputs);
// Runs the module's unload callback and closes the file (also done when the last reference goes).
void unloadModule(std::shared_ptr<LoadedModule>& module);

}  // namespace korvan

#pragma GCC visibility pop
