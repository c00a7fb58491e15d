// korvan.System.infer: crisp inputs through the whole inference chain, as `korvan run` evaluates them.
#pragma once

#include "system.h"

#include <pybind11/pybind11.h>

namespace korvan::python {

namespace py = pybind11;

// The cases of `values`: None for the system's own "values"; a str as `korvan run --inputs` reads it (a
// list such as "service=3,food=8", or a CSV or JSON file); else one case or a list of cases as "values"
// gives them (a dict from input names to numbers, or a sequence with one number per input).
std::vector<std::vector<float>> crispValuesOf(const System& system, py::handle values);

// One dict per case with the keys of `korvan run --format json`: "inputs" and "outputs" (dicts from names
// to floats, each exactly the single computed), "strengths" (float32, one per rule) and "warnings"
// (korvan.Warning, in the order issued). A raise in the module or a host-named method is korvan.Error.
py::list infer(const System& system, py::handle values);

}  // namespace korvan::python
