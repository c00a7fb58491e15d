// korvan.System.evaluate and the many-case form of System.imply: every case in C++, without the GIL, through
// korvan::System, the results as float32 NumPy arrays.
#pragma once

#include "system.h"

#include <pybind11/pybind11.h>

namespace korvan::python {

namespace py = pybind11;

// The crisp outputs of the cases of `values` (see inputCasesOf): cases x outputs, or one output per entry
// for one case given without a case axis. With details, a korvan.Details record instead: outputs as
// that, strengths (cases x rules), implied (output name -> cases x samples x rules), aggregated (output
// name -> cases x samples), points (output name -> samples) and warnings (a list per case); one case
// without a case axis drops it everywhere. Without details each kind of warning is issued once.
py::object evaluate(const System& system, py::handle values, bool details);

// The implied sets of the cases of `strengths` (see strengthCasesOf) as korvan.Implied: sets maps each
// output's name to samples x rules for one case, to cases x samples x rules for several.
py::object implyCases(const System& system, py::handle strengths);

}  // namespace korvan::python
