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

// The grid of output `output` with gridSize points per input (2 .. kMaxSurfaceGrid). A raise in a grid
// point's case comes back as CrispCaseError.
SurfaceGrid surfaceGrid(LoadedModule& module, const SystemSpec& system, size_t output, int32_t gridSize);

// The SVG document: the heat map with a colour bar and labelled axes, or the curve; grid points with no
// finite value are grey (the picture says how many).
std::string renderSurface(const SystemSpec& system, const SurfaceGrid& grid);

}  // namespace korvan::frontend
