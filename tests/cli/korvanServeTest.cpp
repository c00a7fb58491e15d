// `korvan serve` as a browser and an attacker reach it, over HTTP: every number against `korvan run` on the
// same file and inputs, edits refused with the message `korvan run` prints for the edited file, the save
// with its backup, requests of other origins, malformed and oversized requests, concurrent requests, the
// stop signals and the addresses it listens on.
#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <korvan/frontend/systemFile.h>
#include "support/programRun.h"
#include "support/testSupport.h"
#include "support/xmlCheck.h"

namespace {

using Json = nlohmann::ordered_json;
using testing_support::contentsOf;
using testing_support::ProgramRun;
using testing_support::sameBits;
using testing_support::shellQuoted;

const char* const kExamples[] = {"heating.json", "braking.json", "service.json"};

ProgramRun korvan(const std::string& arguments) { return testing_support::runProgram(KORVAN_EXECUTABLE, arguments); }

// A folder of its own per test, holding a copy of an example.
std::string copiedExample(const std::string& name, const std::string& folderName) {
    const std::string folder = testing_support::scratchFolder() + folderName + "/";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file(std::string(KORVAN_EXAMPLES_DIR) + "/" + name, folder + name);
    return folder + name;
}

// `korvan serve SYSTEM --port 0 EXTRA...` in the background; its output goes to files beside the system.
class Served {
public:
    explicit Served(const std::string& system, const std::vector<std::string>& extra = {})
        : out_(system + ".out"), err_(system + ".err") {
        std::vector<std::string> arguments{KORVAN_EXECUTABLE, "serve", system, "--port", "0"};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        // Emptied before the program starts, so that nothing an earlier run printed is read as its address.
        const int out = open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open(err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        pid_ = fork();
        if (pid_ == 0) {
            dup2(out, 1);
            dup2(err, 2);
            std::vector<char*> argv;
            for (std::string& argument : arguments) argv.push_back(argument.data());
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(out);
        close(err);
        const std::regex address(R"(http://(\S+):(\d+)/)");
        for (int attempt = 0; attempt < 400 && port_ == 0; ++attempt) {
            std::smatch found;
            const std::string printed = contentsOf(out_);
            if (std::regex_search(printed, found, address)) {
                host_ = found[1];
                port_ = std::stoi(found[2]);
            } else if (waitpid(pid_, &status_, WNOHANG) == pid_) {
                pid_ = -1;
                break;
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(25));
            }
        }
    }
    Served(const Served&) = delete;
    Served& operator=(const Served&) = delete;
    ~Served() {
        if (pid_ > 0) stop(SIGKILL);
    }

    int port() const { return port_; }
    std::string printed() const { return contentsOf(out_); }
    std::string errors() const { return contentsOf(err_); }

    httplib::Client client() const {
        httplib::Client client("127.0.0.1", port_);
        client.set_read_timeout(60, 0);
        return client;
    }

    // The document a GET answers with 200; null (and a failure) otherwise.
    Json getJson(const std::string& path) const {
        httplib::Client connection = client();
        const auto answer = connection.Get(path);
        if (!answer || answer->status != 200) {
            ADD_FAILURE() << "GET " << path << ": " << (answer ? answer->body : "no answer");
            return nullptr;
        }
        return Json::parse(answer->body);
    }

    // Sends the signal and waits for the exit status (-1 when it did not exit normally).
    int stop(int signal) {
        if (pid_ > 0) {
            kill(pid_, signal);
            waitpid(pid_, &status_, 0);
            pid_ = -1;
        }
        return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
    }

private:
    std::string out_;
    std::string err_;
    pid_t pid_ = -1;
    int status_ = 0;
    std::string host_;
    int port_ = 0;
};

httplib::Result postJson(httplib::Client& client, const std::string& path, const std::string& body) {
    return client.Post(path.c_str(), body, "application/json");
}

// The inputs as the page sends them: one text per input.
Json inputTexts(const std::vector<std::string>& values) { return Json(values); }

std::string listText(const std::vector<std::string>& values) {
    std::string text;
    for (const std::string& value : values) text += (text.empty() ? "" : ",") + value;
    return text;
}

// The "run" member of an evaluation, as the server wrote it.
std::string runText(const std::string& body) {
    const std::string start = "{\"run\":";
    const size_t end = body.find(",\"texts\":");
    EXPECT_EQ(body.compare(0, start.size(), start), 0) << body;
    EXPECT_NE(end, std::string::npos) << body;
    return body.substr(start.size(), end - start.size());
}

std::vector<float> singlesOf(const Json& numbers, const std::string& place) {
    std::vector<float> values;
    for (const Json& number : numbers) {
        values.push_back(number.is_string() ? korvan::frontend::parseSingleText(number.get<std::string>(), place)
                                            : korvan::frontend::parseSingle(number, place));
    }
    return values;
}

std::vector<float> namedSingles(const Json& numbers) {
    Json list = Json::array();
    for (const auto& [name, number] : numbers.items()) list.push_back(number);
    return singlesOf(list, "outputs");
}

// The server's evaluation of the inputs: 200 and its document.
Json evaluation(Served& served, const std::vector<std::string>& inputs) {
    httplib::Client client = served.client();
    const auto answer = postJson(client, "/api/evaluate", Json{{"inputs", inputTexts(inputs)}}.dump());
    if (!answer || answer->status != 200) {
        ADD_FAILURE() << "evaluating " << listText(inputs) << ": " << (answer ? answer->body : "no answer");
        return nullptr;
    }
    return Json::parse(answer->body);
}

// An evaluation answered by the server is byte for byte the document `korvan run --inputs` prints for the
// same file and inputs, its picture the one `--plot` draws, and the texts it shows read back to the same bits.
void expectEvaluationIsRun(Served& served, const std::string& system, const std::vector<std::string>& inputs) {
    SCOPED_TRACE(system + " --inputs " + listText(inputs));
    httplib::Client client = served.client();
    const auto answer = postJson(client, "/api/evaluate", Json{{"inputs", inputTexts(inputs)}}.dump());
    ASSERT_TRUE(answer);
    ASSERT_EQ(answer->status, 200) << answer->body;
    const std::string plot = system + ".plot.svg";
    const ProgramRun run = korvan("run " + shellQuoted(system) + " --format json --inputs " + listText(inputs) +
                                  " --plot " + shellQuoted(plot));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(runText(answer->body) + "\n", run.out);
    const Json reply = Json::parse(answer->body);
    const Json document = Json::parse(run.out);
    const Json& expected = document["cases"][0];
    EXPECT_TRUE(sameBits(namedSingles(expected["outputs"]), singlesOf(reply["texts"]["outputs"], "texts")));
    EXPECT_TRUE(
        sameBits(singlesOf(expected["strengths"], "strengths"), singlesOf(reply["texts"]["strengths"], "texts")));
    EXPECT_EQ(reply["plot"], contentsOf(plot));
}

TEST(KorvanServe, EveryNumberIsWhatKorvanRunGivesForTheSameInputs) {
    const std::vector<std::vector<std::string>> cases[] = {
        {{"14", "-1"}, {"21", "0"}, {"5", "2"}, {"30", "-2"}, {"17.25", "0.3"}, {"40", "0"}, {"NaN", "1"}},
        {{"120", "15"}, {"0", "0"}, {"200", "100"}, {"55.5", "42"}, {"0x1.8p+6", "7"}},
        {{"3", "8"}, {"7", "2"}, {"10", "10"}, {"0", "0"}, {"-0", "4.75"}},
    };
    for (size_t e = 0; e < std::size(kExamples); ++e) {
        const std::string system = copiedExample(kExamples[e], "numbers");
        Served served(system);
        ASSERT_NE(served.port(), 0) << served.errors();
        for (const std::vector<std::string>& inputs : cases[e]) expectEvaluationIsRun(served, system, inputs);
    }
}

TEST(KorvanServe, TheSurfaceIsTheCrispOutputsOverAGridOfBothInputs) {
    const std::string system = copiedExample("heating.json", "surface");
    Served served(system);
    ASSERT_NE(served.port(), 0) << served.errors();
    const Json surface = served.getJson("/api/surface");
    const size_t width = surface["x"].size();
    ASSERT_EQ(surface["inputs"], Json({"temperature", "trend"}));
    ASSERT_EQ(width, surface["y"].size());
    EXPECT_EQ(surface["x"].front(), "5");
    EXPECT_EQ(surface["x"].back(), "30");
    EXPECT_EQ(surface["y"].front(), "-2");
    EXPECT_EQ(surface["y"].back(), "2");
    // Corner and inside points against korvan run.
    for (const auto& [i, j] : {std::pair<size_t, size_t>{0, 0}, {width - 1, width - 1}, {3, 7}, {width / 2, 1}}) {
        const std::string inputs = surface["x"][i].get<std::string>() + "," + surface["y"][j].get<std::string>();
        SCOPED_TRACE(inputs);
        const ProgramRun run = korvan("run " + shellQuoted(system) + " --format json --inputs " + inputs);
        ASSERT_EQ(run.status, 0) << run.err;
        const std::vector<float> expected = namedSingles(Json::parse(run.out)["cases"][0]["outputs"]);
        for (size_t o = 0; o < expected.size(); ++o) {
            const Json& values = surface["outputs"][o]["values"];
            EXPECT_TRUE(sameBits(expected[o], singlesOf(Json::array({values[j * width + i]}), "surface")[0]));
        }
    }
}

// Each output's surface is the picture `korvan run --surface` draws on the same grid, with the inputs marked
// when their ranges hold them.
TEST(KorvanServe, TheSurfacesAreKorvanRunsPicturesWithTheInputsMarked) {
    const std::vector<std::string> cases[] = {{"14", "-1"}, {"120", "15"}, {"3", "8"}};
    const std::vector<std::string> unmarked[] = {{"40", "0"}, {"NaN", "42"}, {"-1", "4"}};
    for (size_t e = 0; e < std::size(kExamples); ++e) {
        const std::string system = copiedExample(kExamples[e], "surfaces");
        SCOPED_TRACE(system);
        Served served(system);
        ASSERT_NE(served.port(), 0) << served.errors();
        const Json grid = served.getJson("/api/surface");
        const Json marked = evaluation(served, cases[e]);
        const Json plain = evaluation(served, unmarked[e]);
        ASSERT_EQ(marked["surfaces"].size(), grid["outputs"].size());
        ASSERT_EQ(plain["surfaces"].size(), grid["outputs"].size());
        for (size_t o = 0; o < grid["outputs"].size(); ++o) {
            const std::string name = grid["outputs"][o]["name"];
            SCOPED_TRACE(name);
            const std::string picture = system + ".surface.svg";
            const ProgramRun run =
                korvan("run " + shellQuoted(system) + " --format csv --surface " + shellQuoted(picture) + " --grid " +
                       std::to_string(grid["x"].size()) + " --output " + shellQuoted(name));
            ASSERT_EQ(run.status, 0) << run.err;
            const std::string drawn = contentsOf(picture);
            EXPECT_EQ(plain["surfaces"][o], drawn);
            std::string shown = marked["surfaces"][o];
            const size_t begin = shown.find("<g id=\"marker\">");
            ASSERT_NE(begin, std::string::npos);
            const size_t end = shown.find("</g>\n", begin) + 5;
            EXPECT_NE(shown.substr(begin, end - begin).find("<circle"), std::string::npos);
            EXPECT_EQ(shown.erase(begin, end - begin), drawn);
        }
    }
}

TEST(KorvanServe, TheSystemIsDescribedAsTheFileWritesIt) {
    const std::string system = copiedExample("service.json", "describe");
    Served served(system);
    ASSERT_NE(served.port(), 0) << served.errors();
    const Json description = served.getJson("/api/system");
    EXPECT_EQ(description["inputs"][1]["mfs"][0]["params"], Json({"0", "0", "1", "3"}));
    EXPECT_EQ(description["outputs"][0]["range"], Json({"0", "30"}));
    EXPECT_EQ(description["rules"][3]["weight"], "0.5");
    EXPECT_EQ(description["rules"][0]["weight"], "1");
    EXPECT_EQ(description["rules"][0]["label"], "rule 1");
    EXPECT_EQ(description["start"], Json({"3", "8"}));
}

struct RefusedRequest {
    const char* what;
    const char* method;
    const char* path;
    httplib::Headers headers;  // the port is appended to a Host or Origin ending in ':'
    std::string body;
    int status;
    const char* message;  // a part of the error's text
};

httplib::Headers withPort(const httplib::Headers& headers, int port) {
    httplib::Headers completed;
    for (const auto& [name, value] : headers)
        completed.emplace(name, !value.empty() && value.back() == ':' ? value + std::to_string(port) : value);
    return completed;
}

TEST(KorvanServe, RequestsItShouldNotServeAreRefusedWithAMessage) {
    const std::string evaluate = R"({"inputs": ["3", "8"]})";
    const RefusedRequest requests[] = {
        {"a name that points here", "GET", "/api/system", {{"Host", "attacker.example:"}}, "", 403, "Host"},
        {"another port", "GET", "/", {{"Host", "127.0.0.1:1"}}, "", 403, "Host"},
        {"no port", "GET", "/", {{"Host", "127.0.0.1"}}, "", 403, "Host"},
        {"a page elsewhere",
         "POST",
         "/api/evaluate",
         {{"Origin", "http://attacker.example:"}},
         evaluate,
         403,
         "origin"},
        {"another scheme", "POST", "/api/save", {{"Origin", "https://127.0.0.1:"}}, "{}", 403, "origin"},
        {"an opaque origin", "POST", "/api/evaluate", {{"Origin", "null"}}, evaluate, 403, "origin"},
        {"a form's body", "POST", "/api/evaluate", {{"Content-Type", "text/plain"}}, evaluate, 415, "application/json"},
        {"a file by path", "GET", "/etc/passwd", {}, "", 404, "no such page"},
        {"a path out", "GET", "/api/../CMakeLists.txt", {}, "", 404, "no such page"},
        {"the page by POST", "POST", "/", {}, "{}", 404, "no such page"},
        {"text that is not JSON", "POST", "/api/evaluate", {}, R"({"inputs": [3, )", 400, "not JSON"},
        {"JSON that is not an object", "POST", "/api/evaluate", {}, "[3, 8]", 400, "not a JSON object"},
        {"a key given twice", "POST", "/api/evaluate", {}, R"({"inputs": [3, 8], "inputs": [1, 1]})", 400, "not JSON"},
        {"no inputs", "POST", "/api/evaluate", {}, "{}", 400, "no \"inputs\""},
        {"too few inputs", "POST", "/api/evaluate", {}, R"({"inputs": ["3"]})", 422, "inputs"},
        {"an input that is no number", "POST", "/api/evaluate", {}, R"({"inputs": ["3", "lots"]})", 422, "inputs[1]"},
        {"an edit of a name",
         "POST",
         "/api/edit",
         {},
         R"({"field": ["rules", 0, "name"], "value": "x"})",
         400,
         "neither"},
        {"an edit past the end",
         "POST",
         "/api/edit",
         {},
         R"({"field": ["outputs", 0, "mfs", 7, "params", 0], "value": "1", "inputs": ["3", "8"]})",
         400,
         "no field"},
        {"an edit without a value",
         "POST",
         "/api/edit",
         {},
         R"({"field": ["rules", 0, "weight"]})",
         400,
         "no \"value\""},
        {"a body too large",
         "POST",
         "/api/evaluate",
         {},
         R"({"inputs": ["3", "8"], "pad": ")" + std::string(70000, 'x') + "\"}",
         413,
         "too large"},
    };
    const std::string system = copiedExample("service.json", "refused");
    const std::string original = contentsOf(system);
    Served served(system);
    ASSERT_NE(served.port(), 0) << served.errors();
    for (const RefusedRequest& request : requests) {
        SCOPED_TRACE(request.what);
        httplib::Client client = served.client();
        const httplib::Headers headers = withPort(request.headers, served.port());
        const bool typed = headers.count("Content-Type") != 0;
        const auto answer =
            std::string(request.method) == "GET"
                ? client.Get(request.path, headers)
                : client.Post(request.path, headers, request.body,
                              typed ? headers.find("Content-Type")->second.c_str() : "application/json");
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, request.status) << answer->body;
        const Json reply = Json::parse(answer->body);
        EXPECT_NE(reply.at("error").get<std::string>().find(request.message), std::string::npos) << answer->body;
    }
    // Still serving, and nothing was written.
    expectEvaluationIsRun(served, system, {"3", "8"});
    EXPECT_EQ(contentsOf(system), original);
    EXPECT_FALSE(std::filesystem::exists(system + ".bak"));
}

