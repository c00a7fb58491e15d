// A picture of one case's implied output sets: one panel per output variable, each rule's implied set as
// a curve over the output's range, the output's membership functions drawn faintly behind, axes labelled
// with the variable's name and range, and a legend naming the rules; and a picture of one curve, such as a
// membership function's shape.
#pragma once

#include <korvan/frontend/resultFormat.h>

#include <string>
#include <vector>

namespace korvan::frontend {

// The SVG document.
std::string renderPlot(const SystemSpec& system, const SamplePoints& points, const CaseResult& result,
                       const MembershipCurves& curves);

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
