/*
 * Saves by renaming twice: the old contents first become the backup, then the new text takes the
 * path, and last the folder is flushed. The backup comes first, so a failure there throws before
 * the original is touched. Both replacements go through the same write, flush and rename steps,
 * and the failures these report are thrown as SaveError naming the path the user asked to save.
 */
#include "cli/fileReplace.h"

#include <korvan/frontend/jsonReader.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace korvan::cli {
namespace {

[[noreturn]] void cannotSave(const std::string& path, const std::string& step, int error) {
    throw SaveError("cannot save " + path + ": " + step + ": " + std::strerror(error));
}

void writeAll(int descriptor, std::string_view text, const std::string& path, const std::string& temporary) {
    while (!text.empty()) {
        const ssize_t written = ::write(descriptor, text.data(), text.size());
        // Interrupted before a byte was written: the same text is tried again.
        if (written < 0 && errno == EINTR) continue;
        // A write of 0 bytes sets no errno, so it is reported as a full disk rather than with a
        // stale error.
        if (written <= 0) cannotSave(path, "writing " + temporary, written < 0 ? errno : ENOSPC);
        // A write may take only part of the text; the loop goes on with the rest.
        text.remove_prefix(static_cast<size_t>(written));
    }
}

// `text` at `target` through a fresh temporary file beside it: written, flushed to disk, renamed over.
void replaceAtomically(const std::string& target, std::string_view text, mode_t mode, const std::string& path) {
    // The temporary file sits in the target's folder because rename cannot cross file systems.
    std::string temporary = target + ".XXXXXX";
    const int descriptor = ::mkstemp(temporary.data());
    if (descriptor < 0) cannotSave(path, "creating a temporary file beside it", errno);
    try {
        // mkstemp creates the file readable by its owner only, so the original's mode is put on it
        // before the rename.
        if (::fchmod(descriptor, mode) != 0) cannotSave(path, "setting the mode of " + temporary, errno);
        writeAll(descriptor, text, path, temporary);
        if (::fsync(descriptor) != 0) cannotSave(path, "flushing " + temporary, errno);
        if (::close(descriptor) != 0) {
            ::unlink(temporary.c_str());
            cannotSave(path, "closing " + temporary, errno);
        }
    } catch (const SaveError&) {
        ::close(descriptor);
        ::unlink(temporary.c_str());
        throw;
    }
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
        // Kept before unlink, which may change errno.
        const int error = errno;
        ::unlink(temporary.c_str());
        cannotSave(path, "renaming " + temporary + " over " + target, error);
    }
}

// The folder's entry for the renamed file reaches the disk too.
void syncFolder(const std::string& path) {
    const std::string folder = std::filesystem::path(path).parent_path().string();
    const int descriptor = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY);
    // The new file is already in place by now, so a folder that cannot be opened does not turn the
    // save into a failure.
    if (descriptor < 0) return;
    ::fsync(descriptor);
    ::close(descriptor);
}

}  // namespace

void replaceFileKeepingBackup(const std::string& path, std::string_view text) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) cannotSave(path, "reading its status", errno);
    if (!S_ISREG(status.st_mode)) throw SaveError("cannot save " + path + ": not a regular file");
    // The permission bits with set-user-ID, set-group-ID and sticky; the file type is masked off.
    const mode_t mode = status.st_mode & 07777;
    std::string previous;
    try {
        previous = frontend::readFileText(path);
    } catch (const frontend::FileReadError& error) {
        throw SaveError(std::string("cannot save ") + path + ": " + error.what());
    }
    replaceAtomically(path + ".bak", previous, mode, path);
    replaceAtomically(path, text, mode, path);
    syncFolder(path);
}

}  // namespace korvan::cli
