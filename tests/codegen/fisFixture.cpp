/*
 * Turns a plain description of a fuzzy system into the runtime arrays the generated code works on,
 * runs that code in a context of its own and copies the result out. A System is usually completed
 * by consistent() and then altered by a test; create() builds the inputs, one of the run functions
 * calls the code, and release() frees them after the result has been copied. Output and cache
 * blocks are filled with stale values first, so cells left unwritten show up. Reference membership
 * formulas and a counting host function supply the expected values.
 */
#include "fisFixture.h"

#include <algorithm>

#include "codegen/outputMFCache.h"
#include "support/testSupport.h"

namespace fis_fixture {

namespace {

// Stores the values as a 1 by n array, the shape used for text, parameters and counts per output.
template <typename T>
void setRow(const StackFrame* f, DynamicArray<T>* a, const std::vector<T>& values) {
    resize2D(f, a, 1, static_cast<int32_t>(values.size()), nullptr);
    std::copy(values.begin(), values.end(), a->data);
}

void setText(const StackFrame* f, DynamicArray<uint8_t>* a, const std::string& text) {
    setRow(f, a, std::vector<uint8_t>(text.begin(), text.end()));
}

// For arrays with a single extent. The old element count is taken before the size changes, because
// ensureCapacity needs it to grow the block.
void setVector(const StackFrame* f, DynamicArray<float>* a, const std::vector<float>& values) {
    const int32_t old = numelOf(a);
    a->size[0] = static_cast<int32_t>(values.size());
    ensureCapacity(f, a, old, nullptr);
    std::copy(values.begin(), values.end(), a->data);
}

// Leaves a empty but holding a block of n stale non-zero values, which a later resize reuses: whatever the
// code under test does not write shows.
void poison(const StackFrame* f, DynamicArray<float>* a, int64_t n) {
    // Outside this range the array stays without a block, so tests with negative or huge extents
    // do not fail here.
    if (n < 1 || n > 65536) return;
    resize2D(f, a, 1, static_cast<int32_t>(n), nullptr);
    std::fill_n(a->data, n, 12345.0f);
    // Shrinking to 0 by 0 keeps the block and its contents, which is what makes the stale values
    // visible later.
    resize2D(f, a, 0, 0, nullptr);
}

void setOutputs(const StackFrame* f, DynamicArray<VarMFRecord>* outputMF, const std::vector<Output>& outputs) {
    resize2D(f, outputMF, 1, static_cast<int32_t>(outputs.size()), nullptr);
    for (size_t v = 0; v < outputs.size(); ++v) {
        const Output& output = outputs[v];
        VarMFRecord& variable = outputMF->data[v];
        const auto stored = static_cast<int32_t>(output.mfs.size());
        // A test may state a count that differs from the functions stored. Without one, the stored
        // number is used.
        variable.origNumMF = output.numMF.value_or(stored);
        resize2D(f, variable.mf, 1, stored, nullptr);
        for (size_t k = 0; k < output.mfs.size(); ++k) {
            const MF& mf = output.mfs[k];
            MFRecord& record = variable.mf->data[k];
            setText(f, record.type, mf.type);
            setRow(f, record.params, mf.params);
            // The same applies to the lengths of the type name and the parameters.
            record.origTypeLength = mf.typeLength.value_or(static_cast<int32_t>(mf.type.size()));
            record.origParamLength = mf.paramLength.value_or(static_cast<int32_t>(mf.params.size()));
        }
    }
}

// Runs body on the inputs of s in a call of its own; body names the array to read back.
template <typename Body>
Result inCall(const System& s, Body body) {
    Result result;
    std::vector<korvan::WarningRecord> warnings = korvan::runInContext([&](const StackFrame* f) {
        heapRefEnter(f);
        Inputs in;
        create(f, s, in);
        // The result has to be copied out before release() frees the arrays. If the body raises,
        // the lines below are skipped.
        result = resultOf(body(f, in));
        release(f, in);
        heapRefLeave(f);
    });
    // Set last, because resultOf() returns a result with an empty list of warnings.
    result.warnings = std::move(warnings);
    return result;
}

}  // namespace

// Derives every count and extent from the lists. Existing counts are overwritten, so deliberate
// mismatches must be made afterwards.
System consistent(System s) {
    s.numOutputs = static_cast<int32_t>(s.outputs.size());
    s.numRules = static_cast<int32_t>(s.consequent.size());
    s.numSamples = s.points.empty() ? 0 : static_cast<int32_t>(s.points[0].size());
    s.numOutputMFs.clear();
    s.numCumOutputMFs.clear();
    // Each output gets the number of functions before it: outputs of three and two functions give
    // the offsets 0 and 3.
    int32_t cumulative = 0;
    for (const Output& output : s.outputs) {
        const auto n = static_cast<int32_t>(output.mfs.size());
        s.numOutputMFs.push_back(n);
        s.numCumOutputMFs.push_back(cumulative);
        cumulative += n;
    }
    s.orrSize[0] = s.numSamples;
    // One column for each pair of rule and output, so eight rules and two outputs need 16.
    s.orrSize[1] = s.numRules * s.numOutputs;
    return s;
}

// The record must be initialised before its members are filled, and each array before it is
// resized.
void create(const StackFrame* f, const System& s, Inputs& in) {
    initFisRecord(f, &in.fis, nullptr);
    FisRecord& fis = in.fis;
    setText(f, fis.impMethod, s.impMethod);
    setOutputs(f, fis.outputMF, s.outputs);
    setMatrix(f, fis.consequent, s.consequent);
    fis.numSamples = s.numSamples;
    fis.numOutputs = s.numOutputs;
    fis.numRules = s.numRules;
    setRow(f, fis.numOutputMFs, s.numOutputMFs);
    setRow(f, fis.numCumOutputMFs, s.numCumOutputMFs);
    fis.orrSize[0] = s.orrSize[0];
    fis.orrSize[1] = s.orrSize[1];
    initArray(f, &in.strengths, 1, nullptr, true);
    setVector(f, in.strengths, s.strengths);
    initArray(f, &in.points, 2, nullptr, true);
    setMatrix(f, in.points, s.points);
    initArray(f, &in.out, 2, nullptr, true);
    // Multiplied in 64 bits, since the product of two test extents may not fit an int32.
    poison(f, in.out, int64_t{s.orrSize[0]} * s.orrSize[1]);
    initArray(f, &in.cache, 2, nullptr, true);
    poison(f, in.cache, 4096);
}

void release(const StackFrame* f, Inputs& in) {
    freeFisRecord(f, &in.fis);
    freeArray(f, &in.strengths);
    freeArray(f, &in.points);
    freeArray(f, &in.out);
    freeArray(f, &in.cache);
}

void setMatrix(const StackFrame* f, DynamicArray<float>* a, const Matrix& m) {
    const auto rows = static_cast<int32_t>(m.size());
    // The first row gives the width, so all rows need the same length. No rows give 0 by 0, while
    // two empty rows give 2 by 0.
    const int32_t cols = rows == 0 ? 0 : static_cast<int32_t>(m[0].size());
    resize2D(f, a, rows, cols, nullptr);
    // Stored column by column: {{1, 2}, {3, 4}} becomes 1, 3, 2, 4.
    for (int32_t r = 0; r < rows; ++r)
        for (int32_t c = 0; c < cols; ++c) a->data[c * rows + r] = m[static_cast<size_t>(r)][static_cast<size_t>(c)];
}

Result resultOf(const DynamicArray<float>* a) {
    return Result{a->size[0], a->size[1], testing_support::elementsOf(a), {}};
}

Result run(const System& s) {
    return inCall(s, [](const StackFrame* f, Inputs& in) {
        applyMamdaniImplicationMethod(f, in.strengths, &in.fis, in.points, in.out);
        return in.out;
    });
}

Result runImplication(const System& s, ImplicationMethod method, const Matrix& cache) {
    return inCall(s, [&](const StackFrame* f, Inputs& in) {
        // Replaces the empty stale cache, so the implication is tested without evaluating any
        // membership function.
        setMatrix(f, in.cache, cache);
        applyImplication(f, method, in.strengths, &in.fis, in.cache, in.out);
        return in.out;
    });
}

Result runCache(const System& s) {
    return inCall(s, [](const StackFrame* f, Inputs& in) {
        const FisRecord& fis = in.fis;
        createMamdaniOutputMFCache(f, fis.outputMF, fis.numSamples, fis.numOutputs, fis.numOutputMFs,
                                   fis.numCumOutputMFs, in.points, in.cache);
        return in.cache;
    });
}

// Returns the record even if the identifier differs, and an empty one if nothing was raised, so
// callers must check a list before indexing it.
korvan::ErrorRecord runRaising(const std::string& identifier, const std::function<Result()>& call) {
    try {
        call();
    } catch (const korvan::HostError& e) {
        EXPECT_EQ(e.record().identifier, identifier) << e.record().message;
        return e.record();
    }
    ADD_FAILURE() << "expected " << identifier << ", nothing was raised";
    return {};
}

void expectFailure(const std::string& identifier, const std::vector<korvan::Argument>& arguments,
                   const std::string& raisedIn, const std::function<Result()>& call) {
    const korvan::ErrorRecord error = runRaising(identifier, call);
    EXPECT_EQ(error.arguments, arguments) << error.message;
    // For the loop overflow, the function that made the check is expected two entries further up
    // the stack than for the other errors.
    const size_t depth = identifier == "Tovik:toolbox:int_forloop_overflow" ? 2 : 0;
    // Stops here if the stack is too short, since the next line indexes it.
    ASSERT_GT(error.stack.size(), depth);
    EXPECT_EQ(error.stack[depth].function, raisedIn);
}

// A function-local static, because the callback that counts captures nothing. Tests set it to 0
// through the returned reference.
int32_t& rowMFCalls() {
    static int32_t calls = 0;
    return calls;
}

void registerRowMF() {
    // The points are ignored: the parameters come back as a 1 by n row, so a test dictates the
    // membership values directly.
    korvan::registerHostFunction(kRowMF, [](int32_t, std::span<const HostArray> inputs) {
        ++rowMFCalls();
        const std::vector<float> params = korvan::toFloats(inputs[1]);
        std::vector<korvan::Value> outputs;
        outputs.push_back(korvan::makeSingle({1, static_cast<int32_t>(params.size())}, params));
        return outputs;
    });
}

// The volatile floats force each step to be rounded to single precision. Multiplying by the
// reciprocal can differ from a division in the last bit, and the tests compare bits. A NaN point
// fails every comparison and gives 0.
float trimfAt(float a, float b, float c, float x) {
    float y = 0.0f;
    if (a != b && x > a && b > x) {
        volatile float t = b - a;
        volatile float r = 1.0f / t;
        volatile float u = x - a;
        y = r * u;
    }
    if (b != c && x > b && c > x) {
        volatile float t = c - b;
        volatile float r = 1.0f / t;
        volatile float u = c - x;
        y = r * u;
    }
    // Covers the peak, which both strict ranges above leave out, also when a side is vertical
    // because two corners coincide.
    if (x == b) y = 1.0f;
    return y;
}

// Computes the rising and the falling side separately and takes the smaller one. For the corners
// 0.5, 1, 1.5 and 3, the point 1.7 gives 1 on the left and 1.3 / 1.5, about 0.867, on the right.
float trapmfAt(float a, float b, float c, float d, float x) {
    float left = 0.0f;
    float right = 0.0f;
    if (x >= b) left = 1.0f;
    if (a > x) left = 0.0f;
    // Needs distinct corners, otherwise the reciprocal would divide by zero. A vertical edge keeps
    // the 0 or 1 set above.
    if (x >= a && b > x && a != b) {
        volatile float t = b - a;
        volatile float r = 1.0f / t;
        volatile float u = x - a;
        left = r * u;
    }
    if (c >= x) right = 1.0f;
    if (x > d) right = 0.0f;
    if (x > c && d >= x && c != d) {
        volatile float t = d - c;
        volatile float r = 1.0f / t;
        volatile float u = d - x;
        right = r * u;
    }
    return (right < left || left != left) ? right : left;
}

}  // namespace fis_fixture
