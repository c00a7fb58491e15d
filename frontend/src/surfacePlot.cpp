/*
 * Evaluates a system's crisp outputs over a regular grid of one or two inputs and draws one output
 * as SVG, a colour map for two inputs or a curve for one. The axes are checked and built first,
 * then expanded into cases with the first input fastest, run in batches, and each output's values
 * appended in that same order. The drawing code depends on this order when it finds a cell's value
 * by its row and column. Values that are not finite are kept in the grid but left out of the
 * scale, and a note in the picture counts them.
 */
#include <korvan/frontend/surfacePlot.h>

#include <korvan/frontend/crispEvaluation.h>
#include <korvan/frontend/systemRecord.h>

#include "svgWriting.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <map>

namespace korvan::frontend {
namespace {

constexpr double kLeft = 80.0;
constexpr double kTop = 56.0;
constexpr double kMapSide = 480.0;
constexpr double kBarGap = 28.0;
constexpr double kBarWidth = 20.0;
constexpr int kBarSteps = 100;
constexpr double kCurveWidth = 600.0;
constexpr double kCurveHeight = 340.0;
constexpr double kMaxTicks = 5.0;
constexpr int kColourLevels = 256;
const std::string kNoValueFill = "#bdbdbd";
const std::string kMarkerStroke = "#d62728";

// A perceptually even map from dark blue through green to yellow, at nine evenly spaced stops.
constexpr std::array<std::array<double, 3>, 9> kStops{{{68, 1, 84},
                                                       {72, 40, 120},
                                                       {62, 73, 137},
                                                       {49, 104, 142},
                                                       {38, 130, 142},
                                                       {31, 158, 137},
                                                       {53, 183, 121},
                                                       {110, 206, 88},
                                                       {253, 231, 37}}};

// The colour of t in [0, 1], rounded to one of kColourLevels levels so that equal colours run together.
std::string colourAt(double t) {
    // For t = 0.5, 127.5 rounds to level 128 of 255, which gives position 4.016. That is stop 4
    // plus 0.016 of the way to stop 5, so the colour is #26828e.
    const double level = std::round(std::clamp(t, 0.0, 1.0) * (kColourLevels - 1)) / (kColourLevels - 1);
    const double position = level * static_cast<double>(kStops.size() - 1);
    // At t = 1 the position is 8, the last stop. Capping stop at 7 keeps stop + 1 inside the
    // table, and within = 1 then gives the last colour exactly.
    const size_t stop = std::min(static_cast<size_t>(position), kStops.size() - 2);
    const double within = position - static_cast<double>(stop);
    // Room for "#", six hex digits and the terminator. Each channel lies between two stops, so it
    // stays within 0 to 255 and takes two digits.
    char text[8];
    int channels[3];
    for (size_t c = 0; c < 3; ++c)
        channels[c] = static_cast<int>(std::lround(kStops[stop][c] + within * (kStops[stop + 1][c] - kStops[stop][c])));
    std::snprintf(text, sizeof text, "#%02x%02x%02x", channels[0], channels[1], channels[2]);
    return text;
}

// The finite values' range, widened around a constant so that the scale has a width.
struct ValueRange {
    double low = 0.0;
    double high = 1.0;
    size_t missing = 0;
};

ValueRange valueRange(const std::vector<float>& values) {
    // Starting from reversed infinities lets the first finite value set both ends.
    ValueRange range{std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(), 0};
    for (const float v : values) {
        if (!std::isfinite(v)) {
            ++range.missing;
            continue;
        }
        range.low = std::min(range.low, static_cast<double>(v));
        range.high = std::max(range.high, static_cast<double>(v));
    }
    // Also taken for an empty vector, where both counts are 0. Without it the infinities would
    // reach the scale.
    if (range.missing == values.size()) return ValueRange{0.0, 1.0, range.missing};
    // A constant 20 gets a margin of 1 and the range 19 to 21; a constant 0 gets the minimum
    // margin of 0.5. The width must stay above zero because appendCellRow divides by it.
    if (!(range.high - range.low > 0.0)) {
        const double margin = std::max(std::fabs(range.low) * 0.05, 0.5);
        return ValueRange{range.low - margin, range.high + margin, range.missing};
    }
    return range;
}

std::string rangeText(const VariableSpec& variable) {
    return variable.name + "   [" + tickText(static_cast<double>(variable.low)) + ", " +
           tickText(static_cast<double>(variable.high)) + "]";
}

void appendXTicks(std::string& svg, const Frame& frame, double low, double high) {
    const Ticks ticks = niceTicks(low, high, kMaxTicks);
    for (int i = 0; i < ticks.count; ++i) {
        // Each tick is computed from i, not by adding up the step, so rounding errors do not build
        // up along the axis.
        const double x = frame.x(ticks.first + ticks.step * i);
        appendLine(svg, x, frame.bottom(), x, frame.bottom() + 5.0, "stroke=\"#333\"");
        appendText(svg, x, frame.bottom() + 18.0, tickText(ticks.first + ticks.step * i),
                   "text-anchor=\"middle\" font-size=\"11\"");
    }
}

// The ticks and labels point away from the plot: to the right of at for the colour bar, to the
// left for an ordinary axis.
void appendYTicks(std::string& svg, const Frame& frame, double low, double high, double at, bool right) {
    const Ticks ticks = niceTicks(low, high, kMaxTicks);
    for (int i = 0; i < ticks.count; ++i) {
        const double y = frame.y(ticks.first + ticks.step * i);
        appendLine(svg, at, y, right ? at + 5.0 : at - 5.0, y, "stroke=\"#333\"");
        appendText(svg, right ? at + 8.0 : at - 8.0, y + 4.0, tickText(ticks.first + ticks.step * i),
                   std::string("font-size=\"11\" text-anchor=\"") + (right ? "start" : "end") + "\"");
    }
}

void appendVerticalLabel(std::string& svg, double x, double middle, const std::string& text) {
    // The rotation is about the text's own anchor. Without the centre it would turn about the
    // origin of the SVG and move the label elsewhere.
    appendText(svg, x, middle, text,
               "text-anchor=\"middle\" font-size=\"13\" transform=\"rotate(-90 " + coordinate(x) + " " +
                   coordinate(middle) + ")\"");
}

void appendFrame(std::string& svg, const Frame& frame) {
    appendRect(svg, frame.left, frame.top, frame.width, frame.height,
               "fill=\"none\" stroke=\"#333\" stroke-width=\"1\"");
}

std::string missingText(size_t missing, size_t total) {
    return "grey: no finite value at " + std::to_string(missing) + " of " + std::to_string(total) + " grid points";
}

// One row of cells, runs of one colour as one rectangle.
void appendCellRow(std::string& svg, const SurfaceGrid& grid, const ValueRange& range, size_t j, double y,
                   double cell) {
    // Both axes have the same number of points, so n is the length of a row as well as the number
    // of rows.
    const size_t n = grid.axes[0].size();
    const auto fillOf = [&](size_t i) {
        // Row j starts at j * n because gridCases runs through the first input fastest. With n =
        // 3, the cell i = 2 of row 1 is value 5.
        const float v = grid.values[j * n + i];
        return std::isfinite(v) ? colourAt((static_cast<double>(v) - range.low) / (range.high - range.low))
                                : kNoValueFill;
    };
    // The step is i = end, and end is at least i + 1, so the loop moves on even when no neighbour
    // matches. Fills A, A, B give one rectangle two cells wide and one a single cell wide.
    for (size_t i = 0; i < n;) {
        const std::string fill = fillOf(i);
        size_t end = i + 1;
        while (end < n && fillOf(end) == fill) ++end;
        appendRect(svg, kLeft + cell * static_cast<double>(i), y, cell * static_cast<double>(end - i), cell,
                   "fill=\"" + fill + "\"");
        i = end;
    }
}

void appendColourBar(std::string& svg, const ValueRange& range, const std::string& outputName, size_t total) {
    // The frame's y scale runs over the value range, so appendYTicks can place the bar's labels by
    // value.
    const Frame bar{kLeft + kMapSide + kBarGap, kTop, kBarWidth, kMapSide, 0.0, 1.0, range.low, range.high};
    svg += "<g id=\"legend-1\">\n<g shape-rendering=\"crispEdges\">\n";
    const double step = kMapSide / kBarSteps;
    // Strips are stacked from the bottom up, each coloured for its centre: strip 0 shows t = 0.005
    // and strip 99 shows t = 0.995.
    for (int k = 0; k < kBarSteps; ++k) {
        appendRect(svg, bar.left, bar.bottom() - step * (k + 1), kBarWidth, step,
                   "fill=\"" + colourAt((k + 0.5) / kBarSteps) + "\"");
    }
    svg += "</g>\n";
    appendFrame(svg, bar);
    appendYTicks(svg, bar, range.low, range.high, bar.left + kBarWidth, true);
    appendVerticalLabel(svg, bar.left + kBarWidth + 62.0, kTop + kMapSide / 2.0, shortened(outputName, 40));
    // The grey key belongs to the legend group but is placed below the map, and is left out when
    // every value is finite.
    if (range.missing > 0) {
        appendRect(svg, kLeft, kTop + kMapSide + 52.0, 12.0, 12.0, "fill=\"" + kNoValueFill + "\"");
        appendText(svg, kLeft + 18.0, kTop + kMapSide + 62.0, missingText(range.missing, total), "font-size=\"12\"");
    }
    svg += "</g>\n";
}

// Both ends count as inside. A NaN fails both comparisons, so it is not held.
bool holds(const VariableSpec& input, float value) { return value >= input.low && value <= input.high; }

// A ring at the marked point, white beneath red so that it shows on every colour of the map.
void appendRing(std::string& svg, double x, double y) {
    svg += "<g id=\"marker\">\n";
    // The order matters: the red stroke, 2 wide, goes over the white one, 4 wide, and leaves a
    // white rim of 1 unit on each side.
    for (const std::string& stroke :
         {std::string("stroke=\"#fff\" stroke-width=\"4\""), "stroke=\"" + kMarkerStroke + "\" stroke-width=\"2\""}) {
        svg += "<circle cx=\"" + coordinate(x) + "\" cy=\"" + coordinate(y) + "\" r=\"7\" fill=\"none\" " + stroke +
               "/>\n";
    }
    svg += "</g>\n";
}

std::string renderMap(const SystemSpec& system, const SurfaceGrid& grid, const std::vector<float>& marked) {
    const VariableSpec& output = system.outputs[grid.output];
    const size_t n = grid.axes[0].size();
    const ValueRange range = valueRange(grid.values);
    const double cell = kMapSide / static_cast<double>(n);
    // A cell is centred on its grid point, so the frame reaches half a grid step past the range at
    // each end. For a range of 0 to 10 with n = 11, half is 0.5 and the frame runs from -0.5 to
    // 10.5, one unit per cell. This needs n of at least 2, which gridAxes ensures.
    const auto frameOf = [&](const VariableSpec& along) {
        const double half =
            (static_cast<double>(along.high) - static_cast<double>(along.low)) / (2.0 * static_cast<double>(n - 1));
        return std::pair{static_cast<double>(along.low) - half, static_cast<double>(along.high) + half};
    };
    const auto [xLow, xHigh] = frameOf(system.inputs[0]);
    const auto [yLow, yHigh] = frameOf(system.inputs[1]);
    const Frame frame{kLeft, kTop, kMapSide, kMapSide, xLow, xHigh, yLow, yHigh};

    std::string svg = svgDocumentStart(kLeft + kMapSide + kBarGap + kBarWidth + 90.0, kTop + kMapSide + 76.0);
    appendText(svg, kLeft, 28.0,
               shortened("crisp output " + output.name + " over " + system.inputs[0].name + " and " +
                             system.inputs[1].name + ", " + std::to_string(n) + " x " + std::to_string(n) + " grid",
                         80),
               "font-size=\"15\"");
    svg += "<g id=\"map\" shape-rendering=\"crispEdges\">\n";
    // Row 0 holds the second input's lowest value and belongs at the bottom, while SVG y grows
    // downwards. A rectangle is placed by its top edge, hence j + 1.
    for (size_t j = 0; j < n; ++j)
        appendCellRow(svg, grid, range, j, kTop + kMapSide - cell * static_cast<double>(j + 1), cell);
    svg += "</g>\n";
    appendFrame(svg, frame);
    // The size is tested before the entries are read, so an empty marked simply draws no ring. A
    // point outside either input's range is skipped too, as it would land off the map.
    if (marked.size() == 2 && holds(system.inputs[0], marked[0]) && holds(system.inputs[1], marked[1]))
        appendRing(svg, frame.x(static_cast<double>(marked[0])), frame.y(static_cast<double>(marked[1])));
    // The ticks span the input's own range and not the frame's, which includes the extra half
    // cells.
    appendXTicks(svg, frame, static_cast<double>(system.inputs[0].low), static_cast<double>(system.inputs[0].high));
    appendYTicks(svg, frame, static_cast<double>(system.inputs[1].low), static_cast<double>(system.inputs[1].high),
                 kLeft, false);
    appendText(svg, kLeft + kMapSide / 2.0, frame.bottom() + 38.0, shortened(rangeText(system.inputs[0]), 60),
               "text-anchor=\"middle\" font-size=\"13\"");
    appendVerticalLabel(svg, 24.0, kTop + kMapSide / 2.0, shortened(rangeText(system.inputs[1]), 60));
    appendColourBar(svg, range, output.name, grid.values.size());
    svg += kSvgDocumentEnd;
    return svg;
}

std::string renderCurve(const SystemSpec& system, const SurfaceGrid& grid, const std::vector<float>& marked) {
    const VariableSpec& output = system.outputs[grid.output];
    const VariableSpec& input = system.inputs[0];
    const ValueRange range = valueRange(grid.values);
    // Keeps the curve's extremes 8% of the range away from the frame. valueRange gives a width
    // above zero, so the frame's y scale has one too.
    const double margin = 0.08 * (range.high - range.low);
    const Frame frame{kLeft,
                      kTop,
                      kCurveWidth,
                      kCurveHeight,
                      static_cast<double>(input.low),
                      static_cast<double>(input.high),
                      range.low - margin,
                      range.high + margin};
    std::string svg = svgDocumentStart(kLeft + kCurveWidth + 30.0, kTop + kCurveHeight + 76.0);
    appendText(svg, kLeft, 28.0,
               shortened("crisp output " + output.name + " over " + input.name + ", " +
                             std::to_string(grid.values.size()) + " points",
                         80),
               "font-size=\"15\"");
    appendFrame(svg, frame);
    appendXTicks(svg, frame, frame.xLow, frame.xHigh);
    // Ticks cover the values' range without the margin added to the frame.
    appendYTicks(svg, frame, range.low, range.high, kLeft, false);
    appendCurve(svg, frame, grid.axes[0], grid.values, "stroke=\"#1f77b4\" stroke-width=\"2\"");
    // The marked point gives an input and no output value, so it is drawn as a line over the whole
    // height of the plot.
    if (marked.size() == 1 && holds(input, marked[0])) {
        const double x = frame.x(static_cast<double>(marked[0]));
        svg += "<g id=\"marker\">\n";
        appendLine(svg, x, frame.top, x, frame.bottom(), "stroke=\"" + kMarkerStroke + "\" stroke-width=\"2\"");
        svg += "</g>\n";
    }
    appendText(svg, kLeft + kCurveWidth / 2.0, frame.bottom() + 38.0, shortened(rangeText(input), 60),
               "text-anchor=\"middle\" font-size=\"13\"");
    svg += "<g id=\"legend-1\">\n";
    appendVerticalLabel(svg, 24.0, kTop + kCurveHeight / 2.0, shortened(output.name, 40));
    if (range.missing > 0) {
        appendText(svg, kLeft, frame.bottom() + 62.0,
                   "no finite value at " + std::to_string(range.missing) + " of " + std::to_string(grid.values.size()) +
                       " points (the curve breaks there)",
                   "font-size=\"12\"");
    }
    svg += "</g>\n";
    svg += kSvgDocumentEnd;
    return svg;
}

// The grid's cases, first input fastest.
std::vector<std::vector<float>> gridCases(const std::vector<std::vector<float>>& axes) {
    std::vector<std::vector<float>> cases;
    if (axes.size() == 1) {
        for (const float x : axes[0]) cases.push_back({x});
        return cases;
    }
    // The second input is the outer loop. Axes {0, 1} and {5, 6} give (0, 5), (1, 5), (0, 6), (1,
    // 6). Swapping the loops would transpose the map, since appendCellRow counts on this order.
    for (const float y : axes[1]) {
        for (const float x : axes[0]) cases.push_back({x, y});
    }
    return cases;
}

// Whether a warning is about the picture: one that no rule fired names its output, which may be another.
bool concernsOutput(const WarningRecord& warning, const std::string& output) {
    // Warnings with any other identifier count for every output. A NoRuleFired warning is matched
    // by its second argument, and one with fewer arguments matches no output.
    return warning.identifier != "korvan:inference:NoRuleFired" ||
           (warning.arguments.size() > 1 && warning.arguments[1] == Argument(output));
}

// The first warning of each identifier about the output drawn, saying at how many of the grid's points
// it was issued.
std::vector<WarningRecord> summarised(const std::vector<WarningRecord>& issued, const std::string& output,
                                      size_t points) {
    std::vector<WarningRecord> firsts;
    std::map<std::string, size_t> counts;
    for (const WarningRecord& warning : issued) {
        // The output test comes first, so warnings about other outputs are not counted. The map
        // starts a new identifier at 0, so the old count is 0 just for its first warning, and
        // firsts keeps the order of issue.
        if (concernsOutput(warning, output) && counts[warning.identifier]++ == 0) firsts.push_back(warning);
    }
    // The counts are complete only after the loop above, so the messages are built here. firsts
    // holds copies, which leaves issued unchanged for the summaries of the other outputs.
    for (WarningRecord& warning : firsts) {
        warning.message = "surface grid, at " + std::to_string(counts[warning.identifier]) + " of " +
                          std::to_string(points) + " points; the first: " + warning.message;
    }
    return firsts;
}

// Per input, gridSize points over its range; SurfaceError for what cannot be drawn.
std::vector<std::vector<float>> gridAxes(const SystemSpec& system, int32_t gridSize) {
    if (system.inputs.empty() || system.inputs.size() > 2) {
        throw SurfaceError("a surface is drawn over one input or two; the system has " +
                           std::to_string(system.inputs.size()));
    }
    // Two points is the least that spans a range; renderMap divides by n - 1.
    if (gridSize < 2 || gridSize > kMaxSurfaceGrid)
        throw SurfaceError("the grid has 2 to " + std::to_string(kMaxSurfaceGrid) + " points per input");
    std::vector<std::vector<float>> axes;
    for (const VariableSpec& input : system.inputs) axes.push_back(spread(input.low, input.high, gridSize));
    return axes;
}

// Every grid point's case through the chain in batches, each output's values and warnings gathered.
std::vector<SurfaceGrid> evaluatedGrids(LoadedModule& module, const SystemSpec& system,
                                        const std::vector<std::vector<float>>& axes) {
    const std::vector<std::vector<float>> values = gridCases(axes);
    std::vector<SurfaceGrid> grids;
    // Grid o records o as its output, which is how the callback below finds its value in
    // done.outputs.
    for (size_t o = 0; o < system.outputs.size(); ++o) grids.push_back(SurfaceGrid{o, axes, {}, {}});
    std::vector<WarningRecord> issued;
    // Batch by batch, so the implied sets held at once stay bounded whatever the grid.
    const CrispSystem crisp = crispSystem(system);
    for (size_t start = 0; start < values.size(); start += kBatchCases) {
        std::vector<CrispCase> batch;
        // The last batch may be shorter. Case numbers start at 1 and run on across batches, so
        // they identify the grid point and not the place in the batch.
        for (size_t c = start; c < std::min(values.size(), start + kBatchCases); ++c)
            batch.push_back(crispCase(static_cast<int32_t>(c + 1), values[c]));
        // Values are appended without looking at the case number, so the cases must arrive in
        // batch order for each value to land at its grid point.
        evaluateCrispBatch(module, crisp, batch, [&](const CrispCase& done) {
            for (SurfaceGrid& grid : grids) grid.values.push_back(done.outputs[grid.output]);
            issued.insert(issued.end(), done.warnings.begin(), done.warnings.end());
        });
    }
    // Summarised after the last batch, so that each count covers the whole grid.
    for (SurfaceGrid& grid : grids) grid.warnings = summarised(issued, system.outputs[grid.output].name, values.size());
    return grids;
}

}  // namespace

std::vector<SurfaceGrid> surfaceGrids(LoadedModule& module, const SystemSpec& system, int32_t gridSize) {
    return evaluatedGrids(module, system, gridAxes(system, gridSize));
}

SurfaceGrid surfaceGrid(LoadedModule& module, const SystemSpec& system, size_t output, int32_t gridSize) {
    // Built before the output index is checked, so a system or grid size that cannot be drawn is
    // reported first.
    const std::vector<std::vector<float>> axes = gridAxes(system, gridSize);
    if (output >= system.outputs.size()) throw SurfaceError("the system has no output " + std::to_string(output + 1));
    // Every output is evaluated even though one is wanted. Indexing gives an lvalue, so the move
    // is what avoids copying the grid out of the temporary vector.
    return std::move(evaluatedGrids(module, system, axes)[output]);
}

std::string renderSurface(const SystemSpec& system, const SurfaceGrid& grid, const std::vector<float>& marked) {
    // The grid's axes decide the picture. marked needs one value per axis, or no marker is drawn.
    return grid.axes.size() == 2 ? renderMap(system, grid, marked) : renderCurve(system, grid, marked);
}

}  // namespace korvan::frontend
