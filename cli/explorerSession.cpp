/*
 * Keeps a system file open for exploring and answers the API's requests about it. openSession
 * loads the document and derives from it the parsed system, the membership curves and the
 * surfaces; the reply functions read these, and editReply replaces all four together, so they
 * always describe the same document. Each reply function holds the session's lock while it uses
 * that state and the module. Edits stay in memory until saveReply writes the document to the file.
 */
#include "cli/explorerSession.h"

#include "cli/documentText.h"
#include "cli/fileReplace.h"

#include <korvan/frontend/callReport.h>
#include <korvan/frontend/crispEvaluation.h>
#include <korvan/frontend/inputText.h>
#include <korvan/frontend/svgPlot.h>

#include <algorithm>
#include <sstream>
#include <stdexcept>

namespace korvan::cli {

using namespace frontend;

namespace {

using Json = nlohmann::ordered_json;

// A request the API cannot take: 400 with the text.
class RequestError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// dump throws on a string that is not valid UTF-8.
ApiReply reply(int status, const Json& document) { return ApiReply{status, document.dump()}; }

// `field` tells the page which entry the error belongs to, as "inputs" or an edit's path such as
// ["rules", 0, "weight"]. Null, the default, leaves the member out of the reply.
ApiReply errorReply(int status, const std::string& text, const Json& field = nullptr) {
    Json document{{"error", text}};
    if (!field.is_null()) document["field"] = field;
    return reply(status, document);
}

Json requestObject(std::string_view body) {
    JsonDocument request;
    try {
        request = parseJson(body);
    } catch (const JsonTextError& fault) {
        throw RequestError("the request is not JSON: " + (fault.position.empty() ? "" : fault.position + ": ") +
                           fault.what());
    }
    if (!request.json().is_object()) throw RequestError("the request is not a JSON object");
    return std::move(request.json());
}

// The result refers into `request`, which must outlive it.
const Json& requiredMember(const Json& request, const char* key) {
    const auto found = request.find(key);
    if (found == request.end()) throw RequestError(std::string("the request has no \"") + key + "\"");
    return *found;
}

// The system a document describes, or SystemFileError worded as `korvan run` words it for the file.
SystemSpec checkedSystem(const std::string& path, const Json& document) {
    try {
        return parseSystem(document);
    } catch (const SystemFileError& fault) {
        throw SystemFileError(escapedText(path) + ": " + fault.what());
    }
}

// What `korvan run FILE --inputs ...` prints on standard error when the case raised.
std::string raisedText(const std::vector<WarningRecord>& caseWarnings, const HostError& raised) {
    std::vector<WarningRecord> warnings;
    // The case's warnings come first, then those the error carries, each message once: A, B from
    // the case and B, C from the error print as A, B, C.
    for (const std::vector<WarningRecord>* list : {&caseWarnings, &raised.warnings()}) {
        for (const WarningRecord& warning : *list) {
            const auto same = [&](const WarningRecord& seen) { return seen.message == warning.message; };
            if (std::none_of(warnings.begin(), warnings.end(), same)) warnings.push_back(warning);
        }
    }
    std::ostringstream text;
    printWarnings(text, warnings);
    text << "korvan run: case 1: the module or a host-named method raised an error\n";
    printError(text, raised.record());
    return text.str();
}

// The control surfaces of a system of two inputs; a raise as HostError.
std::vector<SurfaceGrid> surfacesOf(LoadedModule& module, const SystemSpec& system) {
    // An empty list is the normal result for one input or for three and more; the callers then
    // show no surface.
    if (system.inputs.size() != 2) return {};
    return surfaceGrids(module, system, kSurfaceGrid);
}

// One case of crisp inputs through the chain; a raise as the text `korvan run` prints.
class CaseRaised : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

CrispCase evaluatedCase(LoadedModule& module, const SystemSpec& system, const std::vector<float>& inputs) {
    // Declared outside the try block so that the handler can still read the warnings gathered
    // before the raise.
    std::vector<CrispCase> cases = crispCases({inputs});
    try {
        evaluateCrispCases(module, system, cases);
    } catch (const HostError& raised) {
        throw CaseRaised(raisedText(cases[0].warnings, raised));
    }
    return std::move(cases[0]);
}

// Two kinds of failure leave here: a missing "inputs" is a RequestError, values that do not fit
// the system a SystemFileError. The callers choose the status for the second.
std::vector<float> inputsOf(const SystemSpec& system, const Json& request) {
    return parseInputValues(system, requiredMember(request, "inputs"), "inputs");
}

// Numbers travel as strings because JSON has no NaN or infinity; nlohmann would write null for
// them.
Json textList(const std::vector<float>& numbers) {
    Json list = Json::array();
    for (const float number : numbers) list.push_back(numberText(number));
    return list;
}

// A parameter or weight as the file writes it: a string's own text, a number's JSON text.
std::string fieldText(const Json& value) { return value.is_string() ? value.get<std::string>() : value.dump(); }

Json variablesOf(const Json& variables) {
    Json list = Json::array();
    for (const Json& variable : variables) {
        Json mfs = Json::array();
        for (const Json& mf : variable["mfs"]) {
            Json params = Json::array();
            for (const Json& param : mf["params"]) params.push_back(fieldText(param));
            mfs.push_back({{"name", mf["name"]}, {"type", mf["type"]}, {"params", params}});
        }
        list.push_back({{"name", variable["name"]}, {"mfs", mfs}});
    }
    return list;
}

// Pairs by position: `variables` must list the same variables in the same order as `specs`.
void addRanges(Json& variables, const std::vector<VariableSpec>& specs) {
    for (size_t v = 0; v < specs.size(); ++v) variables[v]["range"] = textList({specs[v].low, specs[v].high});
}

// The first row of the file's values if it has any, otherwise the middle of each input's range: 10
// to 30 gives 10 + 20 / 2 = 20.
std::vector<float> startingInputs(const SystemSpec& system) {
    if (!system.values.empty()) return system.values[0];
    std::vector<float> inputs;
    for (const VariableSpec& input : system.inputs) inputs.push_back(input.low + (input.high - input.low) / 2.0f);
    return inputs;
}

// The field an edit names, if it is a parameter of a membership function or a rule's weight.
bool editableField(const Json& field) {
    // Only non-negative integers count as an index; -1 and 1.0 are refused here, so fieldValue can
    // read each index as a size_t.
    const auto index = [&](size_t at) { return field[at].is_number_unsigned(); };
    if (!field.is_array()) return false;
    // The long form is a path such as ["inputs", 0, "mfs", 1, "params", 2]: the third parameter of
    // the first input's second function. Names, types and ranges match neither form and so cannot
    // be edited.
    if (field.size() == 6)
        return (field[0] == "inputs" || field[0] == "outputs") && index(1) && field[2] == "mfs" && index(3) &&
               field[4] == "params" && index(5);
    return field.size() == 3 && field[0] == "rules" && index(1) && field[2] == "weight";
}

// The value the field names in the document; a rule without a weight gets one.
Json& fieldValue(Json& document, const Json& field) {
    // Walks down one step per path element and expects a path that editableField accepted. For
    // ["rules", 1, "weight"] it goes from the document to the rules, to the second rule, then to
    // its weight.
    Json* at = &document;
    for (size_t step = 0; step < field.size(); ++step) {
        const bool last = step + 1 == field.size();
        if (field[step].is_string()) {
            const std::string& key = field[step].get_ref<const std::string&>();
            // Checked before the lookup, because operator[] on a non-const object would insert a
            // missing key as null. Only a final "weight" may be inserted that way, and the caller
            // then assigns it.
            if (!at->is_object() || (!at->contains(key) && !(last && key == "weight")))
                throw RequestError("the system has no field " + field.dump());
            at = &(*at)[key];
        } else {
            const size_t index = field[step].get<size_t>();
            if (!at->is_array() || index >= at->size()) throw RequestError("the system has no field " + field.dump());
            at = &(*at)[index];
        }
    }
    return *at;
}

// An edit's new value: number text becomes a JSON number, other text (NaN, Inf, a hexadecimal float) stays
// a string, which the reader then reads or refuses as it would in the file.
Json editedValue(const Json& value) {
    if (value.is_number()) return value;
    if (!value.is_string()) throw RequestError("\"value\" is not a number or a string");
    try {
        JsonDocument number = parseJson(value.get_ref<const std::string&>());
        // Text that is valid JSON but no number, such as "true", falls through and stays a string
        // like text that does not parse.
        if (number.json().is_number()) return std::move(number.json());
    } catch (const JsonTextError&) {
    }
    return value;
}

// Everything but the lock: the request is parsed first, its faults become 400.
template <typename Answer>
ApiReply answered(const Answer& answer) {
    // Other exceptions, such as std::bad_alloc, pass through to the server's exception handler,
    // which answers 500.
    try {
        return answer();
    } catch (const RequestError& fault) {
        return errorReply(400, fault.what());
    } catch (const SaveError& fault) {
        return errorReply(500, fault.what());
    }
}

}  // namespace

std::unique_ptr<ExplorerSession> openSession(const std::string& path, std::shared_ptr<LoadedModule> module) {
    auto session = std::make_unique<ExplorerSession>();
    session->path = path;
    session->module = std::move(module);
    // The order matters: the system is parsed from the document, and the curves and surfaces are
    // computed from the system with the module. Any failure leaves by exception, so no half-filled
    // session is returned.
    session->document = readJsonFile(path);
    session->system = checkedSystem(path, session->document);
    session->curves = membershipCurves(*session->module, session->system);
    session->surfaces = surfacesOf(*session->module, session->system);
    return session;
}

ApiReply systemReply(ExplorerSession& session) {
    const std::lock_guard<std::mutex> hold(session.lock);
    const Json& document = session.document.json();
    const SystemSpec& system = session.system;
    // "inputs" may be absent and then counts as an empty list; the other lookups on the const
    // document need their keys to be present.
    Json inputs = variablesOf(document.value("inputs", Json::array()));
    addRanges(inputs, system.inputs);
    Json outputs = variablesOf(document["outputs"]);
    addRanges(outputs, system.outputs);
    Json rules = Json::array();
    for (size_t r = 0; r < system.rules.size(); ++r) {
        const Json& rule = document["rules"][r];
        // A rule without a weight in the document is shown with weight 1, though the document
        // itself is left as it is.
        rules.push_back({{"label", ruleLabel(system, r)},
                         {"weight", rule.contains("weight") ? fieldText(rule["weight"]) : numberText(1.0f)}});
    }
    return reply(200, {{"file", session.path},
                       {"inputs", inputs},
                       {"outputs", outputs},
                       {"rules", rules},
                       {"start", textList(startingInputs(system))}});
}

ApiReply evaluateReply(ExplorerSession& session, std::string_view body) {
    return answered([&] {
        const Json request = requestObject(body);
        // Taken after the body is parsed, so a malformed request never waits for an evaluation in
        // progress. It is held to the end, which also keeps two requests from running the module
        // at once.
        const std::lock_guard<std::mutex> hold(session.lock);
        const SystemSpec& system = session.system;
        std::vector<float> inputs;
        try {
            inputs = inputsOf(system, request);
        } catch (const SystemFileError& fault) {
            // The request was well formed but its values do not suit the system, hence 422 and the
            // field, where a missing "inputs" gets 400.
            return errorReply(422, fault.what(), "inputs");
        }
        std::vector<CrispCase> cases;
        try {
            cases.push_back(evaluatedCase(*session.module, system, inputs));
        } catch (const CaseRaised& raised) {
            return errorReply(422, raised.what());
        }
        const SamplePoints points = samplePoints(system);
        std::ostringstream run;
        writeCrispResults(run, ResultFormat::Json, system, points, cases);
        CrispPlotParts parts;
        try {
            parts = crispPlotParts(system, cases[0]);
        } catch (const HostError& raised) {
            // Preparing the plot can raise even after the case itself succeeded; the reply is then
            // the error alone, without the results.
            return errorReply(422, raisedText(cases[0].warnings, raised));
        }
        Json surfaces = Json::array();
        // The grids were computed when the system was loaded or edited; only the drawing depends
        // on the current inputs.
        for (const SurfaceGrid& surface : session.surfaces) surfaces.push_back(renderSurface(system, surface, inputs));
        const Json rest{
            {"texts",
             {{"outputs", textList(cases[0].outputs)}, {"strengths", textList(cases[0].implication.strengths)}}},
            {"plot", renderPlot(system, points, cases[0].implication, session.curves, parts)},
            {"surfaces", surfaces}};
        std::string text = run.str();
        text.pop_back();
        // Joins two JSON texts without parsing the first again, so the run's numbers stay as
        // writeCrispResults wrote them. Dropping the opening brace of `rest` lets its members
        // follow: {"run":R + , + "texts":...} is one object.
        return ApiReply{200, "{\"run\":" + text + "," + rest.dump().substr(1)};
    });
}

ApiReply editReply(ExplorerSession& session, std::string_view body) {
    return answered([&] {
        const Json request = requestObject(body);
        const Json& field = requiredMember(request, "field");
        if (!editableField(field))
            throw RequestError("\"field\" names neither a membership function's parameter nor a rule's weight");
        const Json value = editedValue(requiredMember(request, "value"));
        const std::lock_guard<std::mutex> hold(session.lock);
        // The edit is made on a copy, and everything below is computed from it. A refused value or
        // a raise therefore returns with the session as it was.
        JsonDocument candidate(session.document.json());
        fieldValue(candidate.json(), field) = value;
        SystemSpec system;
        try {
            system = checkedSystem(session.path, candidate);
        } catch (const SystemFileError& fault) {
            return errorReply(422, std::string("korvan: ") + fault.what(), field);
        }
        std::vector<float> inputs;
        try {
            inputs = inputsOf(system, request);
        } catch (const SystemFileError& fault) {
            // The inputs only accompany the edit, so a fault in them is a bad request (400) and is
            // not blamed on the edited field.
            throw RequestError(fault.what());
        }
        MembershipCurves curves;
        std::vector<SurfaceGrid> surfaces;
        try {
            // The result is discarded: the call is there to find out whether the edited system
            // raises for the current inputs, before the edit is accepted.
            evaluatedCase(*session.module, system, inputs);
            curves = membershipCurves(*session.module, system);
            surfaces = surfacesOf(*session.module, system);
        } catch (const CaseRaised& raised) {
            return errorReply(422, raised.what(), field);
        } catch (const HostError& raised) {
            // Raised by the curves or surfaces, outside any case, so there are no case warnings to
            // add.
            return errorReply(422, raisedText({}, raised), field);
        }
        // Reached only when every step succeeded. The four are replaced under the same lock, so no
        // other request sees a new document beside old curves.
        session.document = std::move(candidate);
        session.system = std::move(system);
        session.curves = std::move(curves);
        session.surfaces = std::move(surfaces);
        return reply(200, {{"applied", true}});
    });
}

ApiReply surfaceReply(ExplorerSession& session) {
    const std::lock_guard<std::mutex> hold(session.lock);
    const SystemSpec& system = session.system;
    Json outputs = Json::array();
    for (const SurfaceGrid& surface : session.surfaces)
        outputs.push_back({{"name", system.outputs[surface.output].name}, {"values", textList(surface.values)}});
    Json names = Json::array();
    for (const VariableSpec& input : system.inputs) names.push_back(input.name);
    const auto axis = [&](size_t i) {
        // Without surfaces both axes are empty arrays. Otherwise the first grid's axes stand for
        // all outputs, as every grid is computed over the same two inputs.
        return session.surfaces.empty() ? Json::array() : textList(session.surfaces[0].axes[i]);
    };
    return reply(200, {{"inputs", names}, {"x", axis(0)}, {"y", axis(1)}, {"outputs", outputs}});
}

ApiReply saveReply(ExplorerSession& session) {
    return answered([&] {
        // Held during the write too, so no edit can change the document while it is being turned
        // into text and saved.
        const std::lock_guard<std::mutex> hold(session.lock);
        replaceFileKeepingBackup(session.path, documentText(session.document.json()));
        return reply(200, {{"saved", session.path}, {"backup", session.path + ".bak"}});
    });
}

}  // namespace korvan::cli
