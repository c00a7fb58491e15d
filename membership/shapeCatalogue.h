// The thirteen built-in membership-function shapes: type name, parameter count, whether that count is the
// only one accepted (otherwise it is a minimum and surplus parameters are warned about), the description
// (the surplus warning names it), the length error, each parameter in order, the value tests of the
// validator with their errors, a one-line formula and parameters that show the shape well. The module's
// dispatcher and validators, the front end, `korvan shapes`, the fuzz targets, the benchmarks and the
// tests all read it.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

struct ParameterInfo {
    std::string_view symbol;  // as the formula and the rules name it
    std::string_view meaning;
    bool position;  // a point on the x axis, not a width, slope or exponent
};

// A value test, in the validator's order: the error it raises and the condition the parameters must meet.
struct ValueRule {
    std::string_view errorId;  // empty: no test
    std::string_view condition;
};

struct ShapeInfo {
    std::string_view name;
    int32_t parameterCount;
    bool exactCount;
    std::string_view description;
    std::string_view lengthErrorId;
    std::array<ParameterInfo, 4> parameters;  // the first parameterCount in use
    std::array<ValueRule, 2> valueRules;
    std::string_view formula;      // y at a sample point x, in the module's order of operations
    std::array<float, 4> example;  // over [0, 10]; the first parameterCount in use
};

