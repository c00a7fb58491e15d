/*
 * Joins a fuzzy system's description to a loaded module and runs cases through the two. Loading
 * reads the description and then the module; construction derives the crisp form that evaluation
 * uses. Evaluation checks the caller's counts first, then hands the front end one callback that
 * makes each case and another that collects its results. Rule strengths can also be given
 * directly, which skips the inputs and yields the implied sets.
 */
#include <korvan/system.h>

#include <korvan/frontend/systemFormats.h>

#include <dlfcn.h>

#include <filesystem>
#include <limits>
#include <utility>

namespace korvan {
namespace {

namespace fs = std::filesystem;

// The folder of the loaded host library, found by its name among the loaded objects (so also from a
// program linked without position-independent code, where a function's address may be the program's).
fs::path hostLibraryFolder() {
    // RTLD_NOLOAD yields a handle only if the library is already in the process, so this lookup
    // loads nothing. It still adds a reference, which dlclose gives back on both outcomes of
    // dlinfo.
    void* handle = dlopen(KORVAN_HOST_LIBRARY_NAME, RTLD_LAZY | RTLD_NOLOAD);
    if (handle == nullptr) return {};
    char origin[4096] = {};
    const bool found = dlinfo(handle, RTLD_DI_ORIGIN, origin) == 0;
    dlclose(handle);
    return found ? fs::path(origin) : fs::path();
}

// A bare file name is a file here, never a name for the dynamic loader to search.
std::shared_ptr<LoadedModule> loadModuleFile(const std::string& path) {
    std::error_code error;
    const fs::path absolute = fs::absolute(path, error);
    return loadModule(error ? path : absolute.string());
}

void checkCount(const char* what, size_t expected, size_t got) {
    if (got != expected)
        throw UsageError("the system has " + std::to_string(expected) + " " + what + ", got " + std::to_string(got));
}

void keepDetails(const frontend::SystemSpec& spec, frontend::CrispCase& done, BatchEvaluation& result) {
    const std::vector<float>& strengths = done.implication.strengths;
    result.strengths.values.insert(result.strengths.values.end(), strengths.begin(), strengths.end());
    const std::vector<float>& implied = done.implication.implied;
    result.implied.insert(result.implied.end(), implied.begin(), implied.end());
    // A case without aggregated sets still fills its block, with NaN, so later cases stay at a
    // fixed stride. With 2 outputs and 101 samples, that is 202 values per case.
    if (done.aggregated.empty()) {
        result.aggregated.insert(result.aggregated.end(), spec.outputs.size() * static_cast<size_t>(spec.numSamples),
                                 std::numeric_limits<float>::quiet_NaN());
        return;
    }
    for (const std::vector<float>& set : done.aggregated)
        result.aggregated.insert(result.aggregated.end(), set.begin(), set.end());
}

}  // namespace

std::string defaultModuleFile() {
    const fs::path folder = hostLibraryFolder();
    const fs::path installed = folder / KORVAN_MODULE_FROM_INSTALLED_HOST;
    std::error_code error;
    // The installed layout wins when its file exists; an error while looking counts as absent. The
    // build layout is returned without a check, so a missing module shows up when it is loaded.
    if (fs::exists(installed, error)) return installed.lexically_normal().string();
    return (folder / KORVAN_MODULE_FROM_BUILT_HOST).lexically_normal().string();
}

frontend::SystemSpec readSystem(const std::string& path) { return frontend::readSystemAnyFormat(path); }

// crisp_ is built from *spec_, not from the moved parameter, so the class must declare spec_
// before crisp_: members are initialised in declaration order.
System::System(frontend::SystemSpec spec, std::shared_ptr<LoadedModule> module)
    : spec_(std::make_shared<const frontend::SystemSpec>(std::move(spec))),
      crisp_(frontend::crispSystem(*spec_)),
      module_(std::move(module)) {}

System System::load(const std::string& path, const std::string& moduleFile) {
    // Reading in its own statement fixes the order, which function arguments would not: a system
    // that cannot be read fails before the module is loaded.
    frontend::SystemSpec spec = readSystem(path);
    return System(std::move(spec), loadModuleFile(moduleFile));
}

System System::fromJson(std::string_view text, const std::string& moduleFile) {
    frontend::SystemSpec spec = frontend::parseSystemText(text);
    return System(std::move(spec), loadModuleFile(moduleFile));
}

Evaluation System::evaluate(const std::vector<float>& inputs) const {
    checkCount("inputs", spec_->inputs.size(), inputs.size());
    Evaluation result;
    frontend::forEachCrispCase(
        *module_, crisp_, 1, [&](size_t) { return frontend::crispCase(1, inputs); },
        [&](size_t, frontend::CrispCase& done) {
            result =
                Evaluation{std::move(done.outputs), std::move(done.implication.strengths), std::move(done.warnings)};
        });
    return result;
}

BatchEvaluation System::evaluate(const Table& cases, bool withDetails) const {
    checkCount("inputs per case (columns)", spec_->inputs.size(), cases.columns);
    // The zero test comes first because the remainder by zero columns is undefined. Seven values
    // in 3 columns are refused, as one is left over.
    if (cases.columns != 0 && cases.values.size() % cases.columns != 0)
        throw UsageError("a table of " + std::to_string(cases.columns) + " columns holds " +
                         std::to_string(cases.values.size()) + " values, not whole rows");
    const size_t numCases = cases.rows();
    BatchEvaluation result;
    result.outputs.columns = spec_->outputs.size();
    result.outputs.values.reserve(numCases * result.outputs.columns);
    result.warnings.reserve(numCases);
    result.strengths.columns = spec_->rules.size();
    frontend::forEachCrispCase(
        *module_, crisp_, numCases,
        [&](size_t c) {
            const std::span<const float> row = cases.row(c);
            return frontend::crispCase(static_cast<int32_t>(c + 1), std::vector<float>(row.begin(), row.end()));
        },
        [&](size_t, frontend::CrispCase& done) {
            // Results are appended without using the case index, so rows match the input only if
            // finished cases arrive one at a time in input order. Without details, strengths keeps
            // its column count but holds no values.
            result.outputs.values.insert(result.outputs.values.end(), done.outputs.begin(), done.outputs.end());
            result.warnings.push_back(std::move(done.warnings));
            if (withDetails) keepDetails(*spec_, done, result);
        });
    return result;
}

ImpliedSets System::imply(std::span<const float> strengths) const {
    checkCount("rules", spec_->rules.size(), strengths.size());
    // The given strengths stand where a case's computed ones would. The two empty members are
    // filled by evaluateCase and then moved into the result.
    frontend::CaseResult implied{1, std::vector<float>(strengths.begin(), strengths.end()), {}, {}};
    frontend::evaluateCase(*module_, *spec_, crisp_.inputs, implied);
    return ImpliedSets{static_cast<size_t>(spec_->numSamples), spec_->rules.size(), spec_->outputs.size(),
                       std::move(implied.implied), std::move(implied.warnings)};
}

void System::save(const std::string& path) const { frontend::saveSystemFile(*spec_, path); }

}  // namespace korvan
