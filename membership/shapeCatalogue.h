// The thirteen built-in membership-function shapes: type name, parameter count, whether that count is the
// only one accepted (otherwise it is a minimum and surplus parameters are warned about), the description
// the surplus warning names, the length error, and the meaning of each parameter in order. The module's
// dispatcher and validators, the front end, the fuzz targets, the benchmarks and the tests all read it.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

struct ShapeInfo {
    std::string_view name;
    int32_t parameterCount;
    bool exactCount;
    std::string_view description;  // empty: the shape issues no surplus warning
    std::string_view lengthErrorId;
    std::array<std::string_view, 4> parameters;  // meanings, the first parameterCount in use
};

// In dispatch order: the dispatcher's case k is entry k - 1.
inline constexpr std::array<ShapeInfo, 13> kShapeCatalogue{{
    {"trimf",
     3,
     false,
     "Triangular",
     "sorvel:general:errTrimf_InvalidParamLength",
     {"left foot a", "peak b", "right foot c"}},
    {"trapmf",
     4,
     false,
     "Trapezoidal",
     "sorvel:general:errTrapmf_InvalidParamLength",
     {"left foot a", "left shoulder b", "right shoulder c", "right foot d"}},
    {"gaussmf", 2, false, "Gaussian", "sorvel:general:errGaussmf_InvalidParamLength", {"width sigma", "centre c"}},
    {"gbellmf",
     3,
     false,
     "Generalized bell curve",
     "sorvel:general:errGbellmf_InvalidParamLength",
     {"width a", "shape exponent b", "centre c"}},
    {"sigmf", 2, false, "Sigmoid", "sorvel:general:errSigmf_InvalidParamLength", {"slope a", "centre c"}},
    {"smf",
     2,
     false,
     "S-shaped curve",
     "sorvel:general:errSmf_InvalidParamLength",
     {"start of the rise a", "end of the rise b"}},
    {"zmf",
     2,
     false,
     "Z-shaped curve",
     "sorvel:general:errZmf_InvalidParamLength",
     {"start of the fall a", "end of the fall b"}},
    {"linsmf",
     2,
     true,
     "",
     "sorvel:general:errLinsmf_InvalidParamLength",
     {"start of the rise a", "end of the rise b"}},
    {"linzmf",
     2,
     true,
     "",
     "sorvel:general:errLinzmf_InvalidParamLength",
     {"start of the fall a", "end of the fall b"}},
    {"gauss2mf",
     4,
     false,
     "Two sided Gaussian",
     "sorvel:general:errGauss2mf_InvalidParamLength",
     {"left width sigma1", "left centre c1", "right width sigma2", "right centre c2"}},
    {"dsigmf",
     4,
     false,
     "Sigmoid difference",
     "sorvel:general:errDsigmf_InvalidParamLength",
     {"first slope a1", "first centre c1", "second slope a2", "second centre c2"}},
    {"psigmf",
     4,
     false,
     "Sigmoid product",
     "sorvel:general:errPsigmf_InvalidParamLength",
     {"first slope a1", "first centre c1", "second slope a2", "second centre c2"}},
    {"pimf",
     4,
     false,
     "Pi-shaped curve",
     "sorvel:general:errPimf_InvalidParamLength",
     {"start of the rise a", "end of the rise b", "start of the fall c", "end of the fall d"}},
}};

// The entry whose name equals `name` exactly, or null: no name matches a prefix or an extension of
// another ("gaussmf" is not "gauss2mf", "smf" is not "psigmf").
constexpr const ShapeInfo* findShape(std::string_view name) {
    for (const ShapeInfo& shape : kShapeCatalogue)
        if (shape.name == name) return &shape;
    return nullptr;
}
