// The surface through the module file: every grid point is the crisp chain's value for those inputs, the
// grid spreads over the inputs' ranges with the first input fastest, the refusals, the warnings summed up
// over the grid, every output's grid from one evaluation, and the picture: a cell per point, grey where no
// value is, a curve for one input, the point marked.
#include <gtest/gtest.h>
#include <korvan/host.hpp>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <map>
#include <regex>
#include <set>

#include <korvan/frontend/crispEvaluation.h>
#include <korvan/frontend/surfacePlot.h>
#include <korvan/frontend/systemRecord.h>
#include "gateway/moduleFixture.h"
#include "support/xmlCheck.h"

namespace {

using korvan::frontend::SurfaceGrid;
using korvan::frontend::SystemSpec;
using testing_support::sameBits;
using Json = nlohmann::ordered_json;

SystemSpec systemOf(const std::string& text) { return korvan::frontend::parseSystem(Json::parse(text)); }

// An input whose grades of "low" and "high" fall and rise linearly over its range.
std::string inputOf(const char* name, const char* low, const char* high) {
    const std::string ends = std::string("[") + low + ", " + high + "]";
    return std::string(R"({"name": ")") + name + R"(", "range": )" + ends +
           R"(, "mfs": [{"name": "low", "type": "linzmf", "params": )" + ends +
           R"(}, {"name": "high", "type": "linsmf", "params": )" + ends + "}]}";
}

// y rises with a and falls with b, and on unequal ranges, so that a swapped axis or a transposed grid shows.
// Output z fires only where b is high (its grade is 0 at b = 0, so no rule fires for z there).
SystemSpec twoInputs() {
    return systemOf(R"({"samples": 21, "inputs": [)" + inputOf("a", "0", "10") + ", " + inputOf("b", "2", "10") +
                    R"(], "outputs": [
        {"name": "y", "range": [0, 10], "mfs": [{"name": "low", "type": "trimf", "params": [0, 0, 10]},
                                                {"name": "high", "type": "trimf", "params": [0, 10, 10]}]},
        {"name": "z", "range": [0, 10], "mfs": [{"name": "mid", "type": "trimf", "params": [0, 5, 10]}]}],
      "rules": [{"if": {"a": "high"}, "then": {"y": "high"}}, {"if": {"b": "high"}, "then": {"y": "low"}},
                {"if": {"a": "low"}, "then": {"y": "low"}}, {"if": {"b": "high"}, "then": {"z": "mid"}}]})");
}

class SurfacePlot : public gateway_tests::ModuleTest {
protected:
    std::vector<float> chain(const SystemSpec& system, const std::vector<std::vector<float>>& values, size_t o) {
        std::vector<korvan::frontend::CrispCase> cases = korvan::frontend::crispCases(values);
        korvan::frontend::evaluateCrispCases(*module_, system, cases);
        std::vector<float> outputs;
        for (const auto& crisp : cases) outputs.push_back(crisp.outputs[o]);
        return outputs;
    }
};

TEST_F(SurfacePlot, EveryGridPointIsTheCrispChainsValueFirstInputFastest) {
    const SystemSpec system = twoInputs();
    for (const size_t o : {0u, 1u}) {
        SCOPED_TRACE(o);
        const SurfaceGrid grid = korvan::frontend::surfaceGrid(*module_, system, o, 5);
        ASSERT_EQ(grid.axes.size(), 2u);
        EXPECT_TRUE(sameBits(korvan::frontend::spread(0.0f, 10.0f, 5), grid.axes[0]));
        EXPECT_TRUE(sameBits(korvan::frontend::spread(2.0f, 10.0f, 5), grid.axes[1]));
        std::vector<std::vector<float>> values;
        for (const float b : grid.axes[1]) {
            for (const float a : grid.axes[0]) values.push_back({a, b});
        }
        EXPECT_TRUE(sameBits(chain(system, values, o), grid.values));
    }
}

// Every output's grid at once is each output's grid alone, warnings included: the same cases, evaluated once.
TEST_F(SurfacePlot, EveryOutputsGridComesFromTheSameCases) {
    const SystemSpec system = twoInputs();
    const std::vector<SurfaceGrid> grids = korvan::frontend::surfaceGrids(*module_, system, 6);
    ASSERT_EQ(grids.size(), 2u);
    for (size_t o = 0; o < grids.size(); ++o) {
        SCOPED_TRACE(o);
        const SurfaceGrid alone = korvan::frontend::surfaceGrid(*module_, system, o, 6);
        EXPECT_EQ(grids[o].output, o);
        ASSERT_EQ(grids[o].axes.size(), 2u);
        EXPECT_TRUE(sameBits(alone.axes[0], grids[o].axes[0]));
        EXPECT_TRUE(sameBits(alone.axes[1], grids[o].axes[1]));
        EXPECT_TRUE(sameBits(alone.values, grids[o].values));
        ASSERT_EQ(grids[o].warnings.size(), alone.warnings.size());
        for (size_t w = 0; w < alone.warnings.size(); ++w)
            EXPECT_EQ(grids[o].warnings[w].message, alone.warnings[w].message);
    }
    EXPECT_EQ(grids[1].warnings.size(), 1u);
    try {
        korvan::frontend::surfaceGrids(*module_, system, 1);
        ADD_FAILURE() << "not refused";
    } catch (const korvan::frontend::SurfaceError& refused) {
        EXPECT_NE(std::string(refused.what()).find("2 to 201 points"), std::string::npos) << refused.what();
    }
}

