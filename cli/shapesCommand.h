// `korvan shapes [NAME]`: the built-in membership-function shapes as the shape catalogue describes them,
// parameters in order with their meanings, the validation rule and the formula; with --plot, a picture of
// one shape drawn through the module.
#pragma once

#include "cli/callCommand.h"

#include <CLI/CLI.hpp>

#include <ostream>
#include <string>

namespace korvan::cli {

struct ShapesOptions {
    std::string name;        // empty: every shape, a few lines each
    std::string plotPath;    // --plot: the picture of the named shape
    std::string params;      // --params: the parameters drawn, instead of the catalogue's example
    std::string range;       // --range: "LOW,HIGH" of the picture, instead of 0,10
    std::string modulePath;  // empty: the module file installed with korvan
};

// Adds the subcommand "shapes"; an unknown NAME is a usage error that lists the names.
CLI::App* addShapesCommand(CLI::App& app, ShapesOptions& options);

// The table of every shape, or one shape in full, on `out`; with --plot, the picture too. A malformed
// --params or --range throws frontend::SystemFileError, a module that cannot be loaded LoadError; parameters
// the shape's validator refuses are an error raised by the module, reported on `err` (Raised).
CallOutcome runShapes(const ShapesOptions& options, std::ostream& out, std::ostream& err);

}  // namespace korvan::cli
