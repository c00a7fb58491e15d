// Out of memory while reading: from the n-th allocation on, every one fails, for each n in turn, both of
// the C++ library's heap (this program replaces its operator new) and of the host heap. Every reader
// ends with std::bad_alloc or with the outcome it has when memory suffices, never ends the process, and
// leaves the host heap as it found it.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <new>
#include <string>

#include <korvan/frontend/jsonReader.h>
#include <korvan/frontend/strengthCases.h>
#include <korvan/frontend/systemFile.h>
#include <korvan/frontend/valueFile.h>
#include "support/programRun.h"

namespace {

// Allocations of the library heap still allowed; -1 when no failure is armed.
std::atomic<int64_t> gAllowed{-1};
std::atomic<int64_t> gAttempts{0};

void* allocate(std::size_t bytes) noexcept {
    const int64_t allowed = gAllowed.load(std::memory_order_relaxed);
    if (allowed >= 0) {
        gAttempts.fetch_add(1, std::memory_order_relaxed);
        if (allowed == 0) return nullptr;
        gAllowed.store(allowed - 1, std::memory_order_relaxed);
    }
    return std::malloc(bytes == 0 ? 1 : bytes);
}

void* allocateOrThrow(std::size_t bytes) {
    void* block = allocate(bytes);
    if (block == nullptr) throw std::bad_alloc();
    return block;
}

}  // namespace

void* operator new(std::size_t bytes) { return allocateOrThrow(bytes); }
void* operator new[](std::size_t bytes) { return allocateOrThrow(bytes); }
void* operator new(std::size_t bytes, const std::nothrow_t&) noexcept { return allocate(bytes); }
void* operator new[](std::size_t bytes, const std::nothrow_t&) noexcept { return allocate(bytes); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }

namespace {

using korvan::frontend::JsonDocument;

// What a reading ended with: "read", the message of its error, or "out of memory".
std::string outcomeOf(const std::function<void()>& read) {
    try {
        read();
        return "read";
    } catch (const std::bad_alloc&) {
        gAllowed = -1;
        return "out of memory";
    } catch (const std::exception& error) {
        gAllowed = -1;
        return error.what();
    }
}

// One heap's failure: arming it from allocation n on, whether the armed failure was reached, disarming.
struct Failure {
    const char* heap;
    bool hostHeap;
    std::function<void(int64_t)> arm;
    std::function<bool(int64_t)> reached;
    std::function<void()> disarm;
};

const Failure kFailures[] = {
    {"library heap", false,
     [](int64_t n) {
         gAttempts = 0;
         gAllowed = n;
     },
     [](int64_t n) { return gAttempts > n; }, [] { gAllowed = -1; }},
    {"host heap", true, [](int64_t n) { korvan::armAllocationFailure(n + 1, true); },
     [](int64_t n) { return korvan::allocationCount() > n; }, [] { korvan::disarmAllocationFailure(); }},
};

// Which heaps a reading allocates from: the library's always, the host's where it makes values.
enum class Heaps { Library, LibraryAndHost };

// Fails every allocation from the n-th on, for n = 0, 1, ... until the reading no longer reaches the
// failure; each outcome is running out of memory or the outcome with memory enough.
void sweep(const std::function<void()>& read, Heaps heaps) {
    const std::string unfailed = outcomeOf(read);
    for (const Failure& failure : kFailures) {
        if (failure.hostHeap && heaps == Heaps::Library) continue;
        SCOPED_TRACE(failure.heap);
        const korvan::HeapStats before = korvan::heapStats();
        int64_t failedRuns = 0;
        for (int64_t n = 0;; ++n) {
            failure.arm(n);
            const std::string outcome = outcomeOf(read);
            const bool reached = failure.reached(n);
            failure.disarm();
            const korvan::HeapStats after = korvan::heapStats();
            ASSERT_EQ(after.liveBlocks, before.liveBlocks) << "host blocks leaked, allocation " << n;
            if (!reached) {
                EXPECT_EQ(outcome, unfailed);
                break;
            }
            ++failedRuns;
            if (outcome != "out of memory") {
                ASSERT_EQ(outcome, unfailed) << "allocation " << n;
            }
        }
        EXPECT_GT(failedRuns, 0) << "the reading allocates nothing on this heap";
    }
}

const char* const kValues = R"([1.5, "abc", [1, 2, -0], [], {"b": 1, "a": "x", "c": {"d": [true, false]}},
    {"class": "single", "size": [2, 2], "data": [1, "0x1p-3", "NaN", -0]},
    {"class": "struct", "size": [1, 2], "fields": ["p", "q"],
     "data": [{"p": 1, "q": "s"}, {"q": 2, "p": {"class": "int32", "data": [3]}}]},
    {"class": "char", "data": [65, 66]}, true])";