// More points than one batch of the chain, so the grid's cases go in several.
TEST_F(SurfacePlot, ALargeGridIsEvaluatedWholeAndInOrder) {
    const SystemSpec system = twoInputs();
    const SurfaceGrid grid = korvan::frontend::surfaceGrid(*module_, system, 0, 47);
    ASSERT_EQ(grid.values.size(), 47u * 47u);
    const size_t last = grid.values.size() - 1;
    EXPECT_TRUE(
        sameBits(chain(system, {{10.0f, 10.0f}, {grid.axes[0][1], 2.0f}}, 0), {grid.values[last], grid.values[1]}));
}

TEST_F(SurfacePlot, OneInputGivesACurveOverItsRange) {
    const SystemSpec system = systemOf(R"({"inputs": [)" + inputOf("a", "-4", "6") + R"(],
        "outputs": [{"name": "y", "range": [0, 1], "mfs": [{"name": "m", "type": "trimf", "params": [0, 1, 1]}]}],
        "rules": [{"if": {"a": "high"}, "then": [1]}, {"if": {"a": "low"}, "then": [-1]}]})");
    const SurfaceGrid grid = korvan::frontend::surfaceGrid(*module_, system, 0, 9);
    ASSERT_EQ(grid.axes.size(), 1u);
    std::vector<std::vector<float>> values;
    for (const float a : grid.axes[0]) values.push_back({a});
    EXPECT_TRUE(sameBits(chain(system, values, 0), grid.values));
    const std::string svg = korvan::frontend::renderSurface(system, grid);
    EXPECT_EQ(testing_support::xmlFaults(svg), "");
    EXPECT_NE(svg.find("<polyline fill=\"none\""), std::string::npos);
    EXPECT_EQ(svg.find("id=\"map\""), std::string::npos);
}

TEST_F(SurfacePlot, SystemsAndGridsItCannotDrawAreRefused) {
    const std::string output =
        R"("outputs": [{"name": "y", "range": [0, 1], "mfs": [{"name": "m", "type": "trimf", "params": [0, 1, 1]}]}],
        "rules": [{"then": [1]}])";
    const SystemSpec none = systemOf("{" + output + "}");
    const SystemSpec three = systemOf(R"({"inputs": [)" + inputOf("a", "0", "1") + ", " + inputOf("b", "0", "1") +
                                      ", " + inputOf("c", "0", "1") + "], " + output + "}");
    const SystemSpec two = twoInputs();
    const struct {
        const char* label;
        const SystemSpec* system;
        size_t output;
        int32_t grid;
        const char* message;
    } cases[] = {
        {"no inputs", &none, 0, 5, "the system has 0"},
        {"three inputs", &three, 0, 5, "the system has 3"},
        {"a grid of one point", &two, 0, 1, "2 to 201 points"},
        {"a grid beyond the bound", &two, 0, korvan::frontend::kMaxSurfaceGrid + 1, "2 to 201 points"},
        {"an output the system lacks", &two, 2, 5, "no output 3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        try {
            korvan::frontend::surfaceGrid(*module_, *c.system, c.output, c.grid);
            ADD_FAILURE() << "not refused";
        } catch (const korvan::frontend::SurfaceError& refused) {
            EXPECT_NE(std::string(refused.what()).find(c.message), std::string::npos) << refused.what();
        }
    }
}

// Output z has no value where b's grade of "high" is 0: the first grid row. Its warning is summed up once;
// y fires everywhere, and the warnings about z are not about y's picture.
TEST_F(SurfacePlot, WarningsAreSummedUpOverTheGridForTheOutputDrawn) {
    const SystemSpec system = twoInputs();
    const SurfaceGrid z = korvan::frontend::surfaceGrid(*module_, system, 1, 6);
    ASSERT_EQ(z.warnings.size(), 1u);
    EXPECT_EQ(z.warnings[0].identifier, "korvan:inference:NoRuleFired");
    EXPECT_EQ(z.warnings[0].message.rfind("surface grid, at 6 of 36 points; the first: case 1: ", 0), 0u)
        << z.warnings[0].message;
    EXPECT_EQ(std::count_if(z.values.begin(), z.values.end(), [](float v) { return std::isnan(v); }), 6);
    EXPECT_TRUE(korvan::frontend::surfaceGrid(*module_, system, 0, 6).warnings.empty());

    const std::string svg = korvan::frontend::renderSurface(system, z);
    EXPECT_NE(svg.find(">grey: no finite value at 6 of 36 grid points</text>"), std::string::npos);
}

