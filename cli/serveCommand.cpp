#include "cli/serveCommand.h"

#include "cli/activity.h"
#include "cli/explorerServer.h"
#include "cli/runCommand.h"

#include <korvan/frontend/callReport.h>
#include <korvan/frontend/systemFormats.h>

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <thread>

namespace korvan::cli {
namespace {

// SIGINT and SIGTERM held back from every thread while the server runs, so that one thread waits for them.
class StopSignals {
public:
    StopSignals() {
        sigemptyset(&set_);
        sigaddset(&set_, SIGINT);
        sigaddset(&set_, SIGTERM);
        pthread_sigmask(SIG_BLOCK, &set_, &previous_);
    }
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;
    ~StopSignals() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

    // The signal that came.
    int wait() const {
        int signal = 0;
        sigwait(&set_, &signal);
        return signal;
    }

private:
    sigset_t set_{};
    sigset_t previous_{};
};

// The port listened on: the one asked for, or any free one for 0. Only SO_REUSEADDR (a restart may take
// the port back at once): the library's default adds SO_REUSEPORT, with which a second server would share
// a port already taken.
int boundPort(httplib::Server& server, const ServeOptions& options) {
    server.set_socket_options([](socket_t socket) {
        const int yes = 1;
        setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    const int port = options.port == 0 ? server.bind_to_any_port(options.host)
                                       : (server.bind_to_port(options.host, options.port) ? options.port : -1);
    if (port <= 0) {
        throw ServeError("cannot listen on " + urlHost(options.host) + ":" + std::to_string(options.port) +
                         ": the port is taken or the address is not one of this machine's");
    }
    return port;
}

// Where a browser on this machine finds the page.
std::string pageAddress(const std::string& host, int port) {
    const std::string name = host == "0.0.0.0" ? "127.0.0.1" : host == "::" ? "::1" : host;
    return "http://" + urlHost(name) + ":" + std::to_string(port) + "/";
}

// The page edits the JSON document and saves it back, so an FLL or FCL file is sent to korvan convert first.
void requireJsonSystem(const std::string& path) {
    const std::optional<frontend::SystemFormat> format = frontend::extensionFormat(path);
    if (format && *format != frontend::SystemFormat::Json) {
        throw ServeError(path + ": korvan serve edits JSON system files only; convert it first: korvan convert " +
                         path + " " + std::filesystem::path(path).replace_extension(".json").string());
    }
}

}  // namespace

CLI::App* addServeCommand(CLI::App& app, ServeOptions& options) {
    CLI::App* command = app.add_subcommand(
        "serve",
        "Explore an inference system in the browser: a local page with a slider per input, the crisp outputs, "
        "the rules' firing strengths, the implied and aggregated sets and, for two inputs, the control surface; "
        "membership function parameters and rule weights can be edited and saved back to the file (the "
        "previous version kept as SYSTEM.json.bak). Every number comes from the module, as korvan run gives it. "
        "Ctrl-C stops it.");
    command
        ->add_option(
            "SYSTEM.json", options.systemPath,
            "The JSON system file, as korvan run reads it (an FLL or FCL file: korvan convert it to JSON first)")
        ->required();
    command->add_option("--module", options.modulePath,
                        std::string("The module file to call (default: ") + kDefaultModuleHelp + ")");
    command->add_option("--host", options.host,
                        "The address to listen on (default 127.0.0.1, this machine only; any other address lets "
                        "other machines read and change the system file, and is warned about)");
    command->add_option("--port", options.port, "The port to listen on (default 8080; 0 picks a free one)")
        ->check(CLI::Range(0, 65535));
    return command;
}

CallOutcome runServe(const ServeOptions& options, std::ostream& out, std::ostream& err) {
    setActivity("reading " + options.systemPath);
    requireJsonSystem(options.systemPath);
    const std::string modulePath = options.modulePath.empty() ? defaultModulePath() : options.modulePath;
    std::unique_ptr<ExplorerSession> session;
    try {
        setActivity("loading " + modulePath);
        std::shared_ptr<LoadedModule> module = loadModule(modulePath);
        setActivity("evaluating " + options.systemPath);
        session = openSession(options.systemPath, std::move(module));
    } catch (const HostError& raised) {
        frontend::printWarnings(err, raised.warnings());
        err << "korvan serve: " << options.systemPath << ": the module or a host-named method raised an error\n";
        frontend::printError(err, raised.record());
        return CallOutcome::Raised;
    }
    setActivity("serving " + options.systemPath);
    const StopSignals signals;
    httplib::Server server;
    const int port = boundPort(server, options);
    routeExplorer(server, *session, options.host, port);
    if (!isLoopbackHost(options.host)) {
        err << "korvan serve: warning: listening on " << urlHost(options.host)
            << ", not only this machine: whoever reaches it can read and change " << options.systemPath << '\n';
    }
    out << "korvan serve: " << pageAddress(options.host, port) << " (Ctrl-C stops it)" << std::endl;
    std::atomic<int> received{0};
    std::atomic<bool> ended{false};
    std::thread waiter([&] {
        received = signals.wait();
        // The address is printed before listening starts, and stop() acts only on a server that runs: a signal
        // sent at once waits for it, or it would be lost.
        while (!ended && !server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        server.stop();
    });
    server.listen_after_bind();
    ended = true;
    const bool signalled = received != 0;
    if (!signalled) pthread_kill(waiter.native_handle(), SIGTERM);
    waiter.join();
    if (!signalled) throw ServeError("stopped listening on " + pageAddress(options.host, port));
    err << "korvan serve: stopped by " << (received == SIGINT ? "SIGINT" : "SIGTERM") << '\n';
    return CallOutcome::Returned;
}

}  // namespace korvan::cli
