// Cases read one at a time: a CSV file ten times longer needs no more memory at its peak (this program
// replaces operator new to count the bytes live), and the stream gives the same cases as the file read
// whole, its faults at their lines.
#include <gtest/gtest.h>

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include <korvan/frontend/caseStream.h>
#include <korvan/frontend/inputCases.h>
#include <korvan/frontend/systemFile.h>
#include "support/programRun.h"
#include "support/testSupport.h"

namespace {

std::atomic<size_t> gLive{0};
std::atomic<size_t> gPeak{0};

void* allocate(std::size_t bytes) {
    void* block = std::malloc(bytes == 0 ? 1 : bytes);
    if (block == nullptr) throw std::bad_alloc();
    const size_t live = gLive.fetch_add(malloc_usable_size(block)) + malloc_usable_size(block);
    size_t peak = gPeak.load();
    while (live > peak && !gPeak.compare_exchange_weak(peak, live)) {
    }
    return block;
}

void release(void* block) {
    if (block == nullptr) return;
    gLive.fetch_sub(malloc_usable_size(block));
    std::free(block);
}

}  // namespace

void* operator new(std::size_t bytes) { return allocate(bytes); }
void* operator new[](std::size_t bytes) { return allocate(bytes); }
void operator delete(void* block) noexcept { release(block); }
void operator delete[](void* block) noexcept { release(block); }
void operator delete(void* block, std::size_t) noexcept { release(block); }
void operator delete[](void* block, std::size_t) noexcept { release(block); }

namespace {

const char* const kSystem = R"({"inputs": [
    {"name": "a", "range": [0, 10], "mfs": [{"name": "m", "type": "trimf", "params": [0, 5, 10]}]},
    {"name": "b", "range": [0, 10], "mfs": [{"name": "m", "type": "trimf", "params": [0, 5, 10]}]}],
  "outputs": [{"name": "y", "range": [0, 1], "mfs": [{"name": "m", "type": "trimf", "params": [0, 0.5, 1]}]}],
  "rules": [{"if": {"a": "m"}, "then": {"y": "m"}}]})";

korvan::frontend::SystemSpec system() { return korvan::frontend::parseSystem(korvan::frontend::parseJson(kSystem)); }

std::string rowsFile(const std::string& name, size_t rows) {
    std::string text = "b,a\n";
    for (size_t r = 0; r < rows; ++r) text += std::to_string(r % 10) + ".5," + std::to_string(r % 7) + "\n";
    return testing_support::temporaryFile(name, text);
}

// The most bytes live at once while every case of the file is read, beyond those live before.
size_t peakWhileStreaming(const korvan::frontend::SystemSpec& spec, const std::string& path) {
    const size_t before = gLive.load();
    gPeak = before;
    korvan::frontend::CaseStream stream = korvan::frontend::streamInputCases(spec, path);
    std::vector<float> numbers;
    size_t count = 0;
    while (stream.next(numbers)) ++count;
    EXPECT_GT(count, 0u);
    return gPeak.load() - before;
}

TEST(CaseStream, ATenTimesLongerFileNeedsNoMoreMemory) {
    const korvan::frontend::SystemSpec spec = system();
    const size_t few = peakWhileStreaming(spec, rowsFile("rows-a.csv", 2000));
    // Names of the same length: the path is held beside the cases.
    const size_t many = peakWhileStreaming(spec, rowsFile("rows-b.csv", 20000));
    EXPECT_LE(many, few);
    // Reading the whole file holds every case: the stream must not.
    const size_t before = gLive.load();
    gPeak = before;
    const std::vector<std::vector<float>> whole = korvan::frontend::readInputsFile(spec, rowsFile("whole.csv", 20000));
    EXPECT_GT(gPeak.load() - before, 10 * many);
}

TEST(CaseStream, GivesTheCasesInColumnOrderAndFaultsAtTheirLine) {
    const korvan::frontend::SystemSpec spec = system();
    const std::string path = testing_support::temporaryFile("few-rows.csv", "b,a\n1,2\n# note\n3,NaN\n4\n");
    korvan::frontend::CaseStream stream = korvan::frontend::streamInputCases(spec, path);
    EXPECT_FALSE(stream.total.has_value());
    std::vector<float> numbers;
    ASSERT_TRUE(stream.next(numbers));
    EXPECT_TRUE(testing_support::sameBits(numbers, {2.0f, 1.0f}));
    ASSERT_TRUE(stream.next(numbers));
    EXPECT_TRUE(testing_support::sameBits(numbers, {std::numeric_limits<float>::quiet_NaN(), 3.0f}));
    try {
        stream.next(numbers);
        ADD_FAILURE() << "the short row was accepted";
    } catch (const korvan::frontend::SystemFileError& fault) {
        EXPECT_EQ(std::string(fault.what()), path + ":5: 2 inputs need 2 values, got 1");
    }

    // A file without a case is refused when the stream is opened, before any case is evaluated.
    const std::string empty = testing_support::temporaryFile("header-only.csv", "a,b\n");
    EXPECT_THROW(korvan::frontend::streamInputCases(spec, empty), korvan::frontend::SystemFileError);
    const korvan::frontend::CaseStream listed = korvan::frontend::streamInputCases(spec, "1,2");
    EXPECT_EQ(listed.total, 1u);
}

}  // namespace
