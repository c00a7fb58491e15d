// Host functions called by name: the registry, the call from a module (inputs consumed, errors raised at
// the call's site), and the built-in "feval", "message", "warning" and element-wise arithmetic.
#include "internal.h"

#include <cmath>
#include <mutex>
#include <new>
#include <unordered_map>

namespace korvan {

namespace {

using detail::recordOf;

// Thrown as a FunctionError, which carries no frames; callFunction turns it into a HostError, and
// callHostFunction raises it at the module's call site.
[[noreturn]] void invalidArguments(const char* function) {
    throw FunctionError{"QUORX:runTime:InvalidArguments", {std::string(function)}};
}

// Accepts 1 x n, including 1 x 0, and 0 x 0; a 3 x 1 or 2 x 0 char array is refused. Null gives
// false, so a field lookup can be passed straight in.
bool isCharRow(HostArray value) {
    if (value == nullptr || classOf(value) != KORVAN_CLASS_CHAR) return false;
    const Dims& dims = recordOf(value)->dims;
    return dims.size() == 2 && (dims[0] == 1 || (dims[0] == 0 && dims[1] == 0));
}

// The class must match exactly: a 1 x 1 single does not pass as a double.
bool isScalarOf(HostArray value, KorvanClass cls) {
    return value != nullptr && classOf(value) == cls && recordOf(value)->dims == Dims{1, 1};
}

// Keeps the thread marked as running a host function, so that raises inside come back as HostError.
struct HostFunctionRun {
    // A depth and not a flag, because runs nest: "feval" called through invoke takes it to 1, its
    // target to 2, and the target's end must leave 1. The destructor also restores it when the
    // host function throws.
    HostFunctionRun() { ++detail::hostFunctionDepth(); }
    ~HostFunctionRun() { --detail::hostFunctionDepth(); }
    HostFunctionRun(const HostFunctionRun&) = delete;
    HostFunctionRun& operator=(const HostFunctionRun&) = delete;
};

// Declared ahead because feval calls invoke, while invoke reaches feval through the registry.
std::vector<Value> invoke(const std::string& name, int32_t outputCount, std::span<const HostArray> inputs);

// The exception being handled, thrown by the host function `name` and of no kind the host knows, as the
// error it is reported with.
FunctionError foreignFailure(const std::string& name) {
    try {
        // Rethrows the current exception to sort it by type, so this may be called only from
        // inside a catch handler; elsewhere the bare throw would terminate the program.
        throw;
    } catch (const std::exception& error) {
        return FunctionError{"QUORX:runTime:HostFunctionFailed", {name, std::string(error.what())}};
    } catch (...) {
        return FunctionError{"QUORX:runTime:HostFunctionFailed", {name, std::string("an unknown exception")}};
    }
}

// A foreign exception is reported with the name of the function called here, not with "feval".
std::vector<Value> feval(int32_t outputCount, std::span<const HostArray> inputs) {
    if (inputs.empty() || !isCharRow(inputs[0])) invalidArguments("feval");
    const std::string name = charText(inputs[0]);
    try {
        // The first input is the name and is not passed on. The nested lookup can take the
        // registry lock again because the outer invoke has already let go of it.
        return invoke(name, outputCount, inputs.subspan(1));
    } catch (const FunctionError&) {
        // This and the next two kinds pass through unchanged, because callHostFunction maps each
        // to its own identifier; the catch-all below would otherwise report them as
        // HostFunctionFailed.
        throw;
    } catch (const HostError&) {
        throw;
    } catch (const std::bad_alloc&) {
        throw;
    } catch (...) {
        throw foreignFailure(name);
    }
}

// A message value: identifier and two arguments, kept until "warning" reports it.
std::vector<Value> message(int32_t, std::span<const HostArray> inputs) {
    if (inputs.size() != 3 || !isCharRow(inputs[0]) || !isCharRow(inputs[1]) ||
        !isScalarOf(inputs[2], KORVAN_CLASS_DOUBLE))
        invalidArguments("message");
    std::vector<Value> out;
    out.push_back(makeStruct({1, 1}, {"identifier", "arg1", "arg2"}));
    // callHostFunction destroys the inputs once the call is over, so the struct is given handles
    // from aliasArray and not the borrowed ones.
    setField(out[0].get(), 0, "identifier", Value(aliasArray(inputs[0])));
    setField(out[0].get(), 0, "arg1", Value(aliasArray(inputs[1])));
    setField(out[0].get(), 0, "arg2", Value(aliasArray(inputs[2])));
    return out;
}

Argument messageArgument(HostArray value) {
    if (isCharRow(value)) return charText(value);
    if (isScalarOf(value, KORVAN_CLASS_INT32)) return *static_cast<const int32_t*>(dataOf(value));
    if (isScalarOf(value, KORVAN_CLASS_DOUBLE)) return *static_cast<const double*>(dataOf(value));
    invalidArguments("warning");
}

std::vector<Value> warning(int32_t, std::span<const HostArray> inputs) {
    if (inputs.size() != 1 || inputs[0] == nullptr || classOf(inputs[0]) != KORVAN_CLASS_STRUCT ||
        numel(inputs[0]) != 1)
        invalidArguments("warning");
    HostArray identifier = fieldOf(inputs[0], 0, "identifier");
    HostArray first = fieldOf(inputs[0], 0, "arg1");
    HostArray second = fieldOf(inputs[0], 0, "arg2");
    // Both arguments must be present; isCharRow covers a null identifier itself.
    if (!isCharRow(identifier) || first == nullptr || second == nullptr) invalidArguments("warning");
    WarningRecord record{charText(identifier), {messageArgument(first), messageArgument(second)}, {}};
    record.message = formatMessage(record.identifier, record.arguments);
    KorvanContext* context = detail::currentContext();
    // Without a current context the thread's current call takes the warning; with neither, the
    // record is dropped, though its arguments have still been checked.
    detail::CallState* call = context != nullptr ? context->call : detail::currentCall();
    if (call != nullptr) call->warnings.push_back(std::move(record));
    return {};
}

// max and min: the other operand where one is NaN, the first where the two compare equal.
template <typename T>
T larger(T a, T b) {
    // Comparisons with NaN are false, so without these tests larger(NaN, 3) would find 3 > NaN
    // false and return NaN instead of 3. Two NaNs give NaN.
    if (std::isnan(a)) return b;
    if (std::isnan(b)) return a;
    return b > a ? b : a;
}

template <typename T>
T smaller(T a, T b) {
    if (std::isnan(a)) return b;
    if (std::isnan(b)) return a;
    return b < a ? b : a;
}

enum class Operation { max, min, plus, minus, times };

template <typename T>
T apply(Operation operation, T a, T b) {
    switch (operation) {
        case Operation::max: return larger(a, b);
        case Operation::min: return smaller(a, b);
        case Operation::plus: return a + b;
        case Operation::minus: return a - b;
        // Stands for times, and gives the function a return on every path.
        default: return a * b;
    }
}

template <typename T>
void combine(Operation operation, HostArray a, HostArray b, HostArray result, std::vector<T> (*elements)(HostArray)) {
    // Both operands are converted to T first, so mixed classes meet in one type. The result must
    // already have the expanded size: {5} minus {1, 2, 3} writes 4, 3, 2.
    const std::vector<T> x = elements(a);
    const std::vector<T> y = elements(b);
    auto* out = static_cast<T*>(getData(result));
    const size_t count = std::max(x.size(), y.size());
    // With a 1 x 1 and an empty operand count is 1, not 0, so the loop would read element 0 of the
    // empty vector.
    if (x.empty() || y.empty()) return;
    for (size_t i = 0; i < count; ++i) out[i] = apply(operation, x[x.size() == 1 ? 0 : i], y[y.size() == 1 ? 0 : i]);
}

// Equal sizes, or a 1 x 1 operand expanded to the other's size (an empty one included).
HostFunction elementWise(const char* name, Operation operation) {
    // The name is captured as a bare pointer, so it must outlive the registered function; the
    // registry passes string literals.
    return [name, operation](int32_t, std::span<const HostArray> inputs) {
        if (inputs.size() != 2 || inputs[0] == nullptr || inputs[1] == nullptr ||
            !detail::isNumericOrLogical(classOf(inputs[0])) || !detail::isNumericOrLogical(classOf(inputs[1])))
            invalidArguments(name);
        const Dims& a = recordOf(inputs[0])->dims;
        const Dims& b = recordOf(inputs[1])->dims;
        const Dims scalar{1, 1};
        // Only a 1 x 1 operand expands: 1 x 3 with 3 x 1 is an error, not a 3 x 3 result.
        if (a != b && a != scalar && b != scalar) throw FunctionError{"QUORX:runTime:IncompatibleSizes", {a, b}};
        // One single operand makes the whole operation single; every other accepted pair is
        // computed and returned as double.
        const bool single = classOf(inputs[0]) == KORVAN_CLASS_SINGLE || classOf(inputs[1]) == KORVAN_CLASS_SINGLE;
        std::vector<Value> out;
        out.push_back(makeNumeric(single ? KORVAN_CLASS_SINGLE : KORVAN_CLASS_DOUBLE, a == scalar ? b : a));
        if (single)
            combine<float>(operation, inputs[0], inputs[1], out[0].get(), toFloats);
        else
            combine<double>(operation, inputs[0], inputs[1], out[0].get(), toDoubles);
        return out;
    };
}

struct Registry {
    std::mutex lock;
    std::unordered_map<std::string, HostFunction> functions;
};

Registry& registry() {
    static Registry* instance = [] {
        auto* created = new Registry;  // never destroyed: host functions may be called during exit
        created->functions = {
            {"feval", feval},
            {"message", message},
            {"warning", warning},
            {"max", elementWise("max", Operation::max)},
            {"min", elementWise("min", Operation::min)},
            {"plus", elementWise("plus", Operation::plus)},
            {"minus", elementWise("minus", Operation::minus)},
            {"times", elementWise("times", Operation::times)},
        };
        return created;
    }();
    return *instance;
}

std::vector<Value> invoke(const std::string& name, int32_t outputCount, std::span<const HostArray> inputs) {
    // Copied under the lock and run after it is released. The function may then register,
    // unregister or call others without deadlock, and removing its entry meanwhile does not
    // destroy the copy being run.
    HostFunction function;
    {
        Registry& functions = registry();
        std::lock_guard guard(functions.lock);
        const auto found = functions.functions.find(name);
        if (found == functions.functions.end()) throw FunctionError{"QUORX:runTime:UndefinedFunction", {name}};
        function = found->second;
    }
    // Named so that it lasts until the function has returned; an unnamed temporary would end the
    // marking at once.
    const HostFunctionRun running;
    return function(outputCount, inputs);
}

ErrorRecord recordOfFailure(const FunctionError& failure) {
    return ErrorRecord{failure.identifier, failure.arguments, formatMessage(failure.identifier, failure.arguments), {}};
}

}  // namespace

void registerHostFunction(const std::string& name, HostFunction fn) {
    // Refused here so that invoke can call whatever it finds without a test.
    if (!fn) throw UsageError("registerHostFunction: empty function for '" + name + "'");
    Registry& functions = registry();
    std::lock_guard guard(functions.lock);
    // An existing entry of that name is replaced, built-ins included; calls already running keep
    // their copy.
    functions.functions[name] = std::move(fn);
}

void unregisterHostFunction(const std::string& name) {
    Registry& functions = registry();
    std::lock_guard guard(functions.lock);
    functions.functions.erase(name);
}

bool hasHostFunction(const std::string& name) {
    Registry& functions = registry();
    std::lock_guard guard(functions.lock);
    return functions.functions.count(name) != 0;
}

// Only FunctionError is converted. A HostError passes as it is, and a foreign exception reaches
// the caller unwrapped unless it came through "feval".
std::vector<Value> callFunction(const std::string& name, int32_t outputCount, std::span<const HostArray> inputs) {
    try {
        return invoke(name, outputCount, inputs);
    } catch (const FunctionError& failure) {
        throw HostError(recordOfFailure(failure), {});
    }
}

}  // namespace korvan

