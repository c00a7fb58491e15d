#include "cli/workerPool.h"

#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <exception>
#include <new>
#include <vector>

namespace korvan::cli {
namespace {

// A worker's messages: a case as written, or the index in its chunk of the case whose work raised.
enum : uint8_t { kCaseMessage = 0, kRaisedMessage = 1 };

// Values packed in the order they are read back, numbers in this machine's own byte order: both ends are
// the same program.
struct Packer {
    std::string bytes;

    template <typename Number>
    void number(Number value) {
        bytes.append(reinterpret_cast<const char*>(&value), sizeof value);
    }
    void text(const std::string& value) {
        number(static_cast<uint32_t>(value.size()));
        bytes += value;
    }
};

struct Unpacker {
    const char* at;

    template <typename Number>
    Number number() {
        Number value;
        std::memcpy(&value, at, sizeof value);
        at += sizeof value;
        return value;
    }
    std::string text() {
        const auto size = number<uint32_t>();
        std::string value(at, size);
        at += size;
        return value;
    }
};

bool sendAll(int descriptor, const std::string& bytes) {
    for (size_t sent = 0; sent < bytes.size();) {
        const ssize_t count = ::send(descriptor, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) return false;
        sent += static_cast<size_t>(count);
    }
    return true;
}

bool receiveAll(int descriptor, void* into, size_t size) {
    auto* bytes = static_cast<char*>(into);
    for (size_t got = 0; got < size;) {
        const ssize_t count = ::read(descriptor, bytes + got, size - got);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) return false;
        got += static_cast<size_t>(count);
    }
    return true;
}

// A message with its length in front, so that the reader knows when it has all of it.
std::string framed(const std::string& body) {
    Packer packer;
    packer.text(body);
    return std::move(packer.bytes);
}

std::string caseMessage(const WrittenCase& written) {
    Packer packer;
    packer.number(kCaseMessage);
    packer.number(written.number);
    packer.text(written.text);
    packer.number(static_cast<uint32_t>(written.warnings.size()));
    for (const std::string& warning : written.warnings) packer.text(warning);
    return framed(packer.bytes);
}

std::string chunkMessage(const Chunk& chunk) {
    Packer packer;
    packer.number(static_cast<uint32_t>(chunk.cases.size()));
    packer.number(chunk.firstNumber);
    packer.number(static_cast<uint32_t>(chunk.cases.empty() ? 0 : chunk.cases[0].size()));
    for (const std::vector<float>& numbers : chunk.cases) {
        for (const float number : numbers) packer.number(number);
    }
    return std::move(packer.bytes);
}

std::optional<Chunk> receiveChunk(int descriptor) {
    char header[sizeof(uint32_t) + sizeof(int32_t) + sizeof(uint32_t)];
    if (!receiveAll(descriptor, header, sizeof header)) return std::nullopt;
    Unpacker unpacker{header};
    const auto count = unpacker.number<uint32_t>();
    const auto firstNumber = unpacker.number<int32_t>();
    const auto width = unpacker.number<uint32_t>();
    Chunk chunk{firstNumber, std::vector<std::vector<float>>(count, std::vector<float>(width))};
    for (std::vector<float>& numbers : chunk.cases) {
        if (!receiveAll(descriptor, numbers.data(), numbers.size() * sizeof(float))) return std::nullopt;
    }
    return chunk;
}

// The case number KORVAN_TEST_WORKER_DIES_AT names, if any.
std::optional<int32_t> testDeathCase() {
    const char* text = std::getenv("KORVAN_TEST_WORKER_DIES_AT");
    if (text == nullptr) return std::nullopt;
    return static_cast<int32_t>(std::atol(text));
}

void dieBefore(std::optional<int32_t> deathCase, int32_t number) {
    if (deathCase && *deathCase == number) ::raise(SIGKILL);
}

// The largest chunk message that may wait in a worker's socket behind the one it works on.
constexpr size_t kQueuedChunkBytes = 1 << 15;

// A worker's cases go back in pieces of about this size: one send for many small cases.
constexpr size_t kSendBytes = 1 << 15;

// A worker's whole life: chunks in, cases out, until this process closes the socket. `onCase` is in memory
// shared with this process: the case it is on, known even when it dies with cases not yet sent.
[[noreturn]] void serve(int descriptor, const ChunkWork& work, std::atomic<int32_t>& onCase) {
    const std::optional<int32_t> deathCase = testDeathCase();
    std::string outbound;
    const auto send = [&] {
        if (!sendAll(descriptor, outbound)) ::_exit(1);
        outbound.clear();
    };
    while (std::optional<Chunk> chunk = receiveChunk(descriptor)) {
        uint32_t handed = 0;
        onCase.store(chunk->firstNumber, std::memory_order_relaxed);
        dieBefore(deathCase, chunk->firstNumber);
        try {
            work(*chunk, 0, [&](const WrittenCase& written) {
                outbound += caseMessage(written);
                onCase.store(written.number + 1, std::memory_order_relaxed);
                if (outbound.size() >= kSendBytes) send();
                if (++handed < chunk->cases.size()) dieBefore(deathCase, written.number + 1);
            });
        } catch (...) {
            Packer packer;
            packer.number(kRaisedMessage);
            packer.number(handed);
            outbound += framed(packer.bytes);
        }
        send();
    }
    ::_exit(0);
}

std::string causeOf(int status) {
    if (WIFSIGNALED(status)) {
        const int signal = WTERMSIG(status);
        return "was killed by signal " + std::to_string(signal) + " (" + ::strsignal(signal) + ")";
    }
    if (WIFEXITED(status)) return "exited with status " + std::to_string(WEXITSTATUS(status));
    return "stopped";
}

struct Flight {
    uint64_t sequence = 0;
    Chunk chunk;
    std::deque<WrittenCase> received;
    size_t receivedCount = 0;
    size_t handed = 0;  // to the sink
    std::optional<size_t> raisedAt;
    std::optional<std::string> death;
    int32_t diedOn = 0;  // the case its worker was on when it died
};

// Ends the evaluation of cases a worker completed but did not send, at the case it died on.
struct ReplayEnd {};

struct Worker {
    pid_t pid = -1;
    int descriptor = -1;
    std::string inbound;
    std::deque<uint64_t> flights;  // the sequence numbers of its chunks: the one it works on first
    std::atomic<int32_t>* onCase = nullptr;
};

// One atomic per worker in memory that the workers share with this process.
class SharedSlots {
public:
    explicit SharedSlots(size_t count) : count_(count) {
        void* memory = ::mmap(nullptr, bytes(), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        if (memory == MAP_FAILED) throw std::bad_alloc();
        slots_ = static_cast<std::atomic<int32_t>*>(memory);
        for (size_t i = 0; i < count; ++i) new (&slots_[i]) std::atomic<int32_t>(0);
    }
    SharedSlots(const SharedSlots&) = delete;
    SharedSlots& operator=(const SharedSlots&) = delete;
    ~SharedSlots() { ::munmap(slots_, bytes()); }

    std::atomic<int32_t>& operator[](size_t index) { return slots_[index]; }

private:
    size_t bytes() const { return count_ * sizeof(std::atomic<int32_t>); }

    size_t count_;
    std::atomic<int32_t>* slots_ = nullptr;
};

class Pool {
public:
    Pool(size_t jobs, const ChunkWork& work) : onCase_(jobs) {
        for (size_t j = 0; j < jobs; ++j) {
            if (!start(work, onCase_[j])) break;
        }
    }
    Pool(const Pool&) = delete;
    Pool& operator=(const Pool&) = delete;
    // Workers still running when the run stops early are killed; at the end of the cases they see their
    // socket close and exit.
    ~Pool() {
        for (Worker& worker : workers_) {
            if (worker.descriptor >= 0) ::close(worker.descriptor);
            if (worker.pid > 0 && !finished_) ::kill(worker.pid, SIGKILL);
            if (worker.pid > 0) ::waitpid(worker.pid, nullptr, 0);
        }
    }

