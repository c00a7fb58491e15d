/*
 * Connects an HTTP server to an ExplorerSession. Each request first passes checkRequest, which
 * answers refusals itself; the others reach a route, which calls the session's reply function and
 * sends its status and JSON body. Errors that arise outside those functions are turned into JSON
 * of the same shape by describeStatus and reportFault. The handlers keep a reference to the
 * session, so it must outlive the server.
 */
#include "cli/explorerServer.h"

#include "cli/explorerPage.h"

#include <arpa/inet.h>

#include <array>
#include <new>
#include <nlohmann/json.hpp>

namespace korvan::cli {
namespace {

// Serves both as the type of the replies and as the prefix a POST's Content-Type must have.
constexpr const char* kJson = "application/json";

// inet_pton takes only four decimal parts, so host names and short forms such as "127.1" are no
// match.
bool isIpv4(const std::string& text) {
    std::array<unsigned char, 4> address{};
    return inet_pton(AF_INET, text.c_str(), address.data()) == 1;
}

bool isIpv6(const std::string& text) {
    std::array<unsigned char, 16> address{};
    return inet_pton(AF_INET6, text.c_str(), address.data()) == 1;
}

bool isWildcard(const std::string& host) { return host == "0.0.0.0" || host == "::"; }

// The name part of a Host header, brackets kept; empty when the header does not end in ":port".
std::string hostName(const std::string& header, int port) {
    std::string suffix(1, ':');
    suffix += std::to_string(port);
    // The size test comes first, so the subtraction after it cannot wrap, and a header that is
    // only the port has no name. With port 8080, "[::1]:8080" gives "[::1]", while "localhost" and
    // ":8080" give "".
    if (header.size() <= suffix.size() || header.compare(header.size() - suffix.size(), suffix.size(), suffix) != 0)
        return "";
    return header.substr(0, header.size() - suffix.size());
}

bool isAddressLiteral(const std::string& name) {
    // An IPv6 address counts only in brackets, as a Host header writes it; a bare "::1" goes on to
    // the IPv4 test and fails there.
    if (name.size() > 2 && name.front() == '[' && name.back() == ']') return isIpv6(name.substr(1, name.size() - 2));
    return isIpv4(name);
}

void sendJson(httplib::Response& response, const ApiReply& reply) {
    response.status = reply.status;
    response.set_content(reply.body, kJson);
}

void sendError(httplib::Response& response, int status, const std::string& text) {
    // The replace handler writes invalid UTF-8 in the text as U+FFFD; nlohmann's default would
    // throw here, in the middle of reporting an error.
    sendJson(response, ApiReply{status, nlohmann::json{{"error", text}}.dump(
                                            -1, ' ', false, nlohmann::json::error_handler_t::replace)});
}

// Host, Origin and the body's type, before anything is routed.
httplib::Server::HandlerResponse checkRequest(const httplib::Request& request, httplib::Response& response,
                                              const std::string& host, int port) {
    if (!isOwnHost(request.get_header_value("Host"), host, port)) {
        sendError(response, 403, "the Host header does not name this server");
        return httplib::Server::HandlerResponse::Handled;
    }
    // Origin is checked only when sent, since browsers leave it out of ordinary page loads. An
    // origin of "null" lacks the scheme and is refused.
    if (request.has_header("Origin")) {
        const std::string origin = request.get_header_value("Origin");
        const std::string scheme = "http://";
        if (origin.compare(0, scheme.size(), scheme) != 0 || !isOwnHost(origin.substr(scheme.size()), host, port)) {
            sendError(response, 403, "the request comes from a page of another origin");
            return httplib::Server::HandlerResponse::Handled;
        }
    }
    // A prefix test, so "application/json; charset=utf-8" passes. A page of another origin cannot
    // send this type without the browser asking the server first, unlike a plain form's types.
    if (request.method == "POST" && request.get_header_value("Content-Type").rfind(kJson, 0) != 0) {
        sendError(response, 415, "the request body must be sent as application/json");
        return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
}

// Statuses the server itself sets (no route, a body too large) get a JSON message too.
httplib::Server::HandlerResponse describeStatus(const httplib::Request&, httplib::Response& response) {
    // A body means that a reply function or sendError has already worded the error; replacing it
    // would lose that message.
    if (!response.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
    const char* text = response.status == 404   ? "no such page: the explorer serves / and /api/..."
                       : response.status == 413 ? "the request body is too large"
                                                : "the request cannot be served";
    sendError(response, response.status, text);
    return httplib::Server::HandlerResponse::Handled;
}

void reportFault(const httplib::Request&, httplib::Response& response, std::exception_ptr fault) {
    try {
        std::rethrow_exception(fault);
    } catch (const std::bad_alloc&) {
        sendError(response, 500, "out of memory while answering the request");
    } catch (const std::exception& error) {
        sendError(response, 500, std::string("internal failure: ") + error.what());
    } catch (...) {
        sendError(response, 500, "internal failure");
    }
}

}  // namespace

bool isLoopbackHost(const std::string& host) {
    if (host == "localhost" || host == "::1") return true;
    std::array<unsigned char, 4> address{};
    return inet_pton(AF_INET, host.c_str(), address.data()) == 1 && address[0] == 127;
}

std::string urlHost(const std::string& host) {
    if (!isIpv6(host)) return host;
    std::string bracketed(1, '[');
    bracketed.append(host).push_back(']');
    return bracketed;
}

bool isOwnHost(const std::string& header, const std::string& host, int port) {
    const std::string name = hostName(header, port);
    if (name.empty()) return false;
    if (name == urlHost(host)) return true;
    if (isLoopbackHost(host) || isWildcard(host)) {
        if (name == "localhost" || name == "127.0.0.1" || name == "[::1]") return true;
    }
    // When listening on every address, the one the client used is not known in advance, so any
    // literal is accepted. Other names are not, since a name can be made to point here by whoever
    // controls it.
    return isWildcard(host) && isAddressLiteral(name);
}

void routeExplorer(httplib::Server& server, ExplorerSession& session, const std::string& host, int port) {
    server.set_payload_max_length(kMaxRequestBytes);
    server.set_default_headers({{"Cache-Control", "no-store"},
                                {"X-Content-Type-Options", "nosniff"},
                                {"X-Frame-Options", "DENY"},
                                {"Referrer-Policy", "no-referrer"}});
    // host and port are captured by value because the handler runs long after this function's
    // parameters are gone.
    server.set_pre_routing_handler([host, port](const httplib::Request& request, httplib::Response& response) {
        return checkRequest(request, response, host, port);
    });
    // The wrapper type picks the overload whose handler returns a HandlerResponse;
    // set_error_handler also accepts handlers that return nothing.
    server.set_error_handler(httplib::Server::HandlerWithResponse(describeStatus));
    server.set_exception_handler(reportFault);
    server.Get("/", [](const httplib::Request&, httplib::Response& response) {
        // Nothing from elsewhere: the page's own script and styles, and the pictures it draws.
        response.set_header("Content-Security-Policy",
                            "default-src 'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline'; "
                            "img-src data:; connect-src 'self'; form-action 'none'; frame-ancestors 'none'");
        response.set_content(kExplorerPage, "text/html; charset=utf-8");
    });
    server.Get("/api/system", [&session](const httplib::Request&, httplib::Response& response) {
        sendJson(response, systemReply(session));
    });
    server.Get("/api/surface", [&session](const httplib::Request&, httplib::Response& response) {
        sendJson(response, surfaceReply(session));
    });
    server.Post("/api/evaluate", [&session](const httplib::Request& request, httplib::Response& response) {
        sendJson(response, evaluateReply(session, request.body));
    });
    server.Post("/api/edit", [&session](const httplib::Request& request, httplib::Response& response) {
        sendJson(response, editReply(session, request.body));
    });
    server.Post("/api/save", [&session](const httplib::Request&, httplib::Response& response) {
        sendJson(response, saveReply(session));
    });
}

}  // namespace korvan::cli