const char* const kSystem = R"({
  "samples": 5,
  "inputs": [{"name": "t", "range": [0, 40], "mfs": [{"name": "cold", "type": "zmf", "params": [5, 15]}]}],
  "outputs": [
    {"name": "power", "range": [0, 10], "mfs": [
      {"name": "low", "type": "trimf", "params": [0, 0, "0x1.4p2"]},
      {"name": "high", "type": "trimf", "params": [5, 10, 10]}]}],
  "rules": [
    {"name": "cold", "if": {"t": "cold"}, "then": {"power": "high"}},
    {"then": ["not low"], "weight": 0.5, "connection": "or"}],
  "strengths": [{"cold": 0.5, "2": 0.25}, [1, -0]]
})";

TEST(ReaderMemory, ValueFilesRunOutOfMemoryCleanly) {
    sweep([] { korvan::frontend::parseValues(kValues); }, Heaps::LibraryAndHost);
    const std::string path = testing_support::temporaryFile("values.json", kValues);
    sweep([&] { korvan::frontend::readValueFile(path); }, Heaps::LibraryAndHost);
}

TEST(ReaderMemory, SystemFilesAndCasesFilesRunOutOfMemoryCleanly) {
    const std::string path = testing_support::temporaryFile("system.json", kSystem);
    sweep([&] { korvan::frontend::readSystemFile(path); }, Heaps::Library);
    const korvan::frontend::SystemSpec system = korvan::frontend::readSystemFile(path);
    const std::string cases = testing_support::temporaryFile("cases.json", R"([[0.5, 1], {"rule 2": 0, "cold": 1}])");
    sweep([&] { korvan::frontend::readCasesFile(system, cases); }, Heaps::Library);
}

// Faults found while memory runs out: the message is built, or running out of memory is the outcome.
TEST(ReaderMemory, FaultsRunOutOfMemoryCleanly) {
    sweep([] { korvan::frontend::parseValues(R"([{"a": [1, {"b": 2, "b": 3}]}])"); }, Heaps::Library);
    sweep([] { korvan::frontend::parseValues(R"([{"class": "struct", "fields": ["a"], "data": [{"b": 1}]}])"); },
          Heaps::LibraryAndHost);
    sweep([] { korvan::frontend::parseValues("[1, 2, {\"a\": tru}]"); }, Heaps::Library);
    const std::string path = testing_support::temporaryFile("faulty.json", R"({"outputs": [{"name": "y",
        "range": [0, 1], "mfs": [{"name": "a", "type": "trimf", "params": [0, 0.5, 1]}]}],
        "rules": [{"then": {"y": "b"}}]})");
    sweep([&] { korvan::frontend::readSystemFile(path); }, Heaps::Library);
}

// A document of any depth the reader allows goes without allocating, while no allocation succeeds: the
// values read from a file, with a chain of arrays `depth` deep beside them, each holding an object.
TEST(ReaderMemory, DocumentsGoWithoutAllocating) {
    using Json = nlohmann::ordered_json;
    for (const size_t depth : {size_t{5}, korvan::frontend::kMaxJsonDepth}) {
        SCOPED_TRACE(depth);
        auto document = std::make_unique<JsonDocument>(korvan::frontend::parseJson(kValues));
        Json* innermost = &document->json();
        for (size_t level = 1; level < depth; ++level) {
            innermost->push_back(Json::object({{"a", 1}, {"b", "text"}}));
            innermost = &innermost->emplace_back(Json::array());
        }
        gAttempts = 0;
        gAllowed = 0;
        document.reset();
        gAllowed = -1;
        EXPECT_EQ(gAttempts, 0);
    }
}

}  // namespace