using namespace korvan;

extern "C" HostArray callHostFunction(const StackFrame* frame, int32_t outputCount, HostArray* outputs,
                                      int32_t inputCount, HostArray* inputs, const char* functionName, bool,
                                      const CheckSite* site) {
    const std::string name = functionName != nullptr ? functionName : "";
    const size_t count = inputs != nullptr && inputCount > 0 ? static_cast<size_t>(inputCount) : 0;
    std::vector<Value> results;
    // Failures are stored and not raised in the handlers, because raise does not return and the
    // inputs must be destroyed first.
    FunctionError failure;
    bool failed = true;
    try {
        results = invoke(name, outputCount, std::span<const HostArray>(inputs, count));
        failed = false;
    } catch (const FunctionError& error) {
        failure = error;
    } catch (const HostError& error) {
        // The record's own stack is left behind; raise records frames afresh from this call's site
        // and frame.
        failure = FunctionError{error.record().identifier, error.record().arguments};
    } catch (const std::bad_alloc&) {
        failure = FunctionError{"QUORX:runTime:OutOfMemory", {}};
    } catch (...) {
        failure = foreignFailure(name);
    }
    // Runs on success and failure alike, since the call consumes its inputs.
    for (size_t i = 0; i < count; ++i) destroyArray(&inputs[i]);
    if (failed) detail::raise(frame, detail::originOf(site), failure.identifier, std::move(failure.arguments));
    if (outputCount < 1 || results.empty()) return nullptr;
    // Taken before the loop below releases results[0]; the first output is delivered twice, as the
    // return value and as outputs[0].
    HostArray first = aliasArray(results[0].get());
    // Bounded by both counts: with outputCount 3 and two results, outputs[2] is left untouched.
    if (outputs != nullptr)
        for (size_t i = 0; i < results.size() && i < static_cast<size_t>(outputCount); ++i)
            outputs[i] = detail::trackTemporary(results[i].release());
    return first;
}
