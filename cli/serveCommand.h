// `korvan serve SYSTEM.json`: an explorer of the system in the browser. It serves one page and its JSON
// API on 127.0.0.1 (another address only when asked, with a warning), prints the page's address and runs
// until SIGINT or SIGTERM.
#pragma once

#include "cli/callCommand.h"

#include <CLI/CLI.hpp>

#include <cstdint>
#include <ostream>
#include <stdexcept>
#include <string>

namespace korvan::cli {

struct ServeOptions {
    std::string systemPath;
    std::string modulePath;  // empty: the module file installed with korvan
    std::string host = "127.0.0.1";
    int32_t port = 8080;  // 0: any free port
};

// The server cannot listen where it was asked to, or stopped listening on its own.
class ServeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Adds the subcommand "serve" with its options, filling `options` when it is parsed.
CLI::App* addServeCommand(CLI::App& app, ServeOptions& options);

// Serves until a stop signal: the address on `out`, warnings and the stop on `err`. A faulty system file
// throws SystemFileError, a module that cannot be loaded LoadError, an address it cannot listen on
// ServeError; a raise of the module while the page's first values are computed is reported on `err`
// (Raised).
CallOutcome runServe(const ServeOptions& options, std::ostream& out, std::ostream& err);

}  // namespace korvan::cli
