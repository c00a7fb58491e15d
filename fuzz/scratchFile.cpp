#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "fuzz/runChecks.h"

namespace korvan_fuzz {

namespace {

// One folder per process, so that fuzzing processes side by side do not read each other's inputs; removed
// when the process ends normally.
struct ScratchFolder {
    std::filesystem::path path = std::filesystem::temp_directory_path() / ("korvan-fuzz-" + std::to_string(::getpid()));
    ScratchFolder() { std::filesystem::create_directories(path); }
    ~ScratchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

const std::filesystem::path& scratchFolder() {
    static const ScratchFolder folder;
    return folder.path;
}

}  // namespace

std::string scratchFile(const std::string& name, std::span<const uint8_t> bytes) {
    const std::string path = (scratchFolder() / name).string();
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    file.close();
    if (!file) throw std::runtime_error("cannot write the scratch file " + path);
    return path;
}

}  // namespace korvan_fuzz
