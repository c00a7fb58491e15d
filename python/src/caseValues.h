// Numbers given from Python for a system's cases: crisp inputs or firing strengths, one case or many, as
// NumPy arrays, dicts or lists, read into one table with the system files' rule for numbers (a decimal
// through its nearest double, rounded to single; a finite number beyond the single range, or a nonzero
// one nearest to zero, refused). What is at fault in them is korvan.InputError, never SystemFileError.
#pragma once

#include "system.h"

#include <korvan/system.h>

#include <pybind11/pybind11.h>

#include <stdexcept>
#include <string>

namespace korvan::python {

namespace py = pybind11;

// Values given to a call are at fault (their shape, count, names or numbers): korvan.InputError, a ValueError.
class InputError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What `read` gives; a SystemFileError it raises (about the values read, not a file) becomes InputError.
template <typename Read>
auto givenValues(const Read& read) {
    try {
        return read();
    } catch (const frontend::SystemFileError& fault) {
        throw InputError(fault.what());
    }
}

// The cases read, and whether one case was given without a case axis (the results then have none).
struct GivenCases {
    Table table;
    bool single = false;
};

// Any array-like of numbers (a NumPy array, a number, nested lists) as singles in C order, with its shape;
// `place` names it in messages ("x", "params").
struct GivenArray {
    std::vector<float> values;
    std::vector<py::ssize_t> shape;
};
GivenArray singlesOf(py::handle values, const std::string& place);

// Crisp inputs: a 2-D array-like (cases x inputs), a 1-D one (one case), a dict from every input's name to
// a 1-D array-like (a column of cases) or to a number (one case), or a list of dicts (cases by name).
GivenCases inputCasesOf(const System& system, py::handle values);

// Firing strengths: a 2-D array-like (cases x rules), a 1-D one or the (rules x 1) array of inputs() (one
// case), a dict from rule references to numbers (one case) or a list of such dicts (cases).
GivenCases strengthCasesOf(const System& system, py::handle strengths);

}  // namespace korvan::python
