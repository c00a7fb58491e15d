#include "moduleFiles.h"

#include <dlfcn.h>

#include <filesystem>
#include <map>

namespace korvan::python {
namespace {

namespace fs = std::filesystem;

// The folder of this extension's own file.
fs::path extensionFolder() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<const void*>(&defaultModulePath), &info) == 0 || info.dli_fname == nullptr) return {};
    return fs::path(info.dli_fname).parent_path();
}

std::map<std::string, std::weak_ptr<LoadedModule>>& loaded() {
    static auto* modules = new std::map<std::string, std::weak_ptr<LoadedModule>>;  // read with the GIL held
    return *modules;
}

}  // namespace

// Both places are relative to the extension, so an installed extension never picks up a build tree's file
// (which would bring a second copy of the host library with it).
std::string defaultModulePath() {
    const fs::path folder = extensionFolder();
    const fs::path built = folder / KORVAN_PYTHON_BUILT_MODULE;
    const fs::path installed = folder / KORVAN_PYTHON_INSTALLED_MODULE;
    std::error_code error;
    if (!fs::exists(built, error) && fs::exists(installed, error)) return installed.lexically_normal().string();
    return built.lexically_normal().string();
}

std::string absoluteModulePath(const std::string& path) {
    const std::string file = path.empty() ? defaultModulePath() : path;
    std::error_code error;
    const fs::path absolute = fs::absolute(file, error);
    return error ? file : absolute.lexically_normal().string();
}

std::string canonicalModulePath(const std::string& path) {
    const std::string file = absoluteModulePath(path);
    std::error_code error;
    const fs::path canonical = fs::weakly_canonical(file, error);
    return error ? file : canonical.string();
}

std::shared_ptr<LoadedModule> loadShared(const std::string& path) {
    const std::string file = absoluteModulePath(path);
    const std::string key = canonicalModulePath(path);
    if (std::shared_ptr<LoadedModule> existing = loaded()[key].lock()) return existing;
    std::shared_ptr<LoadedModule> module = loadModule(file);
    loaded()[key] = module;
    return module;
}

std::string pathOf(const LoadedModule& module) {
    for (const auto& [path, held] : loaded())
        if (held.lock().get() == &module) return path;
    return "(a module not loaded by this package)";
}

}  // namespace korvan::python
