// Where the front ends' output goes: standard output or a file, written through one buffer that keeps
// the first failure. Nothing counts as written until finish() has sent it and seen it arrive; a write
// that does not get there (a full disk, a closed pipe, a folder that does not exist) is an OutputError
// naming the place.
#pragma once

#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace korvan::frontend {

// "cannot write PLACE: reason"
class OutputError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Output {
public:
    // Standard output, named "standard output" in errors.
    Output();
    // Creates or empties the file at `path`; OutputError when it cannot be opened for writing.
    explicit Output(const std::string& path);
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;
    ~Output();

    std::ostream& stream();
    // Sends what was written and checks that all of it arrived (a file is closed): OutputError otherwise.
    void finish();

private:
    struct State;
    std::unique_ptr<State> state_;
};

// The whole file at `path`, written and checked to the end.
void writeOutputFile(const std::string& path, std::string_view text);

// Whether two paths name the same file: the same file where both exist, the same normalised path otherwise.
bool sameFile(const std::string& first, const std::string& second);

}  // namespace korvan::frontend
