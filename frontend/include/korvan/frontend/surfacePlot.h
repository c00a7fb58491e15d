// A system's crisp output over its inputs' ranges: for two inputs a heat map over an n x n grid, for one
// input a curve through n points. Every grid point is a case of crisp inputs evaluated through the whole
// chain (crispEvaluation.h), the module's implication included, so the picture shows the very values
// `korvan run` prints for those inputs.
#pragma once

#include <korvan/frontend/systemFile.h>

#include <korvan/host.hpp>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace korvan::frontend {

inline constexpr int32_t kDefaultSurfaceGrid = 41;
inline constexpr int32_t kMaxSurfaceGrid = 201;

// A system the picture cannot be made for: no inputs or more than two, or a grid size out of bounds.
class SurfaceError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct SurfaceGrid {
    size_t output = 0;
    // Per input, its grid values: n points spread evenly over its range as sample points are spread.
    std::vector<std::vector<float>> axes;
    // The crisp output at each grid point: values[j * n + i] at (axes[0][i], axes[1][j]); with one input
    // values[i] at axes[0][i].
    std::vector<float> values;
    // The first warning of each kind the grid's cases issued, its text saying at how many points.
    std::vector<WarningRecord> warnings;
};

// The grids of every output from one evaluation of the grid's cases, gridSize points per input (2 ..
// kMaxSurfaceGrid), in output order. A raise in a grid point's case comes back as CrispCaseError.
std::vector<SurfaceGrid> surfaceGrids(LoadedModule& module, const SystemSpec& system, int32_t gridSize);

// The grid of output `output` alone, as surfaceGrids gives it.
SurfaceGrid surfaceGrid(LoadedModule& module, const SystemSpec& system, size_t output, int32_t gridSize);

// The SVG document: the heat map with a colour bar and labelled axes, or the curve; grid points with no
// finite value are grey (the picture says how many). Given one value per input, it marks that point (a
// ring on the map, a vertical line on the curve) when the inputs' ranges hold it.
std::string renderSurface(const SystemSpec& system, const SurfaceGrid& grid, const std::vector<float>& marked = {});

}  // namespace korvan::frontend