    std::optional<WorkerDeath> run(const std::function<bool(Chunk&)>& next, const ChunkWork& work,
                                   const CaseSink& sink) {
        bool sourceDone = false;
        while (true) {
            sourceDone = deal(next, sourceDone);
            if (std::optional<WorkerDeath> death = handOn(work, sink)) return death;
            if (flights_.empty()) {
                if (!sourceDone && !anyAlive()) {
                    Chunk chunk;
                    while (next(chunk)) work(chunk, 0, sink);
                    sourceDone = true;
                }
                if (sourceDone) {
                    finished_ = true;
                    if (readFault_) std::rethrow_exception(readFault_);
                    return std::nullopt;
                }
                continue;
            }
            await();
        }
    }

private:
    bool start(const ChunkWork& work, std::atomic<int32_t>& onCase) {
        int ends[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return false;
        const pid_t pid = ::fork();
        if (pid < 0) {
            ::close(ends[0]);
            ::close(ends[1]);
            return false;
        }
        if (pid == 0) {
            ::close(ends[0]);
            for (const Worker& other : workers_) ::close(other.descriptor);
            serve(ends[1], work, onCase);
        }
        ::close(ends[1]);
        workers_.push_back(Worker{pid, ends[0], {}, {}, &onCase});
        return true;
    }

    bool anyAlive() const {
        for (const Worker& worker : workers_) {
            if (worker.descriptor >= 0) return true;
        }
        return false;
    }

    // Gives chunks to idle workers, keeping at most two chunks per worker between reading and writing.
    bool deal(const std::function<bool(Chunk&)>& next, bool sourceDone) {
        for (Worker& worker : workers_) {
            if (sourceDone || flights_.size() >= 3 * workers_.size()) break;
            if (worker.descriptor < 0 || worker.flights.size() >= depth_) continue;
            Flight flight;
            try {
                if (!next(flight.chunk)) return true;
            } catch (...) {
                // Raised once the chunks before it are written, as a run without workers raises it.
                readFault_ = std::current_exception();
                return true;
            }
            flight.sequence = nextSequence_++;
            // A send that fails finds a dead worker, whose end the next read reports.
            const std::string message = chunkMessage(flight.chunk);
            // A second chunk waits in the socket while the worker evaluates the first, so that it never waits
            // for this process; only a small one, which the socket takes without blocking.
            if (message.size() > kQueuedChunkBytes) depth_ = 1;
            sendAll(worker.descriptor, message);
            worker.flights.push_back(flight.sequence);
            flights_.push_back(std::move(flight));
        }
        return sourceDone;
    }

    // The cases of the oldest chunks to the sink, in order.
    std::optional<WorkerDeath> handOn(const ChunkWork& work, const CaseSink& sink) {
        while (!flights_.empty()) {
            Flight& head = flights_.front();
            for (; !head.received.empty(); head.received.pop_front(), ++head.handed) sink(head.received.front());
            if (head.raisedAt && head.handed == *head.raisedAt) {
                work(head.chunk, head.handed, sink);
                flights_.pop_front();
            } else if (head.handed == head.chunk.cases.size()) {
                flights_.pop_front();
            } else if (head.death) {
                replayUnsent(head, work, sink);
                if (head.handed < head.chunk.cases.size()) return WorkerDeath{head.diedOn, *head.death};
                flights_.pop_front();
            } else {
                return std::nullopt;
            }
        }
        return std::nullopt;
    }

    // The cases a dead worker completed but did not send, evaluated here up to the one it died on.
    static void replayUnsent(Flight& flight, const ChunkWork& work, const CaseSink& sink) {
        if (flight.chunk.firstNumber + static_cast<int32_t>(flight.handed) >= flight.diedOn) return;
        try {
            work(flight.chunk, flight.handed, [&](const WrittenCase& written) {
                if (written.number >= flight.diedOn) throw ReplayEnd{};
                sink(written);
                ++flight.handed;
            });
        } catch (const ReplayEnd&) {
        }
    }

    Flight& flightOf(uint64_t sequence) { return flights_[sequence - flights_.front().sequence]; }

    // Waits for any worker with a chunk to send something, and takes it in.
    void await() {
        std::vector<pollfd> waiting;
        std::vector<Worker*> owners;
        for (Worker& worker : workers_) {
            if (worker.descriptor < 0 || worker.flights.empty()) continue;
            waiting.push_back(pollfd{worker.descriptor, POLLIN, 0});
            owners.push_back(&worker);
        }
        if (::poll(waiting.data(), waiting.size(), -1) < 0) return;
        for (size_t w = 0; w < waiting.size(); ++w) {
            if (waiting[w].revents != 0) receive(*owners[w]);
        }
    }

    void receive(Worker& worker) {
        char bytes[1 << 16];
        const ssize_t count = ::read(worker.descriptor, bytes, sizeof bytes);
        if (count < 0 && errno == EINTR) return;
        if (count <= 0) {
            ended(worker);
            return;
        }
        worker.inbound.append(bytes, static_cast<size_t>(count));
        size_t at = 0;
        while (worker.inbound.size() - at >= sizeof(uint32_t)) {
            Unpacker size{worker.inbound.data() + at};
            const auto length = size.number<uint32_t>();
            if (worker.inbound.size() - at - sizeof length < length) break;
            take(worker, Unpacker{size.at});
            at += sizeof length + length;
        }
        worker.inbound.erase(0, at);
    }

    void take(Worker& worker, Unpacker message) {
        Flight& flight = flightOf(worker.flights.front());
        if (message.number<uint8_t>() == kRaisedMessage) {
            flight.raisedAt = message.number<uint32_t>();
            worker.flights.pop_front();
            return;
        }
        WrittenCase written;
        written.number = message.number<int32_t>();
        written.text = message.text();
        const auto warnings = message.number<uint32_t>();
        for (uint32_t k = 0; k < warnings; ++k) written.warnings.push_back(message.text());
        flight.received.push_back(std::move(written));
        if (++flight.receivedCount == flight.chunk.cases.size()) worker.flights.pop_front();
    }

    void ended(Worker& worker) {
        ::close(worker.descriptor);
        worker.descriptor = -1;
        int status = 0;
        ::waitpid(worker.pid, &status, 0);
        worker.pid = -1;
        // The chunk it worked on ends at the case it was on; one it had not begun, at its first case.
        const int32_t onCase = worker.onCase->load(std::memory_order_relaxed);
        for (const uint64_t sequence : worker.flights) {
            Flight& flight = flightOf(sequence);
            flight.death = causeOf(status);
            flight.diedOn = sequence == worker.flights.front() ? onCase : flight.chunk.firstNumber;
        }
        worker.flights.clear();
    }

    SharedSlots onCase_;
    size_t depth_ = 2;  // chunks given to a worker at a time
    std::vector<Worker> workers_;
    std::deque<Flight> flights_;
    uint64_t nextSequence_ = 0;
    bool finished_ = false;
    std::exception_ptr readFault_;
};

}  // namespace

std::optional<WorkerDeath> runInWorkers(size_t jobs, const std::function<bool(Chunk&)>& next, const ChunkWork& work,
                                        const CaseSink& sink) {
    Pool pool(jobs, work);
    return pool.run(next, work, sink);
}

size_t availableCores() {
    cpu_set_t cores;
    CPU_ZERO(&cores);
    if (::sched_getaffinity(0, sizeof cores, &cores) == 0) return static_cast<size_t>(CPU_COUNT(&cores));
    const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<size_t>(online) : 1;
}

}  // namespace korvan::cli
