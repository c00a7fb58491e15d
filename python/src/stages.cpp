/*
 * Runs one stage of the chain on arrays from Python by filling just enough of a SystemSpec for the
 * front end to work on. Each function reads and checks its arrays with the GIL held, evaluates
 * inside runWithoutGil on C++ values alone, and makes the Python result once the GIL is back.
 */
#include "stages.h"

#include "callBridge.h"
#include "caseValues.h"

#include <korvan/frontend/aggregation.h>
#include <korvan/frontend/caseEvaluation.h>
#include <korvan/frontend/defuzzification.h>

#include <pybind11/numpy.h>

#include <cstring>
#include <limits>

namespace korvan::python {
namespace {

// The product of `shape` must equal the number of values, since the copy is sized by `values`
// alone.
py::array_t<float> floatArray(const std::vector<py::ssize_t>& shape, const std::vector<float>& values) {
    py::array_t<float> array(shape);
    if (!values.empty()) std::memcpy(array.mutable_data(), values.data(), values.size() * sizeof(float));
    return array;
}

// A system of one output whose only membership function is the one given, over the points x.
frontend::SystemSpec shapeSystem(const std::string& type, std::vector<float> params, size_t points) {
    // The range 0 to 1 does not place the samples: membership hands the caller's own points to
    // systemInputs.
    frontend::SystemSpec system;
    system.numSamples = static_cast<int32_t>(points);
    system.outputs.push_back(frontend::VariableSpec{"x", 0.0f, 1.0f, {{"mf", type, std::move(params)}}, {}});
    return system;
}

}  // namespace

py::array membership(const std::shared_ptr<LoadedModule>& module, const std::string& type, py::handle x,
                     py::handle params) {
    const GivenArray points = singlesOf(x, "x");
    const GivenArray parameters = singlesOf(params, "params");
    // A plain number has no dimensions and passes as a single parameter.
    if (parameters.shape.size() > 1) throw InputError("params: expected a number or a 1-D array of parameters");
    // Checked before shapeSystem narrows the count to int32.
    if (points.values.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
        throw InputError("x: more points than a module call takes (at most 2147483647)");
    // An empty x is answered before the probe is built, so `type` plays no part in it.
    if (points.values.empty()) return floatArray(points.shape, {});
    const frontend::SystemSpec probe =
        frontend::membershipProbe(shapeSystem(type, parameters.values, points.values.size()));
    const frontend::SamplePoints samples{points.values};
    frontend::CaseResult result{1, probe.cases[0], {}, {}};
    runWithoutGil(*module,
                  [&] { frontend::evaluateCase(*module, probe, frontend::systemInputs(probe, samples), result); });
    issueWarnings(result.warnings);
    return floatArray(points.shape, result.implied);
}

py::array aggregateSets(const std::shared_ptr<LoadedModule>& module, const std::string& method, py::handle sets) {
    GivenArray given = singlesOf(sets, "sets");
    // A single set becomes a column, n samples x 1 rule, and then takes the same path as a 2-D
    // array.
    if (given.shape.size() == 1) given.shape.push_back(1);
    if (given.shape.size() != 2) throw InputError("sets: expected samples x rules (2-D) or one set of samples (1-D)");
    const auto samples = static_cast<size_t>(given.shape[0]);
    const auto rules = static_cast<size_t>(given.shape[1]);
    frontend::SystemSpec system;
    system.numSamples = static_cast<int32_t>(samples);
    system.aggregation = method;
    system.outputs.resize(1);
    system.rules.resize(rules);
    // The implied sets column by column, as the module lays them out.
    frontend::CaseResult implied{1, {}, std::vector<float>(samples * rules), {}};
    // The input lies row by row, so this transposes it. With 3 samples and 2 rules, the value for
    // s = 1, r = 1 moves from index 1 * 2 + 1 = 3 to index 1 * 3 + 1 = 4.
    for (size_t s = 0; s < samples; ++s)
        for (size_t r = 0; r < rules; ++r) implied.implied[r * samples + s] = given.values[s * rules + r];
    const frontend::Method aggregation = frontend::resolveMethods(system).aggregation;
    std::vector<float> aggregated;
    runWithoutGil(*module, [&] { aggregated = frontend::aggregate(system, aggregation, implied, 0); });
    return floatArray({static_cast<py::ssize_t>(samples)}, aggregated);
}

py::object defuzzifySet(const std::shared_ptr<LoadedModule>& module, const std::string& method, py::handle x,
                        py::handle m) {
    const GivenArray points = singlesOf(x, "x");
    const GivenArray set = singlesOf(m, "m");
    if (points.shape.size() != 1 || set.shape.size() != 1 || points.values.size() != set.values.size())
        throw InputError("x and m: expected two 1-D arrays of the same length (sample points and their set)");
    frontend::SystemSpec system;
    system.defuzzification = method;
    const frontend::Method defuzzification = frontend::resolveMethods(system).defuzzification;
    // Stays NaN when the total is 0. A total that is itself NaN compares unequal to 0, so such a
    // set still goes to defuzzify.
    float crisp = std::numeric_limits<float>::quiet_NaN();
    if (frontend::setTotal(set.values) != 0.0)
        runWithoutGil(*module, [&] { crisp = frontend::defuzzify(defuzzification, points.values, set.values); });
    // A NumPy scalar keeps the result single precision, where a Python float would be a double.
    return py::module_::import("numpy").attr("float32")(crisp);
}

}  // namespace korvan::python