// In dispatch order: the dispatcher's case k is entry k - 1.
inline constexpr std::array<ShapeInfo, 13> kShapeCatalogue{{
    {"trimf",
     3,
     false,
     "Triangular",
     "sorvel:general:errTrimf_InvalidParamLength",
     {{{"a", "left foot", true}, {"b", "peak", true}, {"c", "right foot", true}}},
     {{{"sorvel:general:errTrimf_InvalidParamA", "a <= b"}, {"sorvel:general:errTrimf_InvalidParamB", "b <= c"}}},
     "(1/(b-a))*(x-a) for a < x < b; (1/(c-b))*(c-x) for b < x < c; 1 at x = b; 0 elsewhere",
     {2, 5, 8}},
    {"trapmf",
     4,
     false,
     "Trapezoidal",
     "sorvel:general:errTrapmf_InvalidParamLength",
     {{{"a", "left foot", true},
       {"b", "left shoulder", true},
       {"c", "right shoulder", true},
       {"d", "right foot", true}}},
     {{{"sorvel:general:errTrapmf_InvalidParamA", "a <= b"}, {"sorvel:general:errTrapmf_InvalidParamC", "c <= d"}}},
     "min(L, R): L = (1/(b-a))*(x-a) on [a, b), 1 from b, 0 below a; R = (1/(d-c))*(d-x) on (c, d], 1 up to c, 0 "
     "above d",
     {1, 3, 6, 9}},
    {"gaussmf",
     2,
     false,
     "Gaussian",
     "sorvel:general:errGaussmf_InvalidParamLength",
     {{{"sigma", "width", false}, {"c", "centre", true}}},
     {{{"sorvel:general:errGaussmf_InvalidParamValue", "sigma > 0"}}},
     "exp(-((x-c)*(x-c)) / (sigma*sigma + sigma*sigma))",
     {1.5f, 5}},
    {"gbellmf",
     3,
     false,
     "Generalized bell curve",
     "sorvel:general:errGbellmf_InvalidParamLength",
     {{{"a", "width", false}, {"b", "shape exponent", false}, {"c", "centre", true}}},
     {{{"sorvel:general:errGbellmf_InvalidParamValue", "a != 0"}}},
     "1 / (t^b + 1) with t = s*s, s = (x-c)*(1/a)",
     {2, 3, 5}},
    {"sigmf",
     2,
     false,
     "Sigmoid",
     "sorvel:general:errSigmf_InvalidParamLength",
     {{{"a", "slope", false}, {"c", "centre", true}}},
     {},
     "1 / (1 + exp((x-c)*(-a)))",
     {2, 5}},
    {"smf",
     2,
     false,
     "S-shaped curve",
     "sorvel:general:errSmf_InvalidParamLength",
     {{{"a", "start of the rise", true}, {"b", "end of the rise", true}}},
     {},
     "0 up to a; (t+t)*t, t = (1/(b-a))*(x-a), up to (b+a)*0.5; 1-(t+t)*t, t = (1/(b-a))*(b-x), up to b; 1 from b",
     {2, 8}},
    {"zmf",
     2,
     false,
     "Z-shaped curve",
     "sorvel:general:errZmf_InvalidParamLength",
     {{{"a", "start of the fall", true}, {"b", "end of the fall", true}}},
     {},
     "1 up to a; 1-(t+t)*t, t = (1/(a-b))*(x-a), up to (b+a)*0.5; (t+t)*t, t = (1/(a-b))*(b-x), up to b; 0 from b",
     {2, 8}},
    {"linsmf",
     2,
     true,
     "Linear S-shaped ramp",
     "sorvel:general:errLinsmf_InvalidParamLength",
     {{{"a", "start of the rise", true}, {"b", "end of the rise", true}}},
     {{{"sorvel:general:errLinsmf_InvalidParamA", "a <= b"}}},
     "0 below a; (1/(b-a))*(x-a) on [a, b); 1 from b",
     {2, 8}},
    {"linzmf",
     2,
     true,
     "Linear Z-shaped ramp",
     "sorvel:general:errLinzmf_InvalidParamLength",
     {{{"a", "start of the fall", true}, {"b", "end of the fall", true}}},
     {{{"sorvel:general:errLinzmf_InvalidParamA", "a <= b"}}},
     "1 below a; (1/(b-a))*(b-x) on [a, b); 0 from b",
     {2, 8}},
    {"gauss2mf",
     4,
     false,
     "Two sided Gaussian",
     "sorvel:general:errGauss2mf_InvalidParamLength",
     {{{"sigma1", "left width", false},
       {"c1", "left centre", true},
       {"sigma2", "right width", false},
       {"c2", "right centre", true}}},
     {{{"sorvel:general:errGauss2mf_InvalidParamValue", "sigma1 > 0 and sigma2 > 0"}}},
     "L*R: L = gaussmf(sigma1, c1) for x <= c1, else 1; R = gaussmf(sigma2, c2) for x >= c2, else 1",
     {1, 3, 1.5f, 7}},
    {"dsigmf",
     4,
     false,
     "Sigmoid difference",
     "sorvel:general:errDsigmf_InvalidParamLength",
     {{{"a1", "first slope", false},
       {"c1", "first centre", true},
       {"a2", "second slope", false},
       {"c2", "second centre", true}}},
     {},
     "|sigmf(a1, c1) - sigmf(a2, c2)|",
     {3, 2, 2, 7}},
    {"psigmf",
     4,
     false,
     "Sigmoid product",
     "sorvel:general:errPsigmf_InvalidParamLength",
     {{{"a1", "first slope", false},
       {"c1", "first centre", true},
       {"a2", "second slope", false},
       {"c2", "second centre", true}}},
     {},
     "sigmf(a1, c1) * sigmf(a2, c2)",
     {3, 2, -2, 7}},
    {"pimf",
     4,
     false,
     "Pi-shaped curve",
     "sorvel:general:errPimf_InvalidParamLength",
     {{{"a", "start of the rise", true},
       {"b", "end of the rise", true},
       {"c", "start of the fall", true},
       {"d", "end of the fall", true}}},
     {},
     "smf(a, b) * zmf(c, d)",
     {1, 4, 6, 9}},
}};

// The entry whose name equals `name` exactly, or null: no name matches a prefix or an extension of
// another ("gaussmf" is not "gauss2mf", "smf" is not "psigmf").
constexpr const ShapeInfo* findShape(std::string_view name) {
    for (const ShapeInfo& shape : kShapeCatalogue)
        if (shape.name == name) return &shape;
    return nullptr;
}

// How many value tests the shape's validator makes.
constexpr size_t valueRuleCount(const ShapeInfo& shape) {
    size_t count = 0;
    while (count < shape.valueRules.size() && !shape.valueRules[count].errorId.empty()) ++count;
    return count;
}
