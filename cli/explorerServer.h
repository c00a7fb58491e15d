// The HTTP side of `korvan serve`: one page and its JSON API over an ExplorerSession, and nothing else
// (no file is served by path). Requests must name this server in Host (and in Origin when they carry one),
// so a page elsewhere cannot reach it through a name of its own that points here; a POST must say its body
// is JSON and keep it under kMaxRequestBytes.
#pragma once

#include "cli/explorerSession.h"

#include <httplib.h>

#include <cstddef>
#include <string>

namespace korvan::cli {

inline constexpr size_t kMaxRequestBytes = 64 * 1024;

// Whether `host` is a loopback address or name: 127.0.0.0/8, ::1, localhost.
bool isLoopbackHost(const std::string& host);

// The host as a URL writes it: an IPv6 address in brackets.
std::string urlHost(const std::string& host);

// Whether a Host header names this server, listening on `host` and `port`: the host itself or a loopback
// name with the port; on every address (0.0.0.0 or ::) also any address literal with the port.
bool isOwnHost(const std::string& header, const std::string& host, int port);

// The routes and checks for `session`, served on `host` and `port`. The server is not started.
void routeExplorer(httplib::Server& server, ExplorerSession& session, const std::string& host, int port);

}  // namespace korvan::cli
