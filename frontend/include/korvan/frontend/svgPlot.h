// A picture of one case's implied output sets: one panel per output variable, each active rule's implied
// set as a curve over the output's range, the output's membership functions drawn faintly behind, axes
// labelled with the variable's name and range, and a legend naming the rules that fired. A case of crisp
// inputs adds its input values to the title, each output's aggregated set shaded and its crisp value as
// a vertical line labelled with the number.
//
// Only rules with a nonzero firing strength are drawn and named (the legend says how many are not); each
// drawn rule of a panel has its own colour and dash pattern. The legend wraps into columns, and the
// canvas grows to hold them, so it stays inside the picture however many rules fire.
//
// Also a picture of one curve, such as a membership function's shape.
#pragma once

#include <korvan/frontend/crispEvaluation.h>
#include <korvan/frontend/resultFormat.h>

#include <optional>
#include <string>
#include <vector>

namespace korvan::frontend {

// What a case of crisp inputs adds to the picture.
struct CrispPlotParts {
    std::vector<float> inputs;                   // one per input
    std::vector<std::vector<float>> aggregated;  // per output, at its sample points
    std::vector<float> outputs;                  // one crisp value per output
};

// A crisp case's parts: its own aggregated sets, or for a case the chain did not aggregate (a NaN input)
// the sets aggregating its implied sets gives. A raise of a host-named aggregation comes back as HostError.
CrispPlotParts crispPlotParts(const SystemSpec& system, const CrispCase& crisp);

// The SVG document.
std::string renderPlot(const SystemSpec& system, const SamplePoints& points, const CaseResult& result,
                       const MembershipCurves& curves, const std::optional<CrispPlotParts>& crisp = std::nullopt);

// The stroke of the k-th drawn rule of a panel (counting from 0): a colour and, from the eleventh rule on,
// a dash pattern, so that no two rules look alike.
std::string ruleStroke(size_t k);

// A place on the x axis that a picture marks with a dashed line and a label above the plot.
struct PictureMark {
    std::string label;
    float x = 0.0f;
};

// A picture of one curve: values[s] at points[s] over the axis's range, axes labelled with its name and
// range, the marks within the range behind the curve.
std::string renderShapePicture(const std::string& title, const VariableSpec& axis, const std::vector<float>& points,
                               const std::vector<float>& values, const std::vector<PictureMark>& marks);

}  // namespace korvan::frontend
