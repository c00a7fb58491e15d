/*
 * Evaluates a two-input system at every point of a steps-by-steps grid as one batch of crisp
 * cases, then regroups the results, which come case by case, into one flat list per output.
 */
#include "cli/explorerSurface.h"

#include <korvan/frontend/crispEvaluation.h>

namespace korvan::cli {
namespace {

// The points of an input's range as samplePoints spreads an output's.
std::vector<float> gridPoints(const frontend::VariableSpec& input, size_t steps) {
    // A throwaway system whose single output carries the input's range, so that samplePoints does
    // the spreading.
    frontend::SystemSpec range;
    range.numSamples = static_cast<int32_t>(steps);
    range.outputs.push_back(frontend::VariableSpec{input.name, input.low, input.high, {}, {}});
    return frontend::samplePoints(range)[0];
}

}  // namespace

SurfaceGrid surfaceGrid(LoadedModule& module, const frontend::SystemSpec& system, size_t steps) {
    SurfaceGrid grid;
    if (system.inputs.size() != 2) return grid;
    grid.x = gridPoints(system.inputs[0], steps);
    grid.y = gridPoints(system.inputs[1], steps);
    std::vector<std::vector<float>> values;
    // y is the outer loop: with 3 steps, (x[1], y[2]) is case 2 * 3 + 1 = 7.
    for (const float y : grid.y)
        for (const float x : grid.x) values.push_back({x, y});
    std::vector<frontend::CrispCase> cases = frontend::crispCases(values);
    frontend::evaluateCrispCases(module, system, cases);
    grid.values.assign(system.outputs.size(), {});
    for (const frontend::CrispCase& point : cases)
        for (size_t o = 0; o < point.outputs.size(); ++o) grid.values[o].push_back(point.outputs[o]);
    return grid;
}

}  // namespace korvan::cli
