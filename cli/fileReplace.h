// Writing a file the user keeps: the old contents stay beside it as PATH.bak, and the new contents
// replace it in one step, so a crash leaves either the old file or the new one, never half of either.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace korvan::cli {

// "cannot save PATH: reason"
class SaveError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Copies the current file to PATH.bak, then writes `text` to a temporary file in the same folder,
// flushes it to disk and renames it over PATH. Only PATH, PATH.bak and the temporary file are touched.
void replaceFileKeepingBackup(const std::string& path, std::string_view text);

}  // namespace korvan::cli
