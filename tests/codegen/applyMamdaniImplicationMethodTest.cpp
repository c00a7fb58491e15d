// The Mamdani implication: each (output, rule) column to the bit for the minimum, the product and a host
// method; the first failing check of every failure; no allocation and no host call per rule.
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "fisFixture.h"
#include "support/testSupport.h"

using namespace fis_fixture;
using testing_support::HeapBalanced;
using testing_support::sameBits;

namespace {

constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// A host implication method: column(i) + strengths(i), and 0.125 added to the rows beyond the strengths.
// It records its calls and its last inputs, and returns `length` values (all of the column when < 0).
struct HostMethodLog {
    // The callback adds to this count and overwrites the other recorded inputs, so after a run
    // they describe the last call only.
    int32_t calls = 0;
    std::vector<float> column;
    std::vector<float> strengths;
    korvan::Dims columnDims;
    korvan::Dims strengthDims;
    // Set by a test before the run to make the method return fewer or more values than the column
    // has.
    int32_t length = -1;
};

// The registered callback captures nothing, so it reaches the log through this function-local
// static. The state outlives a test and has to be reset between runs.
HostMethodLog& hostLog() {
    static HostMethodLog log;
    return log;
}

constexpr const char* kAddStrength = "addstrength";

// Registers the same logging method under any name, which lets a test show that dispatch goes by
// the exact name.
void registerHostMethod(const std::string& name) {
    korvan::registerHostFunction(name, [](int32_t, std::span<const HostArray> inputs) {
        HostMethodLog& log = hostLog();
        ++log.calls;
        log.column = korvan::toFloats(inputs[0]);
        log.strengths = korvan::toFloats(inputs[1]);
        log.columnDims = korvan::dimsOf(inputs[0]);
        log.strengthDims = korvan::dimsOf(inputs[1]);
        // A length beyond the column is allowed: the extra entries start from 0 in the loop below,
        // which produces the overlong vector of the size mismatch case.
        const size_t n = log.length < 0 ? log.column.size() : static_cast<size_t>(log.length);
        std::vector<float> values(n);
        for (size_t i = 0; i < n; ++i) {
            const float v = i < log.column.size() ? log.column[i] : 0.0f;
            // The 0.125 marks rows that have no strength. With ten rows and eight samples, rows 9
            // and 10 become 0 + 0.125, which shows that the whole column was handed over and
            // written back.
            values[i] = v + (i < log.strengths.size() ? log.strengths[i] : 0.125f);
        }
        std::vector<korvan::Value> outputs;
        outputs.push_back(korvan::makeSingle({static_cast<int32_t>(n), 1}, values));
        return outputs;
    });
}

class ImplicationTest : public HeapBalanced {
protected:
    // The registrations and both counters are shared by the process, so each test starts by
    // registering again and clearing what an earlier one recorded.
    void SetUp() override {
        HeapBalanced::SetUp();
        registerRowMF();
        registerHostMethod(kAddStrength);
        rowMFCalls() = 0;
        hostLog() = HostMethodLog{};
    }
};

// ---- Results to the bit ----

// One output whose function is given outright, five rules with strengths 0.5, NaN and -0, plain and
// complemented.
System edgeValues(const std::string& method) {
    System s;
    s.impMethod = method;
    // The row function returns its parameters as the membership values, so NaN, -0 and values
    // outside 0 to 1 reach the implication unchanged.
    s.outputs = {Output{{MF{kRowMF, {0.25f, kNaN, 1.25f, -0.5f, 0.75f, -0.0f}}}}};
    // Only the number of points matters here: six, one for each value above.
    s.points = {{0, 0, 0, 0, 0, 0}};
    s.consequent = {{-1}, {1}, {1}, {-1}, {-1}};
    s.strengths = {0.5f, kNaN, 0.5f, kNaN, -0.0f};
    return consistent(s);
}

TEST_F(ImplicationTest, MinimumOfEdgeValues) {
    const Result out = run(edgeValues("min"));
    ASSERT_EQ(out.rows, 6);
    ASSERT_EQ(out.cols, 5);
    // Each source row is one rule's column. The complement is clamped at 0, so 1.25 gives -0.25
    // and then 0. A NaN value also gives 0, because 1 - NaN fails the comparison with 0. The value
    // -0.5 gives 1.5, which the strength then limits to 0.5.
    const std::vector<float> expected = {
        0.5f,  0.0f, 0.0f,  0.5f,  0.25f, 0.5f,   // complemented, limited by 0.5
        0.25f, kNaN, 1.25f, -0.5f, 0.75f, -0.0f,  // a NaN strength keeps the value
        0.25f, 0.5f, 0.5f,  -0.5f, 0.5f,  -0.0f,  // a NaN value gives the strength
        0.75f, 0.0f, 0.0f,  1.5f,  0.25f, 1.0f,   // complemented, NaN strength
        -0.0f, 0.0f, 0.0f,  -0.0f, -0.0f, -0.0f,  // +0 is not above -0, so it stays
    };
    EXPECT_TRUE(sameBits(expected, out.values));
}

TEST_F(ImplicationTest, ProductOfEdgeValues) {
    const Result out = run(edgeValues("prod"));
    // Unlike the minimum, the product lets a NaN strength through even where the complement is 0.
    // In the last row every complement is zero or positive, and multiplying it by -0 gives -0,
    // which a bitwise comparison tells from +0.
    const std::vector<float> expected = {
        0.375f, 0.0f,  0.0f,   0.75f,  0.125f, 0.5f,   // complemented, times 0.5
        kNaN,   kNaN,  kNaN,   kNaN,   kNaN,   kNaN,   // a NaN strength gives NaN
        0.125f, kNaN,  0.625f, -0.25f, 0.375f, -0.0f,  // times 0.5
        kNaN,   kNaN,  kNaN,   kNaN,   kNaN,   kNaN,   // complemented, NaN strength
        -0.0f,  -0.0f, -0.0f,  -0.0f,  -0.0f,  -0.0f,  // complemented, times -0
    };
    EXPECT_TRUE(sameBits(expected, out.values));
}

// Two outputs of triangles and a trapezoid, eight rules: plain, complemented and fractional consequents,
// consequents that round to 0 (0.4, -0.0, -0.4, NaN), a NaN and a zero strength, and a result larger than
// the rules need.
System triangles(const std::string& method) {
    // The two outputs have three and two functions, so the functions of output 2 start after an
    // offset of 3, and a wrong offset would pick a different shape.
    System s;
    s.impMethod = method;
    s.outputs = {
        Output{{MF{"trimf", {0, 1, 2}}, MF{"trimf", {1, 2, 3}}, MF{"trapmf", {0.5f, 1, 1.5f, 3}}}},
        Output{{MF{"trimf", {0, 10, 20}}, MF{"trimf", {5, 10, 15}}}},
    };
    s.points = {{-0.5f, 0.3f, 0.5f, 0.9f, 1.0f, 1.7f, 2.5f, kNaN}, {9, 11, 10, 0, 20, 7.5f, 12.5f, 14}};
    s.consequent = {{1, 2}, {-2, -1}, {1.5f, -0.5f}, {2.5f, 0}, {0.4f, -0.0f}, {-0.4f, kNaN}, {-2.5f, 1.4f}, {3, -2}};
    s.strengths = {0.5f, kNaN, 0.25f, 1, 0.7f, 0.3f, 0.6f, 0.0f};
    s = consistent(s);
    // This must follow consistent(), which sets the extents to 8 by 16. The two extra rows and
    // three extra columns have to be cleared by the code under test, because the result's block
    // starts out holding stale values.
    s.orrSize[0] = 10;
    s.orrSize[1] = 19;
    return s;
}

// The output, function and sample numbers are 1-based, as in the records. Every type other than
// "trimf" is evaluated as a trapezoid, so only systems built from these two shapes fit.
float membershipValue(const System& s, int32_t o, int32_t k, int32_t sample) {
    const MF& mf = s.outputs[static_cast<size_t>(o - 1)].mfs[static_cast<size_t>(k - 1)];
    const float x = s.points[static_cast<size_t>(o - 1)][static_cast<size_t>(sample - 1)];
    const std::vector<float>& p = mf.params;
    return mf.type == "trimf" ? trimfAt(p[0], p[1], p[2], x) : trapmfAt(p[0], p[1], p[2], p[3], x);
}

// The result written out from the definition: the rounded magnitude of the consequent picks the function,
// a negative sign complements it, the method limits it by the rule's strength.
Result expectedOf(const System& s) {
    // Starting from zeros covers all cells that no rule writes: skipped consequents, surplus
    // columns and, for the built-in methods, surplus rows.
    const auto cells = static_cast<size_t>(s.orrSize[0] * s.orrSize[1]);
    Result r{s.orrSize[0], s.orrSize[1], std::vector<float>(cells, 0.0f), {}};
    for (int32_t o = 1; o <= s.numOutputs; ++o) {
        for (int32_t rule = 1; rule <= s.numRules; ++rule) {
            const float c = s.consequent[static_cast<size_t>(rule - 1)][static_cast<size_t>(o - 1)];
            // Halves round away from zero, so 2.5 selects function 3 and -0.5 selects function 1,
            // while 0.4 selects none.
            const float magnitude = std::round(std::fabs(c));
            // Written as a negated comparison so that a NaN consequent is skipped along with those
            // that round to 0.
            if (!(magnitude >= 1.0f)) continue;
            const int32_t k = static_cast<int32_t>(magnitude);
            // Columns are grouped by output: with eight rules, rule 3 of output 2 is column (2 -
            // 1) * 8 + 3 = 11.
            const int32_t col = (o - 1) * s.numRules + rule;
            const float w = s.strengths[static_cast<size_t>(rule - 1)];
            for (int32_t sample = 1; sample <= r.rows; ++sample) {
                // The values are stored column by column, so a column's samples are adjacent.
                float& cell = r.values[static_cast<size_t>((col - 1) * r.rows + (sample - 1))];
                // The host method receives the full column and adds 0.125 to the zeros below the
                // samples. The built-in methods leave those rows at 0.
                if (sample > s.numSamples) {
                    if (s.impMethod == kAddStrength) cell = 0.125f;
                    continue;
                }
                float v = membershipValue(s, o, k, sample);
                // The sign is taken from the consequent before rounding, so -0.5 still
                // complements. The conditional also turns a NaN membership value into 0.
                if (c < 0.0f) {
                    const float t = 1.0f - v;
                    v = t > 0.0f ? t : 0.0f;
                }
                // A NaN on one side yields the other operand. With equal operands the value stays,
                // which matters for the sign of a zero.
                if (s.impMethod == "min")
                    cell = (v > w || (std::isnan(v) && !std::isnan(w))) ? w : v;
                else if (s.impMethod == "prod")
                    cell = v * w;
                else if (s.impMethod == "max")  // the host's: the other operand where one is NaN, else the larger
                    cell = std::isnan(v) ? w : std::isnan(w) ? v : (w > v ? w : v);
                else
                    cell = v + w;
            }
        }
    }
    return r;
}

TEST_F(ImplicationTest, EveryMethodToTheBitOverOutputsAndRules) {
    for (const char* method : {"min", "prod", kAddStrength}) {
        SCOPED_TRACE(method);
        const System s = triangles(method);
        const Result out = run(s);
        const Result expected = expectedOf(s);
        // The extents are asserted before the values, so a failure tells a wrong shape from a
        // wrong number.
        ASSERT_EQ(out.rows, 10);
        ASSERT_EQ(out.cols, 19);
        EXPECT_TRUE(sameBits(expected.values, out.values));
    }
    // The host method is called for the eleven pairs whose consequent does not round to 0, with the whole
    // column (zeros below the samples) first and the strength once per sample second.
    EXPECT_EQ(hostLog().calls, 11);
    // The log holds the last call, rule 8 of output 2. Its column has all ten rows, but the
    // strength is repeated only for the eight samples.
    EXPECT_EQ(hostLog().columnDims, (korvan::Dims{10, 1}));
    EXPECT_EQ(hostLog().strengthDims, (korvan::Dims{8, 1}));
    // Rule 8 has strength 0, hence eight zeros.
    EXPECT_TRUE(sameBits(std::vector<float>(8, 0.0f), hostLog().strengths));
    // Row 10 lies below the samples, so the method must see a 0 there and not a stale value.
    EXPECT_TRUE(sameBits(0.0f, hostLog().column[9]));
}

TEST_F(ImplicationTest, FractionalConsequentsRoundHalfAwayFromZero) {
    const System s = triangles("prod");
    const Result out = run(s);
    // Rule 3 of output 1 (1.5) is function 2; rule 4 (2.5) is function 3; rule 3 of output 2 (-0.5) is
    // function 1 complemented.
    for (int32_t sample = 1; sample <= 8; ++sample) {
        SCOPED_TRACE(sample);
        // Rule 3 has strength 0.25 and rule 4 has strength 1, so each column is the chosen
        // function scaled by a known factor.
        EXPECT_TRUE(sameBits(membershipValue(s, 1, 2, sample) * 0.25f, out.at(sample, 3)));
        EXPECT_TRUE(sameBits(membershipValue(s, 1, 3, sample) * 1.0f, out.at(sample, 4)));
        const float t = 1.0f - membershipValue(s, 2, 1, sample);
        EXPECT_TRUE(sameBits((t > 0.0f ? t : 0.0f) * 0.25f, out.at(sample, 8 + 3)));
    }
}

TEST_F(ImplicationTest, AShorterHostVectorReplacesOnlyItsFirstRows) {
    // The log's length has to be set before the run, since the callback reads it on each call.
    hostLog().length = 3;
    const System s = triangles(kAddStrength);
    const Result out = run(s);
    // Rule 2 of output 1: function 2 complemented, strength NaN.
    for (int32_t sample = 1; sample <= 10; ++sample) {
        // Rows 9 and 10 are expected to be 0 and not 0.125, because the three returned values
        // never reach them.
        float v = 0.0f;
        if (sample <= 8) {
            const float t = 1.0f - membershipValue(s, 1, 2, sample);
            v = t > 0.0f ? t : 0.0f;
        }
        // The first three rows show the host's sum with a NaN strength. The others keep the
        // complemented column as it was before the call.
        EXPECT_TRUE(sameBits(sample <= 3 ? v + kNaN : v, out.at(sample, 2))) << sample;
    }
}

TEST_F(ImplicationTest, AnyOtherNameGoesToTheHostFunctionOfThatName) {
    // A change of case or a trailing blank is enough to miss the built-in methods, so these names
    // are looked up exactly as written.
    for (const char* name : {"MIN", "min ", "prod "}) {
        SCOPED_TRACE(name);
        registerHostMethod(name);
        // Without the reset, the count of eleven would grow with each name in the loop.
        hostLog() = HostMethodLog{};
        System s = triangles(name);
        const Result out = run(s);
        // Renamed only after the run, because expectedOf() fills the rows below the samples with
        // 0.125 for this one name.
        s.impMethod = kAddStrength;
        EXPECT_TRUE(sameBits(expectedOf(s).values, out.values));
        EXPECT_EQ(hostLog().calls, 11);
        korvan::unregisterHostFunction(name);
    }
    // "max" is the host's own element-wise maximum of the column and the strengths.
    System s = triangles("max");
    // The column gets eight rows to match the eight strengths, so the two operands have the same
    // length and no row lies below the samples.
    s.orrSize[0] = 8;
    EXPECT_TRUE(sameBits(expectedOf(s).values, run(s).values));
}

TEST_F(ImplicationTest, NoRulesOrNoOutputsGiveZerosOfTheRecordsSize) {
    for (const char* method : {"min", kAddStrength}) {
        System s = triangles(method);
        // Changed after the system was made consistent, so the result keeps its 10 by 19 extents,
        // 190 cells, although no loop runs.
        s.numRules = 0;
        Result out = run(s);
        EXPECT_EQ(out.rows, 10);
        EXPECT_TRUE(sameBits(std::vector<float>(190, 0.0f), out.values));
        s = triangles(method);
        s.numOutputs = 0;
        out = run(s);
        EXPECT_TRUE(sameBits(std::vector<float>(190, 0.0f), out.values));
    }
    // No pair of rule and output exists in either variant, so even the host method is never
    // reached.
    EXPECT_EQ(hostLog().calls, 0);
}

// ---- Failures: the first failing check, on applyImplication alone ----

constexpr const char* kBounds = "QUORX:runTime:IndexOutOfBounds";
constexpr const char* kNegative = "QUORX:runTime:NonNegativeSize";
constexpr const char* kOverflow = "Tovik:toolbox:int_forloop_overflow";
constexpr const char* kImplication = "applyImplication";

// One output of two cached functions at three samples, two rules.
System twoRules() {
    // The counts are set by hand, without output functions or points, because applyImplication
    // gets its membership values from the cache passed beside the system. Each failure case then
    // changes one or a few of these fields.
    System s;
    s.consequent = {{1}, {-2}};
    s.strengths = {0.5f, 0.25f};
    s.numSamples = 3;
    s.numOutputs = 1;
    s.numRules = 2;
    s.numCumOutputMFs = {0};
    s.orrSize[0] = 3;
    s.orrSize[1] = 2;
    return s;
}

// One row for each function and one column for each sample. Consequent 1 selects the first row,
// and -2 selects the second one complemented.
const Matrix kTwoFunctions = {{0.1f, 0.2f, 0.3f}, {0.4f, 0.5f, 0.6f}};

// One row of the failure table: a change to the valid twoRules() system and the error it must
// cause.
struct ImplicationFailure {
    const char* what;
    ImplicationMethod method;
    // A plain function pointer, so the changes capture nothing and reach shared state only through
    // hostLog().
    void (*change)(System&);
    const char* identifier;
    std::vector<korvan::Argument> arguments;
    // The function expected in the error's stack, which is not always applyImplication: a negative
    // sample count with a host method fails in "repmat".
    const char* raisedIn;
    // Only a case that needs other cache extents has to give its own matrix.
    Matrix cache = kTwoFunctions;
};

constexpr ImplicationMethod kMin = ImplicationMethod::Minimum;
constexpr ImplicationMethod kProd = ImplicationMethod::Product;
constexpr ImplicationMethod kHost = ImplicationMethod::HostFunction;

const korvan::Argument kInt32Text = std::string("int32");

// The three numbers of an out-of-bounds case are the index, the lowest and the highest valid
// index: {3, 1, 2} is index 3 into an extent of 2. The changes often enlarge neighbouring arrays
// so that the named check is the first to fail.
const ImplicationFailure kImplicationFailures[] = {
    {"both orrSize entries negative",
     kMin,
     [](System& s) {
         // Both extents are invalid, and the expected -1 shows that the first one is tested first.
         s.orrSize[0] = -1;
         s.orrSize[1] = -2;
     },
     kNegative,
     {-1.0},
     kImplication},
    {"orrSize(2) negative", kMin, [](System& s) { s.orrSize[1] = -2; }, kNegative, {-2.0}, kImplication},
    {"numOutputs 2147483647", kMin, [](System& s) { s.numOutputs = kMax; }, kOverflow, {kInt32Text}, kImplication},
    {"numRules 2147483647", kProd, [](System& s) { s.numRules = kMax; }, kOverflow, {kInt32Text}, kImplication},
    {"numSamples 2147483647", kHost, [](System& s) { s.numSamples = kMax; }, kOverflow, {kInt32Text}, kImplication},
    {"consequent with fewer rows than numRules",
     kMin,
     [](System& s) { s.numRules = 3; },
     kBounds,
     {3, 1, 2},
     kImplication},
    {"consequent with fewer columns than numOutputs",
     kMin,
     [](System& s) {
         // The offsets and the result get room for two outputs, which leaves the consequent's
         // single column as the only shortage.
         s.numOutputs = 2;
         s.numCumOutputMFs = {0, 0};
         s.orrSize[1] = 4;
     },
     kBounds,
     {2, 1, 1},
     kImplication},
    {"orrSize(2) too small", kProd, [](System& s) { s.orrSize[1] = 1; }, kBounds, {2, 1, 1}, kImplication},
    {"orrSize(2) too small for a rule without output set",
     kMin,
     [](System& s) {
         // Rule 2 selects no function, yet its column is still tested, so the check comes before
         // the rule is skipped.
         s.consequent = {{1}, {0}};
         s.orrSize[1] = 1;
     },
     kBounds,
     {2, 1, 1},
     kImplication},
    {"numSamples beyond orrSize(1)", kMin, [](System& s) { s.orrSize[0] = 2; }, kBounds, {3, 1, 2}, kImplication},
    {"numSamples beyond the cache's columns, tested before orrSize(1)",
     kMin,
     [](System& s) {
         // Four result rows accept sample 4, but the cache has three columns, so the index
         // reported is 4 with an upper bound of 3.
         s.numSamples = 5;
         s.orrSize[0] = 4;
     },
     kBounds,
     {4, 1, 3},
     kImplication},
    {"numSamples beyond orrSize(1), host method",
     kHost,
     [](System& s) {
         s.impMethod = kAddStrength;
         s.orrSize[0] = 2;
     },
     kBounds,
     {3, 1, 2},
     kImplication},
    {"numSamples beyond the cache's columns, host method",
     kHost,
     [](System& s) {
         s.impMethod = kAddStrength;
         s.numSamples = 5;
         s.orrSize[0] = 4;
     },
     kBounds,
     {4, 1, 3},
     kImplication},
    {"a consequent naming no cache row",
     kProd,
     [](System& s) {
         // The third function does not exist in a cache of two rows, although the consequent
         // itself is a valid number.
         s.consequent = {{3}, {1}};
     },
     kBounds,
     {3, 1, 2},
     kImplication},
    {"a consequent beyond int32",
     kMin,
     [](System& s) {
         // The magnitude 3e9 does not fit an int32 and is reported as the largest one, so the
         // conversion saturates.
         s.consequent = {{-3.0e9f}, {1}};
     },
     kBounds,
     {kMax, 1, 2},
     kImplication},
    {"numOutputs beyond numCumOutputMFs",
     kMin,
     [](System& s) {
         // The consequent and the result both have room for output 2, which leaves the single
         // cumulative offset too short.
         s.numOutputs = 2;
         s.consequent = {{1, 1}, {1, 1}};
         s.orrSize[1] = 4;
     },
     kBounds,
     {2, 1, 1},
     kImplication},
    {"fewer strengths than rules, minimum",
     kMin,
     [](System& s) { s.strengths = {0.5f}; },
     kBounds,
     {2, 1, 1},
     kImplication},
    {"fewer strengths than rules, product",
     kProd,
     [](System& s) { s.strengths = {0.5f}; },
     kBounds,
     {2, 1, 1},
     kImplication},
    {"the strength is tested before the rest of the samples",
     kMin,
     [](System& s) {
         // Sample 3 would exceed the two result rows, but the missing strength is already needed
         // at sample 1. The empty list gives an upper bound of 0.
         s.strengths.clear();
         s.orrSize[0] = 2;
     },
     kBounds,
     {1, 1, 0},
     kImplication},
    {"the cache's columns are tested before the strength",
     kMin,
     [](System& s) {
         // Rule 1 is skipped, so rule 2 is the first to read anything. It lacks a strength too,
         // which would report {2, 1, 1}, but the cache without columns is tested first and reports
         // {1, 1, 0}.
         s.consequent = {{0}, {1}};
         s.strengths = {0.5f};
     },
     kBounds,
     {1, 1, 0},
     kImplication,
     Matrix{{}, {}}},
    {"fewer strengths than rules, host method without samples",
     kHost,
     [](System& s) {
         // The host path reads the strength once before repeating it, so it fails even without
         // samples. The minimum reads it per sample and passes in that situation.
         s.impMethod = kAddStrength;
         s.numSamples = 0;
         s.strengths = {0.5f};
     },
     kBounds,
     {2, 1, 1},
     kImplication},
    {"numSamples negative, host method",
     kHost,
     [](System& s) {
         s.impMethod = kAddStrength;
         s.numSamples = -1;
     },
     kNegative,
     {-1.0},
     "repmat"},
    {"a host method that does not exist",
     kHost,
     [](System& s) { s.impMethod = "nosuchmethod"; },
     "QUORX:runTime:UndefinedFunction",
     {std::string("nosuchmethod")},
     kImplication},
    {"a host vector longer than the column",
     kHost,
     [](System& s) {
         // Four values for a column of three rows. A shorter vector is accepted, but a longer one
         // is an assignment mismatch.
         s.impMethod = kAddStrength;
         hostLog().length = 4;
     },
     "QUORX:runTime:SubAssignSizeMismatch",
     {korvan::Dims{3}, korvan::Dims{4}},
     kImplication},
};

TEST_F(ImplicationTest, EachFailureRaisesItsFirstFailingCheck) {
    for (const ImplicationFailure& failure : kImplicationFailures) {
        SCOPED_TRACE(failure.what);
        // Reset before the change is applied, since a change may set the log's length itself.
        hostLog() = HostMethodLog{};
        System s = twoRules();
        failure.change(s);
        expectFailure(failure.identifier, failure.arguments, failure.raisedIn,
                      [&] { return runImplication(s, failure.method, failure.cache); });
    }
}

// At the first sample beyond both the cache's columns and the result's rows, the cache's test is made first.
TEST_F(ImplicationTest, ASampleBeyondBothExtentsFailsTheCacheTest) {
    // The line of the test that raises for five samples, three cache columns and the given result rows.
    auto raisingLine = [](int32_t resultRows) {
        System s = twoRules();
        s.numSamples = 5;
        s.orrSize[0] = resultRows;
        const korvan::ErrorRecord error = runRaising(kBounds, [&] { return runImplication(s, kMin, kTwoFunctions); });
        // With three result rows both tests would report index 4 with bounds 1 to 3, the same
        // identifier and the same arguments, so only the line tells which of them raised.
        return error.stack.empty() ? 0 : error.stack[0].line;
    };
    const int32_t cacheTest = raisingLine(4);   // sample 4 is beyond the cache only
    const int32_t resultTest = raisingLine(2);  // sample 3 is beyond the result only
    // If both tests were on one line, the last comparison would prove nothing.
    EXPECT_NE(cacheTest, resultTest);
    EXPECT_EQ(raisingLine(3), cacheTest);  // sample 4 is beyond both
}

TEST_F(ImplicationTest, HostResultsThatAreNotSingleVectorsAreRejected) {
    // A 2 by 2 matrix has the right class but is not a vector, while the text below has the wrong
    // class, so the two results fail different checks.
    korvan::registerHostFunction("square", [](int32_t, std::span<const HostArray>) {
        std::vector<korvan::Value> outputs;
        outputs.push_back(korvan::makeNumeric(KORVAN_CLASS_SINGLE, {2, 2}));
        return outputs;
    });
    korvan::registerHostFunction("text", [](int32_t, std::span<const HostArray>) {
        std::vector<korvan::Value> outputs;
        outputs.push_back(korvan::makeChar("abc"));
        return outputs;
    });
    System s = twoRules();
    s.impMethod = "square";
    korvan::ErrorRecord error =
        runRaising("QUORX:runTime:SizeMismatch", [&] { return runImplication(s, kHost, kTwoFunctions); });
    ASSERT_FALSE(error.arguments.empty());
    // The message names the returned value by this fixed text, as it has no variable name.
    EXPECT_EQ(error.arguments[0], korvan::Argument(std::string("<output of feval>")));
    s.impMethod = "text";
    runRaising("QUORX:runTime:ClassMismatch", [&] { return runImplication(s, kHost, kTwoFunctions); });
    // Removed again so that these names do not stay registered for later tests.
    korvan::unregisterHostFunction("square");
    korvan::unregisterHostFunction("text");
}

// The counterpart of the failure table: inputs with a bad extent that no rule gets far enough to
// use. They must run through and leave only zeros.
TEST_F(ImplicationTest, FailuresOnlyForRulesThatReachThem) {
    struct Case {
        const char* what;
        ImplicationMethod method;
        void (*change)(System&);
    };
    const Case cases[] = {
        {"numSamples 2147483647, no rule with an output set", kMin,
         [](System& s) {
             // Both consequents round to 0, so the loop over samples, and with it the overflow
             // test for its limit, is never reached.
             s.numSamples = kMax;
             s.consequent = {{0.4f}, {kNaN}};
         }},
        {"numOutputs beyond numCumOutputMFs without samples", kMin,
         [](System& s) {
             // Output 2 has no cumulative offset, but with zero samples none is looked up.
             s.numOutputs = 2;
             s.consequent = {{1, 1}, {1, 1}};
             s.numSamples = 0;
             s.orrSize[1] = 4;
         }},
        {"fewer strengths without samples, minimum", kMin,
         [](System& s) {
             s.strengths.clear();
             s.numSamples = 0;
         }},
        {"numSamples negative, product", kProd, [](System& s) { s.numSamples = -1; }},
        {"no samples, then a rule without output set", kMin,
         [](System& s) {
             s.numSamples = 0;
             s.consequent = {{1}, {0}};
         }},
        {"orrSize(1) too small, no rule with an output set", kProd,
         [](System& s) {
             // Three samples do not fit one result row, but neither rule selects a function, so no
             // sample is written.
             s.consequent = {{0}, {-0.0f}};
             s.orrSize[0] = 1;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        System s = twoRules();
        c.change(s);
        const Result out = runImplication(s, c.method, kTwoFunctions);
        EXPECT_EQ(out.rows * out.cols, s.orrSize[0] * s.orrSize[1]);
        // The result's block held stale values before the call, so zeros here mean that it was
        // really cleared.
        EXPECT_TRUE(sameBits(std::vector<float>(out.values.size(), 0.0f), out.values));
    }
}

TEST_F(ImplicationTest, NegativeOffsetsCountByTheirMagnitude) {
    System s = twoRules();
    // The offset -1 counts as 1, so consequent 1 selects cache row 2: 0.4, 0.5 and 0.6, limited by
    // the strength 0.5.
    s.numCumOutputMFs = {-1};
    s.consequent = {{1}, {0}};
    const Result out = runImplication(s, ImplicationMethod::Minimum, {{0.1f, 0.2f, 0.3f}, {0.4f, 0.5f, 0.6f}});
    EXPECT_TRUE(sameBits(std::vector<float>{0.4f, 0.5f, 0.5f, 0, 0, 0}, out.values));
}

// ---- Cost per rule ----

// Allocations made by body's call of the implication, measured inside the call.
int64_t allocationsDuring(const System& s, const std::function<void(const StackFrame*, Inputs&)>& body) {
    // Stays -1 if the body never completes, a value no real count can have.
    int64_t count = -1;
    korvan::runInContext([&](const StackFrame* f) {
        heapRefEnter(f);
        Inputs in;
        create(f, s, in);
        // Filled before the first reading, so the fixture's own allocations do not enter the
        // difference. The release comes after the second reading for the same reason.
        setMatrix(f, in.cache, kTwoFunctions);
        const int64_t before = korvan::heapStats().allocations;
        body(f, in);
        count = korvan::heapStats().allocations - before;
        release(f, in);
        heapRefLeave(f);
    });
    return count;
}

System manyRules(int32_t rules, const std::string& method) {
    System s;
    s.impMethod = method;
    s.outputs = {Output{{MF{kRowMF, {0.25f, 0.5f, 0.75f}}, MF{"trimf", {0, 1, 2}}}}};
    s.points = {{0.5f, 1.0f, 1.5f}};
    for (int32_t r = 0; r < rules; ++r) {
        // Every third rule uses function 1 and the others function 2 complemented, so with many
        // rules both cached rows are used again and again.
        s.consequent.push_back({r % 3 == 0 ? 1.0f : -2.0f});
        s.strengths.push_back(0.5f);
    }
    return consistent(s);
}

TEST_F(ImplicationTest, MinimumAndProductAllocateAndCallNothingPerRule) {
    for (const char* method : {"min", "prod"}) {
        SCOPED_TRACE(method);
        const ImplicationMethod m = std::string(method) == "min" ? kMin : kProd;
        // applyImplication alone allocates only its copy of the cache (header with its extents, block), once per call:
        // the result's block is already large enough.
        for (const int32_t rules : {1, 400}) {
            // The block that create() left in the result is sized for these rules, up to 1,200
            // values for 400 rules at three samples, so growing it cannot hide in the count.
            const int64_t count = allocationsDuring(manyRules(rules, method), [&](const StackFrame* f, Inputs& in) {
                applyImplication(f, m, in.strengths, &in.fis, in.cache, in.out);
            });
            EXPECT_EQ(count, 2) << rules << " rules";
        }
        // The whole implication: the same allocations, and one host call per membership function, however
        // many rules there are.
        int64_t counts[2] = {};
        int32_t calls[2] = {};
        for (const int32_t i : {0, 1}) {
            // Reset for each size, so that the count belongs to one evaluation only.
            rowMFCalls() = 0;
            counts[i] = allocationsDuring(manyRules(i == 0 ? 1 : 400, method), [](const StackFrame* f, Inputs& in) {
                applyMamdaniImplicationMethod(f, in.strengths, &in.fis, in.points, in.out);
            });
            calls[i] = rowMFCalls();
        }
        // Comparing one rule with 400 catches any allocation per rule without fixing the total
        // number.
        EXPECT_EQ(counts[0], counts[1]);
        EXPECT_EQ(calls[0], 1);
        EXPECT_EQ(calls[1], 1);
    }
}

// ---- Exhausted memory ----

TEST_F(ImplicationTest, ExhaustedMemoryAtEveryAllocationLeaksNothing) {
    for (const char* method : {"min", kAddStrength}) {
        for (const bool continuous : {false, true}) {
            SCOPED_TRACE(std::string(method) + (continuous ? ", continuous" : ", once"));
            const System s = triangles(method);
            // Taken anew for each combination, before any failure is armed, as the level to which
            // every failed run must return.
            const korvan::HeapStats baseline = korvan::heapStats();
            bool succeeded = false;
            // Each pass lets one more allocation through than the last. Once n exceeds what a run
            // needs, the run succeeds and the loop ends. The limit of 10,000 only stops a run that
            // never does.
            for (int64_t n = 1; n < 10000 && !succeeded; ++n) {
                korvan::armAllocationFailure(n, continuous);
                try {
                    run(s);
                    succeeded = true;
                } catch (const korvan::HostError& e) {
                    EXPECT_EQ(e.record().identifier, "QUORX:runTime:OutOfMemory") << "allocation " << n;
                }
                // Disarmed after success as well, so that a pending failure cannot hit the checks
                // or the next pass.
                korvan::disarmAllocationFailure();
                ASSERT_EQ(korvan::heapStats().liveBlocks, baseline.liveBlocks) << "allocation " << n;
            }
            EXPECT_TRUE(succeeded);
        }
    }
}

}  // namespace