TEST(KorvanServe, ThePageIsItsOwnWithNothingFromElsewhere) {
    const std::string system = copiedExample("heating.json", "page");
    Served served(system);
    ASSERT_NE(served.port(), 0) << served.errors();
    httplib::Client client = served.client();
    const auto page = client.Get("/");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_EQ(page->get_header_value("Content-Type"), "text/html; charset=utf-8");
    EXPECT_NE(page->get_header_value("Content-Security-Policy").find("default-src 'none'"), std::string::npos);
    EXPECT_NE(page->body.find("<script>"), std::string::npos);
    for (const char* reference : {"src=", "<link", "https://", "@import", "url("})
        EXPECT_EQ(page->body.find(reference), std::string::npos) << reference;
    // The only address named is the SVG namespace.
    const std::regex address("http://[^\"]*");
    for (auto found = std::sregex_iterator(page->body.begin(), page->body.end(), address);
         found != std::sregex_iterator(); ++found)
        EXPECT_EQ(found->str(), "http://www.w3.org/2000/svg");
}

TEST(KorvanServe, ConcurrentRequestsGiveTheBitsOfOneRequestAtATime) {
    const std::string system = copiedExample("braking.json", "concurrent");
    Served served(system);
    ASSERT_NE(served.port(), 0) << served.errors();
    const std::vector<std::string> inputs[] = {{"120", "15"}, {"30", "80"}, {"180", "5"}, {"75.5", "33"}};
    std::vector<std::string> expected;
    for (const std::vector<std::string>& values : inputs) {
        httplib::Client client = served.client();
        const auto answer = postJson(client, "/api/evaluate", Json{{"inputs", values}}.dump());
        ASSERT_TRUE(answer);
        expected.push_back(answer->body);
    }
    constexpr size_t kThreads = 8;
    constexpr size_t kRequests = 12;
    std::vector<std::vector<std::string>> answers(kThreads);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            httplib::Client client = served.client();
            for (size_t k = 0; k < kRequests; ++k) {
                const auto answer =
                    postJson(client, "/api/evaluate", Json{{"inputs", inputs[(t + k) % std::size(inputs)]}}.dump());
                answers[t].push_back(answer ? answer->body : "no answer");
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (size_t t = 0; t < kThreads; ++t) {
        for (size_t k = 0; k < kRequests; ++k) {
            EXPECT_EQ(answers[t][k], expected[(t + k) % std::size(inputs)]) << "thread " << t << ", request " << k;
        }
    }
}

struct Edit {
    const char* what;
    Json field;
    std::string value;
};

// The file with the edit made, as a user would make it by hand.
Json editedDocument(const std::string& system, const Edit& edit) {
    Json document = Json::parse(contentsOf(system));
    Json* at = &document;
    for (const Json& step : edit.field)
        at = step.is_string() ? &(*at)[step.get<std::string>()] : &(*at)[step.get<size_t>()];
    const Json number = Json::parse(edit.value, nullptr, false);
    *at = number.is_number() ? number : Json(edit.value);
    return document;
}

std::string editRequest(const Edit& edit, const std::vector<std::string>& inputs) {
    return Json{{"field", edit.field}, {"value", edit.value}, {"inputs", inputs}}.dump();
}

TEST(KorvanServe, AnEditTheReaderOrTheModuleRefusesShowsKorvanRunsMessageAndChangesNothing) {
    const Edit edits[] = {
        {"not a number", {"inputs", 1, "mfs", 0, "params", 2}, "lots"},
        {"beyond the single range", {"outputs", 0, "mfs", 1, "params", 0}, "1e39"},
        {"a weight too near zero", {"rules", 2, "weight"}, "1e-50"},
        {"a hexadecimal weight no single holds", {"rules", 0, "weight"}, "0x1.000001p0"},
        {"a triangle out of order", {"outputs", 0, "mfs", 0, "params", 0}, "20"},
        {"a Gaussian of no width", {"inputs", 0, "mfs", 1, "params", 0}, "0"},
        {"a bell of no width", {"outputs", 0, "mfs", 2, "params", 0}, "-0"},
    };
    const std::string system = copiedExample("service.json", "refused-edits");
    const std::string original = contentsOf(system);
    const std::vector<std::string> inputs{"3", "8"};
    Served served(system);
    ASSERT_NE(served.port(), 0) << served.errors();
    httplib::Client client = served.client();
    const auto before = client.Get("/api/system");
    ASSERT_TRUE(before);
    for (const Edit& edit : edits) {
        SCOPED_TRACE(edit.what);
        const auto answer = postJson(client, "/api/edit", editRequest(edit, inputs));
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, 422) << answer->body;
        const Json reply = Json::parse(answer->body);
        EXPECT_EQ(reply["field"], edit.field);

        const std::string edited = testing_support::temporaryFile("edited.json", editedDocument(system, edit).dump());
        const ProgramRun run = korvan("run " + shellQuoted(edited) + " --inputs " + listText(inputs));
        EXPECT_NE(run.status, 0);
        // The message names the file explored, where korvan run names the edited copy.
        std::string message = run.err;
        for (size_t at = message.find(edited); at != std::string::npos; at = message.find(edited))
            message.replace(at, edited.size(), system);
        EXPECT_EQ(reply["error"].get<std::string>() + (run.status == 2 ? "\n" : ""), message);
    }
    const auto after = client.Get("/api/system");
    ASSERT_TRUE(after);
    EXPECT_EQ(after->body, before->body);
    expectEvaluationIsRun(served, system, inputs);
    EXPECT_EQ(contentsOf(system), original);
}

