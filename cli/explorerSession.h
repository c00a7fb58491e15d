// The system `korvan serve` explores: its file, its parsed document, the checked system and the loaded
// module, with the JSON API's answers computed from them. One lock serialises every call into the
// module and every change of the state, whatever number of threads serve requests.
//
// Every number an answer holds is what `korvan run --inputs ... --format json` prints for the same
// system and inputs (the same chain, the same writer), and every message one a run of the same file
// would print.
#pragma once

#include <korvan/frontend/jsonReader.h>
#include <korvan/frontend/resultFormat.h>
#include <korvan/frontend/surfacePlot.h>
#include <korvan/frontend/systemFile.h>

#include <korvan/host.hpp>

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace korvan::cli {

struct ExplorerSession {
    std::string path;
    std::shared_ptr<LoadedModule> module;
    frontend::JsonDocument document;  // as read, with the edits applied since
    frontend::SystemSpec system;
    frontend::MembershipCurves curves;
    std::vector<frontend::SurfaceGrid> surfaces;  // per output, for a system of two inputs; else none
    std::mutex lock;
};

// Points per input of the control surface: fewer than `korvan run --surface` draws by default, as every
// accepted edit computes it again.
inline constexpr int32_t kSurfaceGrid = 21;

// Reads and checks the system file (SystemFileError as `korvan run` raises it) and evaluates what the
// page first shows; a raise of the module comes back as HostError.
std::unique_ptr<ExplorerSession> openSession(const std::string& path, std::shared_ptr<LoadedModule> module);

// An answer of the API: the HTTP status and a JSON document.
struct ApiReply {
    int status = 200;
    std::string body;
};

// GET /api/system: the variables with their functions' parameters as the file writes them, the rules
// with their weights, and the inputs to start from (the file's first case of "values", else the middle
// of each range).
ApiReply systemReply(ExplorerSession& session);

// POST /api/evaluate {"inputs": [...] | {...}} (as "values" writes one case): {"run": the document of
// `korvan run --format json` for that case, "texts": {"outputs", "strengths"} its numbers as that document
// writes them, "plot": the SVG `korvan run --plot` draws for it, "surfaces": per output the SVG of `korvan
// run --surface --grid 21` with the inputs marked (none unless the system has two inputs)}; a mistake in
// the inputs is 422 {"error", "field": "inputs"}, a raise 422 {"error"}.
ApiReply evaluateReply(ExplorerSession& session, std::string_view body);

// POST /api/edit {"field": ["inputs"|"outputs", v, "mfs", k, "params", p] | ["rules", r, "weight"],
// "value": text or number, "inputs": the inputs to check with}: applied when the system file reader and
// the module accept the edited system ({"applied": true}), else 422 {"error", "field"} and nothing changes.
ApiReply editReply(ExplorerSession& session, std::string_view body);

// GET /api/surface: the numbers the surfaces show, {"inputs": [x, y], "x", "y", "outputs": [{"name",
// "values"}]}, "x", "y" and "outputs" empty unless the system has two inputs.
ApiReply surfaceReply(ExplorerSession& session);

// POST /api/save: the document written over the system file (fileReplace.h), {"saved", "backup"}.
ApiReply saveReply(ExplorerSession& session);

}  // namespace korvan::cli