// The cells of each row of the map, runs of one colour joined, span the map's width exactly; grey only
// where the grid has no value.
TEST_F(SurfacePlot, TheMapCoversTheGridRowByRow) {
    const SystemSpec system = twoInputs();
    const SurfaceGrid grid = korvan::frontend::surfaceGrid(*module_, system, 1, 6);
    const std::string svg = korvan::frontend::renderSurface(system, grid);
    EXPECT_EQ(testing_support::xmlFaults(svg), "");
    const size_t begin = svg.find("<g id=\"map\"");
    const std::string map = svg.substr(begin, svg.find("</g>", begin) - begin);
    const std::regex cell(
        R"~(<rect x="([0-9.]+)" y="([0-9.]+)" width="([0-9.]+)" height="[0-9.]+" fill="(#[0-9a-f]{6})"/>)~");
    std::map<double, double> rowWidths;  // by the row's y, top row first
    std::map<double, std::set<std::string>> rowFills;
    for (auto it = std::sregex_iterator(map.begin(), map.end(), cell); it != std::sregex_iterator(); ++it) {
        rowWidths[std::stod((*it)[2].str())] += std::stod((*it)[3].str());
        rowFills[std::stod((*it)[2].str())].insert((*it)[4].str());
    }
    ASSERT_EQ(rowWidths.size(), 6u);
    for (const auto& [y, width] : rowWidths) EXPECT_NEAR(width, 480.0, 0.05) << y;
    // The bottom row (b = 2) is the one without values.
    EXPECT_EQ(rowFills.rbegin()->second, (std::set<std::string>{"#bdbdbd"}));
    for (auto row = rowFills.begin(); row != std::prev(rowFills.end()); ++row)
        EXPECT_EQ(row->second.count("#bdbdbd"), 0u) << row->first;
}

// The marked inputs: on the map a ring at the centre of the cell of a grid point, on the curve a line, and
// nothing for inputs the ranges do not hold; the rest of the picture is the unmarked one.
TEST_F(SurfacePlot, TheMarkedInputsAreShownWhereTheRangesHoldThem) {
    const SystemSpec two = twoInputs();
    const SurfaceGrid map = korvan::frontend::surfaceGrid(*module_, two, 0, 6);
    const SystemSpec one = systemOf(R"({"inputs": [)" + inputOf("a", "-4", "6") + R"(],
        "outputs": [{"name": "y", "range": [0, 1], "mfs": [{"name": "m", "type": "trimf", "params": [0, 1, 1]}]}],
        "rules": [{"if": {"a": "high"}, "then": [1]}, {"if": {"a": "low"}, "then": [-1]}]})");
    const SurfaceGrid curve = korvan::frontend::surfaceGrid(*module_, one, 0, 9);
    const float kNaN = std::nanf("");
    const struct {
        const char* label;
        const SystemSpec* system;
        const SurfaceGrid* grid;
        std::vector<float> marked;
        const char* marker;  // the marker's first element, "" for none
    } cases[] = {
        // Cells of 80 units from x = 80 and, bottom row first, up from y = 536.
        {"a grid point", &two, &map, {map.axes[0][2], map.axes[1][4]}, "<circle cx=\"280.00\" cy=\"176.00\" r=\"7\""},
        {"the lowest corner", &two, &map, {0.0f, 2.0f}, "<circle cx=\"120.00\" cy=\"496.00\" r=\"7\""},
        {"between grid points", &two, &map, {5.0f, 6.0f}, "<circle cx=\"320.00\" cy=\"296.00\" r=\"7\""},
        {"beyond a range", &two, &map, {10.5f, 6.0f}, ""},
        {"a NaN input", &two, &map, {5.0f, kNaN}, ""},
        {"one value for two inputs", &two, &map, {5.0f}, ""},
        {"on the curve", &one, &curve, {1.0f}, "<line x1=\"380.00\" y1=\"56.00\" x2=\"380.00\" y2=\"396.00\""},
        {"below the curve's range", &one, &curve, {-4.5f}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string plain = korvan::frontend::renderSurface(*c.system, *c.grid);
        const std::string svg = korvan::frontend::renderSurface(*c.system, *c.grid, c.marked);
        EXPECT_EQ(testing_support::xmlFaults(svg), "");
        const size_t begin = svg.find("<g id=\"marker\">\n");
        if (!*c.marker) {
            EXPECT_EQ(svg, plain);
            continue;
        }
        ASSERT_NE(begin, std::string::npos);
        const size_t end = svg.find("</g>\n", begin) + 5;
        EXPECT_EQ(svg.compare(begin + 16, std::string(c.marker).size(), c.marker), 0) << svg.substr(begin, end - begin);
        EXPECT_EQ(svg.substr(0, begin) + svg.substr(end), plain);
    }
}

}  // namespace