std::set<std::string> filesIn(const std::string& folder) {
    std::set<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        files.insert(entry.path().filename().string());
    return files;
}

TEST(KorvanServe, AnAcceptedEditIsEvaluatedAndSavedWithTheFileKeptAsBackup) {
    const Edit edits[] = {
        {"a parameter", {"outputs", 0, "mfs", 1, "params", 1}, "12.5"},
        {"a weight the file gives", {"rules", 3, "weight"}, "0.25"},
        {"a weight the file leaves out", {"rules", 1, "weight"}, "0.75"},
        {"a hexadecimal float", {"inputs", 0, "mfs", 2, "params", 0}, "0x1.8p+0"},
    };
    const std::string system = copiedExample("service.json", "accepted-edits");
    const std::string original = contentsOf(system);
    const std::string reference = testing_support::scratchFolder() + "accepted-reference.json";
    std::filesystem::copy_file(system, reference, std::filesystem::copy_options::overwrite_existing);
    const std::vector<std::string> inputs{"6.5", "7.5"};
    Served served(system);
    ASSERT_NE(served.port(), 0) << served.errors();
    httplib::Client client = served.client();
    for (const Edit& edit : edits) {
        SCOPED_TRACE(edit.what);
        const auto answer = postJson(client, "/api/edit", editRequest(edit, inputs));
        ASSERT_TRUE(answer);
        ASSERT_EQ(answer->status, 200) << answer->body;
        testing_support::temporaryFile("accepted-reference.json", editedDocument(reference, edit).dump());
        expectEvaluationIsRun(served, reference, inputs);
        EXPECT_EQ(contentsOf(system), original);
    }
    const auto saved = postJson(client, "/api/save", "{}");
    ASSERT_TRUE(saved);
    ASSERT_EQ(saved->status, 200) << saved->body;
    EXPECT_EQ(contentsOf(system + ".bak"), original);
    // The user's document with the edits: every key in its order, the name and description kept.
    EXPECT_EQ(Json::parse(contentsOf(system)), Json::parse(contentsOf(reference)));
    // Written for a person: short values on one line, numbers as the edit gave them.
    const std::string savedText = contentsOf(system);
    for (const char* line : {"\n        {\"name\": \"cheap\", \"type\": \"trimf\", \"params\": [0, 5, 10]},\n",
                             "{\"name\": \"average\", \"type\": \"gaussmf\", \"params\": [3, 12.5]}",
                             "\"params\": [\"0x1.8p+0\", 10]", "\"values\": [[3, 8], [7, 2], [10, 10]]"})
        EXPECT_NE(savedText.find(line), std::string::npos) << line << " in\n" << savedText;
    EXPECT_EQ(filesIn(std::filesystem::path(system).parent_path().string()),
              (std::set<std::string>{"service.json", "service.json.bak", "service.json.out", "service.json.err"}));
    expectEvaluationIsRun(served, system, inputs);
    // A second save keeps the first saved version as the backup.
    const std::string first = contentsOf(system);
    ASSERT_EQ(postJson(client, "/api/edit", editRequest(edits[0], inputs))->status, 200);
    ASSERT_EQ(postJson(client, "/api/save", "{}")->status, 200);
    EXPECT_EQ(contentsOf(system + ".bak"), first);
}

