// The output membership-function cache: rows filled from the membership functions cut to their declared
// lengths, and every failure of the record raising the first check that fails.
#include <cstdint>
#include <limits>

#include "fisFixture.h"
#include "support/testSupport.h"

using namespace fis_fixture;
using testing_support::HeapBalanced;
using testing_support::sameBits;

namespace {

// Runs createMamdaniOutputMFCache alone on small systems and compares the cache with values worked
// out separately, then breaks a consistent system one way at a time and checks the error raised.
// threeOutputs feeds the value tests, twoOutputs the failure tests. Edits come after consistent
// has set the sizes, so a changed size or list disagrees with the rest of the record. The value
// tests also count calls of the host function, through a counter that SetUp resets.
constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
const float kNaN = std::numeric_limits<float>::quiet_NaN();

class OutputMFCacheTest : public HeapBalanced {
protected:
    void SetUp() override {
        HeapBalanced::SetUp();
        registerRowMF();
        rowMFCalls() = 0;
    }
};

// Three outputs; only the first two are evaluated. Each stored name and parameter row is longer than what
// it declares, so a function evaluated uncut would be unknown or would warn.
System threeOutputs() {
    System s;
    s.outputs = {
        Output{{MF{"trimfXY", {0, 1, 2, 99}, 5, 3}, MF{"trapmf", {0.5f, 1, 1.5f, 3}}}},
        Output{{MF{"trimf", {0, 10, 20}}, MF{kRowMF, {0.25f, kNaN, -0.5f, 1.25f, -0.0f}}}},
        Output{{MF{kRowMF, {1, 2, 3, 4, 5}}}},
    };
    // The first row puts trimf(0, 1, 2) outside its base, on the rising side, at the peak, on the
    // falling side and at NaN; the second puts trimf(0, 10, 20) on both sides, at the peak and at
    // both feet.
    s.points = {{-0.5f, 0.5f, 1.0f, 1.25f, kNaN}, {9, 11, 10, 0, 20}, {0, 0, 0, 0, 0}};
    s = consistent(s);
    // Lowered after consistent, so the function counts still cover three outputs: 2 + 2 + 1 = 5
    // cache rows, of which 4 are filled.
    s.numOutputs = 2;
    return s;
}

TEST_F(OutputMFCacheTest, RowsHoldEachFunctionAtItsOutputsSamplePoints) {
    const System s = threeOutputs();
    const Result cache = runCache(s);
    ASSERT_EQ(cache.rows, 5);
    ASSERT_EQ(cache.cols, 5);
    EXPECT_TRUE(cache.warnings.empty());
    for (int32_t i = 1; i <= 5; ++i) {
        const float x1 = s.points[0][static_cast<size_t>(i - 1)];
        const float x2 = s.points[1][static_cast<size_t>(i - 1)];
        EXPECT_TRUE(sameBits(trimfAt(0, 1, 2, x1), cache.at(1, i))) << i;
        EXPECT_TRUE(sameBits(trapmfAt(0.5f, 1, 1.5f, 3, x1), cache.at(2, i))) << i;
        EXPECT_TRUE(sameBits(trimfAt(0, 10, 20, x2), cache.at(3, i))) << i;
        // The host function returns its parameters, so they are the expected row. The second one
        // is NaN, which == would never match.
        EXPECT_TRUE(sameBits(s.outputs[1].mfs[1].params[static_cast<size_t>(i - 1)], cache.at(4, i))) << i;
        // The third output's row is counted in the total but never evaluated.
        EXPECT_TRUE(sameBits(0.0f, cache.at(5, i))) << i;
    }
    // Dividing 9 by 10 directly rounds to 0x1.ccccccp-1, one step lower, so this value tells the
    // two orders of operation apart.
    EXPECT_TRUE(sameBits(0x1.cccccep-1f, cache.at(3, 1)));  // 9 times the single reciprocal of 10
    // One call covers all five samples; a second would mean that the third output, which also uses
    // this function, was evaluated.
    EXPECT_EQ(rowMFCalls(), 1);
}

TEST_F(OutputMFCacheTest, NoOutputsEvaluatesNothingAndNoSamplesWritesNothing) {
    System s = threeOutputs();
    s.numOutputs = 0;
    Result cache = runCache(s);
    EXPECT_EQ(cache.rows, 5);
    EXPECT_EQ(cache.cols, 5);
    EXPECT_TRUE(sameBits(std::vector<float>(25, 0.0f), cache.values));
    EXPECT_EQ(rowMFCalls(), 0);

    s = threeOutputs();
    // With no samples the returned row must be empty too, or its length would not match the
    // cache's zero columns.
    s.outputs[1].mfs[1].params.clear();
    s.points = {{}, {}};
    s.numSamples = 0;
    cache = runCache(s);
    EXPECT_EQ(cache.rows, 5);
    EXPECT_EQ(cache.cols, 0);
    // The run with no outputs added no call, so this one comes from the run without samples: the
    // function is called even then.
    EXPECT_EQ(rowMFCalls(), 1);
}

// change is a plain function pointer, so the table's lambdas cannot capture anything and work on
// the System they are given.
struct CacheFailure {
    const char* what;
    void (*change)(System&);
    const char* identifier;
    std::vector<korvan::Argument> arguments;
    const char* raisedIn;  // the function whose check or loop raised
};

// Its arguments are the failing index, then the lowest and highest allowed: {4, 1, 3} is row 4 of
// a cache with 3 rows.
constexpr const char* kBounds = "QUORX:runTime:IndexOutOfBounds";
constexpr const char* kNegative = "QUORX:runTime:NonNegativeSize";
constexpr const char* kOverflow = "Tovik:toolbox:int_forloop_overflow";
constexpr const char* kMismatch = "QUORX:runTime:SubAssignSizeMismatch";
constexpr const char* kCache = "createMamdaniOutputMFCache";
constexpr const char* kExtract = "extractVarMF";

// Two outputs of two and one triangles, three samples, consistent.
System twoOutputs() {
    System s;
    s.outputs = {Output{{MF{"trimf", {0, 1, 2}}, MF{"trimf", {1, 2, 3}}}}, Output{{MF{"trimf", {0, 1, 2}}}}};
    s.points = {{0, 1, 2}, {0.5f, 1.5f, 2.5f}};
    return consistent(s);
}

// Rows start from function counts {2, 1}, offsets {0, 2}, 3 cache rows and 3 samples.
const CacheFailure kCacheFailures[] = {
    {"sum of numOutputMFs negative",
     [](System& s) {
         s.numOutputMFs = {-3, 1};
     },
     kNegative,
     {-2.0},
     kCache},
    {"sum of numOutputMFs beyond int32",
     [](System& s) {
         // The total is reported as 2147483648; wrapped to int32 it would be negative and raise
         // kNegative instead.
         s.numOutputMFs = {kMax, 1};
     },
     "QUORX:runTime:NonIntegerSize",
     {2147483648.0},
     kCache},
    {"numSamples negative", [](System& s) { s.numSamples = -1; }, kNegative, {-1.0}, kCache},
    {"origNumMF negative", [](System& s) { s.outputs[1].numMF = -1; }, kNegative, {-1.0}, kExtract},
    {"origNumMF 2147483647 allocates no list",
     [](System& s) { s.outputs[0].numMF = kMax; },
     kOverflow,
     {std::string("int32")},
     kExtract},
    {"origNumMF beyond the stored functions", [](System& s) { s.outputs[0].numMF = 3; }, kBounds, {3, 1, 2}, kExtract},
    {"a stored length fails before the count does",
     [](System& s) {
         // On its own this count would raise {3, 1, 2}; the second function's 9 declared
         // characters, of 5 stored, are tested earlier.
         s.outputs[0].numMF = 3;
         s.outputs[0].mfs[1].typeLength = 9;
     },
     kBounds,
     {9, 1, 5},
     kExtract},
    {"origTypeLength beyond the stored type",
     [](System& s) { s.outputs[0].mfs[0].typeLength = 6; },
     kBounds,
     {6, 1, 5},
     kExtract},
    {"a stored type of no characters",
     [](System& s) {
         s.outputs[1].mfs[0] = MF{"", {0, 1, 2}, 1, 3};
     },
     kBounds,
     {1, 1, 0},
     kExtract},
    {"origParamLength beyond the stored params",
     [](System& s) { s.outputs[0].mfs[1].paramLength = 4; },
     kBounds,
     {4, 1, 3},
     kExtract},
    {"a variable beyond numOutputs is still tested",
     [](System& s) {
         // Added after the sizes were set, so numOutputs stays 2, yet the 7 declared parameters of
         // 3 stored still raise.
         s.outputs.push_back(Output{{MF{"trimf", {0, 1, 2}, 5, 7}}});
     },
     kBounds,
     {7, 1, 3},
     kExtract},
    {"numOutputs 2147483647", [](System& s) { s.numOutputs = kMax; }, kOverflow, {std::string("int32")}, kCache},
    {"numOutputMFs(o) 2147483647",
     [](System& s) {
         // The two entries cancel to a total of 0, which passes the size checks and lets the loop
         // over the first output's functions meet the overflow.
         s.numOutputMFs = {kMax, -kMax};
     },
     kOverflow,
     {std::string("int32")},
     kCache},
    {"numOutputs beyond numOutputMFs", [](System& s) { s.numOutputMFs = {2}; }, kBounds, {2, 1, 1}, kCache},
    {"numOutputMFs empty",
     [](System& s) {
         s.numOutputMFs.clear();
         s.numOutputs = 1;
     },
     kBounds,
     {1, 1, 0},
     kCache},
    {"numOutputs beyond numCumOutputMFs", [](System& s) { s.numCumOutputMFs = {0}; }, kBounds, {2, 1, 1}, kCache},
    {"numOutputs beyond the variables",
     [](System& s) {
         // Both lists grow to three entries so that their own checks pass and the variable lookup
         // fails first. That check counts from zero: index 2 in 0 to 1.
         s.numOutputs = 3;
         s.numOutputMFs = {2, 1, 1};
         s.numCumOutputMFs = {0, 2, 3};
     },
     kBounds,
     {2, 0, 1},
     kCache},
    {"numOutputs beyond the rows of sample points", [](System& s) { s.points.pop_back(); }, kBounds, {2, 1, 1}, kCache},
    {"cache row beyond the total",
     [](System& s) {
         // The second output's first function lands on row 3 + 1 = 4.
         s.numCumOutputMFs = {0, 3};
     },
     kBounds,
     {4, 1, 3},
     kCache},
    {"cache row below 1",
     [](System& s) {
         // The first function of the first output lands on row -1 + 1 = 0.
         s.numCumOutputMFs = {-1, 2};
     },
     kBounds,
     {0, 1, 3},
     kCache},
    {"numSamples not the sample points' column count",
     [](System& s) { s.numSamples = 4; },
     kMismatch,
     {korvan::Dims{1, 4}, korvan::Dims{1, 3}},
     kCache},
    {"a host function returning another length",
     [](System& s) {
         s.outputs[1].mfs[0] = MF{kRowMF, {1, 2}};
     },
     kMismatch,
     {korvan::Dims{1, 3}, korvan::Dims{1, 2}},
     kCache},
};

TEST_F(OutputMFCacheTest, EachFailureRaisesItsFirstFailingCheck) {
    for (const CacheFailure& failure : kCacheFailures) {
        SCOPED_TRACE(failure.what);
        System s = twoOutputs();
        failure.change(s);
        expectFailure(failure.identifier, failure.arguments, failure.raisedIn, [&] { return runCache(s); });
    }
}

// The stored lengths are all tested before the list is sized: a count beyond the stored functions fails at
// the same function, with the same allocations, however far beyond it is.
TEST_F(OutputMFCacheTest, AFailingCountAllocatesNothingForItsList) {
    auto allocationsUntilRaised = [](int32_t count) {
        System s = twoOutputs();
        s.outputs[0].numMF = count;
        const int64_t before = korvan::heapStats().allocations;
        const korvan::ErrorRecord error = runRaising(kBounds, [&] { return runCache(s); });
        // Function 3 is the first past the two stored, so a count of 5000000 reports the same
        // index as a count of 3.
        EXPECT_EQ(error.arguments, (std::vector<korvan::Argument>{3, 1, 2}));
        return korvan::heapStats().allocations - before;
    };
    // Comparing two failing runs cancels the allocations both make, leaving just what would depend
    // on the count.
    EXPECT_EQ(allocationsUntilRaised(3), allocationsUntilRaised(5000000));
}

}  // namespace
