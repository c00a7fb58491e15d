// The control surface of a two-input system: each output's crisp value over a grid of both inputs'
// ranges, computed by the same chain as `korvan run --inputs` for every grid point.
#pragma once

#include <korvan/frontend/systemFile.h>

#include <korvan/host.hpp>

#include <cstddef>
#include <vector>

namespace korvan::cli {

struct SurfaceGrid {
    std::vector<float> x;  // the first input's values, spread evenly over its range
    std::vector<float> y;  // the second input's
    // values[o][j * x.size() + i]: output o at (x[i], y[j])
    std::vector<std::vector<float>> values;
};

// Steps points per input, from low to high in single precision as sample points are spread. A system
// without exactly two inputs has an empty grid. The module's raise comes back as CrispCaseError.
SurfaceGrid surfaceGrid(LoadedModule& module, const frontend::SystemSpec& system, size_t steps);

}  // namespace korvan::cli