TEST(KorvanServe, ASaveThatCannotBeMadeIsReportedAndWritesNothing) {
    const std::string system = copiedExample("heating.json", "unsaved");
    const std::string folder = std::filesystem::path(system).parent_path().string();
    Served served(system);
    ASSERT_NE(served.port(), 0) << served.errors();
    httplib::Client client = served.client();
    const Edit edit{"a parameter", {"outputs", 0, "mfs", 1, "params", 0}, "12"};
    ASSERT_EQ(postJson(client, "/api/edit", editRequest(edit, {"14", "-1"}))->status, 200);
    const std::pair<const char*, std::function<void()>> faults[] = {
        {"reading its status: No such file or directory", [&] { std::filesystem::remove(system); }},
        {"not a regular file", [&] { std::filesystem::create_directory(system); }},
    };
    for (const auto& [message, fault] : faults) {
        SCOPED_TRACE(message);
        fault();
        const std::set<std::string> before = filesIn(folder);
        const auto answer = postJson(client, "/api/save", "{}");
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, 500);
        EXPECT_EQ(Json::parse(answer->body)["error"], "cannot save " + system + ": " + message);
        EXPECT_EQ(filesIn(folder), before);
    }
}

TEST(KorvanServe, AStopSignalEndsItCleanly) {
    for (const auto& [signal, name] : {std::pair{SIGINT, "SIGINT"}, std::pair{SIGTERM, "SIGTERM"}}) {
        SCOPED_TRACE(name);
        const std::string system = copiedExample("heating.json", std::string("stop-") + name);
        Served served(system);
        ASSERT_NE(served.port(), 0) << served.errors();
        EXPECT_EQ(served.stop(signal), 0);
        EXPECT_EQ(served.errors(), std::string("korvan serve: stopped by ") + name + "\n");
    }
}

