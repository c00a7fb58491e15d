// A picture of one case's implied output sets: one panel per output variable, each rule's implied set as
// a curve over the output's range, the output's membership functions drawn faintly behind, axes labelled
// with the variable's name and range, and a legend naming the rules.
#pragma once

#include <korvan/frontend/resultFormat.h>

#include <string>
#include <vector>

namespace korvan::frontend {

// The SVG document.
std::string renderPlot(const SystemSpec& system, const SamplePoints& points, const CaseResult& result,
                       const MembershipCurves& curves);

}  // namespace korvan::frontend
