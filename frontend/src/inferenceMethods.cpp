/*
 * Resolves a system's method names to kinds and applies them to floats. resolveMethods settles
 * each name once, so that combine can switch on the kind: it computes the pairwise built-in
 * methods itself and calls the host by name for the others. Host results pass through
 * callHostMethod, which checks class and element count before converting them.
 */
#include <korvan/frontend/inferenceMethods.h>

#include <cmath>

namespace korvan::frontend {
namespace {

struct NamedKind {
    const char* name;
    MethodKind kind;
};

// One table serves all roles, so resolve does not check that a method suits its role.
constexpr NamedKind kBuiltIn[] = {
    {"min", MethodKind::Min},           {"max", MethodKind::Max},       {"prod", MethodKind::Prod},
    {"sum", MethodKind::Sum},           {"probor", MethodKind::Probor}, {"centroid", MethodKind::Centroid},
    {"bisector", MethodKind::Bisector}, {"mom", MethodKind::Mom},       {"som", MethodKind::Som},
    {"lom", MethodKind::Lom},
};

// The file was checked when read: a name is either built in for its key or a host function's.
Method resolve(const std::string& role, const std::string& name) {
    for (const NamedKind& entry : kBuiltIn) {
        if (name == entry.name) return Method{entry.kind, name, role};
    }
    return Method{MethodKind::Host, name, role};
}

// Dimensions of 1 and 3 give "1 x 3"; no dimensions give an empty text.
std::string dimsText(const Dims& dims) {
    std::string text;
    for (size_t i = 0; i < dims.size(); ++i) text += (i == 0 ? "" : " x ") + std::to_string(dims[i]);
    return text;
}

// Does not return, which callHostMethod relies on before it reads the first result.
[[noreturn]] void wrongResult(const Method& method, const std::string& got, size_t count) {
    const std::string message = method.role + " \"" + method.name + "\" returned " + got +
                                ", expected a single or double with " + std::to_string(count) +
                                (count == 1 ? " element" : " elements");
    throw HostError(ErrorRecord{"korvan:inference:HostResult", {method.role, method.name}, message, {}}, {});
}

}  // namespace

InferenceMethods resolveMethods(const SystemSpec& system) {
    return InferenceMethods{resolve("andMethod", system.andMethod), resolve("orMethod", system.orMethod),
                            resolve("aggregation", system.aggregation),
                            resolve("defuzzification", system.defuzzification)};
}

// NaN wins from either side. Without the second test, fuzzyMin(1, NaN) would give 1, because a
// comparison with NaN is false.
float fuzzyMin(float a, float b) {
    if (std::isnan(a)) return a;
    if (std::isnan(b)) return b;
    return b < a ? b : a;
}

// Keeps NaN the same way as fuzzyMin; when both values are equal, `a` is returned.
float fuzzyMax(float a, float b) {
    if (std::isnan(a)) return a;
    if (std::isnan(b)) return b;
    return b > a ? b : a;
}

// a + b - ab: 0.5 and 0.5 give 1 - 0.25 = 0.75.
float probabilisticOr(float a, float b) {
    const float total = a + b;
    const float product = a * b;
    return total - product;
}

float combine(const Method& method, float a, float b) {
    switch (method.kind) {
        case MethodKind::Min: return fuzzyMin(a, b);
        case MethodKind::Max: return fuzzyMax(a, b);
        case MethodKind::Prod: return a * b;
        case MethodKind::Sum: return a + b;
        case MethodKind::Probor: return probabilisticOr(a, b);
        default: break;
    }
    // `first` and `second` must stay alive during the call, because `inputs` holds only the
    // handles they give out.
    const Value first = makeSingle({1, 1}, std::span<const float>(&a, 1));
    const Value second = makeSingle({1, 1}, std::span<const float>(&b, 1));
    const HostArray inputs[2] = {first.get(), second.get()};
    // Indexing is valid because callHostMethod throws unless exactly one element came back.
    return callHostMethod(method, inputs, 1)[0];
}

std::vector<float> callHostMethod(const Method& method, std::span<const HostArray> inputs, size_t count) {
    const std::vector<Value> results = callFunction(method.name, 1, inputs);
    if (results.empty()) wrongResult(method, "nothing", count);
    // The handle belongs to `results`, which therefore has to live until toFloats is done.
    const HostArray result = results[0].get();
    const KorvanClass cls = classOf(result);
    const std::string shape = std::string("a ") + className(cls) + " " + dimsText(dimsOf(result));
    // Only the number of elements counts, not the shape: for a count of 3, both 1 x 3 and 3 x 1
    // pass.
    if ((cls != KORVAN_CLASS_SINGLE && cls != KORVAN_CLASS_DOUBLE) || static_cast<size_t>(numel(result)) != count)
        wrongResult(method, shape, count);
    std::vector<float> values = toFloats(result);
    return values;
}

}  // namespace korvan::frontend