TEST(KorvanServe, ItListensOnThisMachineOnlyUnlessToldOtherwise) {
    const std::string system = copiedExample("heating.json", "hosts");
    {
        Served served(system);
        ASSERT_NE(served.port(), 0) << served.errors();
        EXPECT_EQ(served.printed(),
                  "korvan serve: http://127.0.0.1:" + std::to_string(served.port()) + "/ (Ctrl-C stops it)\n");
        EXPECT_EQ(served.errors(), "");
        for (const char* name : {"127.0.0.1:", "localhost:", "[::1]:"}) {
            httplib::Client client = served.client();
            const auto answer = client.Get("/api/system", {{"Host", name + std::to_string(served.port())}});
            ASSERT_TRUE(answer);
            EXPECT_EQ(answer->status, 200) << name;
        }
    }
    Served everywhere(system, {"--host", "0.0.0.0"});
    ASSERT_NE(everywhere.port(), 0) << everywhere.errors();
    EXPECT_NE(everywhere.errors().find("warning: listening on 0.0.0.0, not only this machine"), std::string::npos);
    httplib::Client client = everywhere.client();
    const std::string port = std::to_string(everywhere.port());
    const std::pair<std::string, int> hosts[] = {
        {"192.0.2.7:" + port, 200}, {"[2001:db8::1]:" + port, 200}, {"attacker.example:" + port, 403}};
    for (const auto& [host, status] : hosts) {
        const auto answer = client.Get("/api/system", {{"Host", host}});
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, status) << host;
    }
}

