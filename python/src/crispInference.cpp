/*
 * Evaluates crisp inputs given from Python and returns a list with one dict per case. Data goes
 * one way: crispValuesOf makes rows of floats from None, a string or other values, infer wraps
 * them as CrispCase records and has them filled in place without the GIL, and caseOf copies each
 * record into Python objects once the GIL is held again.
 */
#include "crispInference.h"

#include "callBridge.h"
#include "caseValues.h"

#include <korvan/frontend/crispEvaluation.h>
#include <korvan/frontend/inputCases.h>

#include <pybind11/numpy.h>

#include <cstring>

namespace korvan::python {
namespace {

// Names and values pair by position, so `values` needs at least one entry per variable; each float
// widens to a Python float without rounding.
py::dict namedValues(const std::vector<frontend::VariableSpec>& variables, const std::vector<float>& values) {
    py::dict named;
    for (size_t v = 0; v < variables.size(); ++v) named[py::str(variables[v].name)] = py::float_(values[v]);
    return named;
}

py::dict caseOf(const frontend::SystemSpec& spec, const frontend::CrispCase& crisp) {
    const std::vector<float>& strengths = crisp.implication.strengths;
    py::array_t<float> strengthArray(static_cast<py::ssize_t>(strengths.size()));
    // An empty vector's data() may be null, which memcpy must not get even for zero bytes.
    if (!strengths.empty())
        std::memcpy(strengthArray.mutable_data(), strengths.data(), strengths.size() * sizeof(float));
    py::dict result;
    result["inputs"] = namedValues(spec.inputs, crisp.inputs);
    result["outputs"] = namedValues(spec.outputs, crisp.outputs);
    result["strengths"] = strengthArray;
    result["warnings"] = warningList(crisp.warnings);
    return result;
}

}  // namespace

std::vector<std::vector<float>> crispValuesOf(const System& system, py::handle values) {
    if (values.is_none()) {
        if (system.spec.values.empty())
            throw InputError("the system gives no \"values\": pass the crisp inputs to infer()");
        return system.spec.values;
    }
    // This test has to come before jsonOf, so that a str is read as input text and not as a JSON
    // value.
    if (py::isinstance<py::str>(values)) return frontend::inputCasesOf(system.spec, values.cast<std::string>());
    return givenValues([&] { return frontend::parseInputCases(system.spec, jsonOf(values, "values"), "values"); });
}

py::list infer(const System& system, py::handle values) {
    std::vector<frontend::CrispCase> cases = frontend::crispCases(crispValuesOf(system, values));
    runWithoutGil(*system.module, [&] { frontend::evaluateCrispCases(*system.module, system.spec, cases); });
    py::list results;
    for (const frontend::CrispCase& crisp : cases) results.append(caseOf(system.spec, crisp));
    return results;
}

}  // namespace korvan::python
