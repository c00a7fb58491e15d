/*
 * Sends text to standard output or to a file through a stream whose buffer writes straight to a
 * descriptor. Write errors do not surface while text is streamed: the buffer remembers the first
 * one, and finish() flushes, checks for it and closes an owned file, throwing OutputError on
 * failure. A caller must therefore end with finish(), as the destructor only closes the descriptor
 * and does not flush.
 */
#include <korvan/frontend/output.h>

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <streambuf>

namespace korvan::frontend {
namespace {

[[noreturn]] void cannotWrite(const std::string& place, int error) {
    throw OutputError("cannot write " + place + (error != 0 ? std::string(": ") + std::strerror(error) : ""));
}

// Writes to a file descriptor in large pieces. After the first failed write it takes nothing more and
// keeps that failure's errno for the message.
class DescriptorBuffer : public std::streambuf {
public:
    explicit DescriptorBuffer(int descriptor) : descriptor_(descriptor) {
        setp(buffer_.data(), buffer_.data() + buffer_.size());
    }

    int failure() const { return failure_; }
    bool failed() const { return failed_; }

protected:
    int_type overflow(int_type ch) override {
        if (!drain()) return traits_type::eof();
        // An end-of-file argument asks only for the buffer to be emptied, with no character to
        // store.
        if (traits_type::eq_int_type(ch, traits_type::eof())) return traits_type::not_eof(ch);
        *pptr() = traits_type::to_char_type(ch);
        pbump(1);
        return ch;
    }

    int sync() override { return drain() ? 0 : -1; }

private:
    // Loops because write may take only part of the bytes, and repeats a call that a signal
    // interrupted. A write of zero bytes counts as a failure without an errno, so cannotWrite adds
    // no reason.
    bool drain() {
        const char* next = pbase();
        while (!failed_ && next < pptr()) {
            const ssize_t written = ::write(descriptor_, next, static_cast<size_t>(pptr() - next));
            if (written < 0 && errno == EINTR) continue;
            if (written <= 0) {
                failed_ = true;
                failure_ = written < 0 ? errno : 0;
            } else {
                next += written;
            }
        }
        // The buffer is emptied even after a failure, which drops the bytes that could not be
        // written.
        setp(buffer_.data(), buffer_.data() + buffer_.size());
        return !failed_;
    }

    int descriptor_;
    bool failed_ = false;
    int failure_ = 0;
    std::array<char, 1 << 16> buffer_{};
};

}  // namespace

struct Output::State {
    std::string place;
    int descriptor;
    bool owned;
    // Must stay declared before the stream, which is built on its address and has to be destroyed
    // first.
    DescriptorBuffer buffer;
    std::ostream stream;

    State(std::string name, int opened, bool owns)
        : place(std::move(name)), descriptor(opened), owned(owns), buffer(opened), stream(&buffer) {}
};

Output::Output() : state_(std::make_unique<State>("standard output", STDOUT_FILENO, false)) {}

Output::Output(const std::string& path) {
    // Opening already empties an existing file, before a byte is written.
    const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (descriptor < 0) cannotWrite(path, errno);
    state_ = std::make_unique<State>(path, descriptor, true);
}

Output::~Output() {
    if (state_->owned && state_->descriptor >= 0) ::close(state_->descriptor);
}

std::ostream& Output::stream() { return state_->stream; }

void Output::finish() {
    State& state = *state_;
    state.stream.flush();
    if (state.buffer.failed()) cannotWrite(state.place, state.buffer.failure());
    if (!state.owned) return;
    const int descriptor = state.descriptor;
    // Marked closed before the call, so that the destructor does not close the descriptor a second
    // time when cannotWrite throws.
    state.descriptor = -1;
    // Some file systems report a failed write only at close, so its result counts as well.
    if (::close(descriptor) != 0) cannotWrite(state.place, errno);
}

void writeOutputFile(const std::string& path, std::string_view text) {
    Output file(path);
    file.stream().write(text.data(), static_cast<std::streamsize>(text.size()));
    file.finish();
}

bool sameFile(const std::string& first, const std::string& second) {
    std::error_code error;
    // Two existing files are compared by identity, which sees through links. Otherwise only the
    // spelling of the absolute paths is compared, so "a/../b" equals "b".
    if (std::filesystem::exists(first, error) && std::filesystem::exists(second, error))
        return std::filesystem::equivalent(first, second, error);
    const auto normalised = [](const std::string& path) {
        std::error_code ignored;
        return std::filesystem::absolute(path, ignored).lexically_normal();
    };
    return normalised(first) == normalised(second);
}

}  // namespace korvan::frontend
