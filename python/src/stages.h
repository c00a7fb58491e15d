// korvan.membership, korvan.aggregate and korvan.defuzzify: one stage of the chain on arrays of your own,
// with the bits of the chain itself (the module's for the shapes, the front end's for the others).
#pragma once

#include <korvan/host.hpp>

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <memory>
#include <string>

namespace korvan::python {

namespace py = pybind11;

// The membership function `type` (a built-in shape or a host function's name) with `params` at the points
// x (any shape), evaluated by the module as it fills its cache: a float32 array of x's shape. The
// module's errors raise korvan.Error, its warnings are issued.
py::array membership(const std::shared_ptr<LoadedModule>& module, const std::string& type, py::handle x,
                     py::handle params);

// The rules' implied sets of one output (samples x rules, or one set of samples) aggregated by `method`
// ("max", "sum", "probor" or a host function's name): one float32 per sample.
py::array aggregateSets(const std::shared_ptr<LoadedModule>& module, const std::string& method, py::handle sets);

// The crisp value of the aggregated set m at the sample points x by `method` ("centroid", "bisector",
// "mom", "som", "lom" or a host function's name), a float32; NaN for a set that sums to 0 (no rule fired).
py::object defuzzifySet(const std::shared_ptr<LoadedModule>& module, const std::string& method, py::handle x,
                        py::handle m);

}  // namespace korvan::python