TEST(KorvanServe, WhatStopsItBeforeServingIsReportedAsKorvanRunReportsIt) {
    const std::string system = copiedExample("service.json", "before-serving");
    Served first(system);
    ASSERT_NE(first.port(), 0) << first.errors();
    const ProgramRun taken = korvan("serve " + shellQuoted(system) + " --port " + std::to_string(first.port()));
    EXPECT_EQ(taken.status, 2);
    EXPECT_EQ(taken.err, "korvan: cannot listen on 127.0.0.1:" + std::to_string(first.port()) +
                             ": the port is taken or the address is not one of this machine's\n");

    Json document = Json::parse(contentsOf(system));
    document["outputs"][0]["mfs"][0]["params"] = Json::array({1, 2});
    const std::string faulty = testing_support::temporaryFile("faulty.json", document.dump());
    const ProgramRun reader = korvan("serve " + shellQuoted(faulty) + " --port 0");
    EXPECT_EQ(reader.status, 2);
    EXPECT_EQ(reader.err, korvan("run " + shellQuoted(faulty)).err);

    document["outputs"][0]["mfs"][0]["params"] = Json::array({6, 5, 4});
    const std::string refused = testing_support::temporaryFile("refused.json", document.dump());
    const ProgramRun module = korvan("serve " + shellQuoted(refused) + " --port 0");
    EXPECT_EQ(module.status, 1);
    EXPECT_NE(module.err.find("Identifier: sorvel:general:errTrimf_InvalidParamA"), std::string::npos) << module.err;
}

// korvan run reads FLL and FCL, but the page saves JSON back: such a file is sent to korvan convert.
TEST(KorvanServe, AnFllOrFclFileIsSentToKorvanConvert) {
    for (const char* extension : {".fll", ".fcl"}) {
        const std::string json = copiedExample("tipping.json", std::string("serve") + extension);
        const std::string system = json.substr(0, json.size() - 5) + extension;
        const ProgramRun converted = korvan("convert " + shellQuoted(json) + " " + shellQuoted(system));
        ASSERT_EQ(converted.status, 0) << converted.err;
        std::filesystem::remove(json);
        const ProgramRun served = korvan("serve " + shellQuoted(system) + " --port 0");
        EXPECT_EQ(served.status, 2) << extension;
        EXPECT_EQ(served.err, "korvan: " + system +
                                  ": korvan serve edits JSON system files only; convert it first: "
                                  "korvan convert " +
                                  system + " " + json + "\n");
        EXPECT_FALSE(std::filesystem::exists(json)) << extension;
    }
}

}  // namespace
