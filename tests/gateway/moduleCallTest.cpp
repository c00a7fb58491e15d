// The module file called end to end: the result against the direct computation and hand-worked values,
// argument counts, warnings, input order, and the heap after every kind of ending.
#include <cstring>

#include "codegen/applyMamdaniImplicationMethod.h"
#include "gateway/importFisRecord.h"
#include "moduleFixture.h"
#include "support/fisBuilder.h"

namespace {

using gateway_tests::ModuleTest;
using korvan::Value;
using testing_support::sameBits;

// Also the last argument expected in the count errors, so it must match the name the module
// reports.
constexpr const char* kFunction = "applyMamdaniImplicationMethod";

// Elements are stored column after column: row r of column c, both from 0, is at c * dims[0] + r.
struct Matrix {
    korvan::Dims dims;
    std::vector<float> elements;
};

// A wrong class is recorded as a failure, but the conversion still goes on.
Matrix matrixOf(const Value& value) {
    EXPECT_EQ(korvan::classOf(value.get()), KORVAN_CLASS_SINGLE);
    return {korvan::dimsOf(value.get()), korvan::toFloats(value.get())};
}

// A registered module array holding a copy of a host single value.
DynamicArray<float>* arrayOf(const StackFrame* frame, const Value& value, int32_t numDimensions) {
    DynamicArray<float>* array = nullptr;
    initArray(frame, &array, numDimensions, nullptr, true);
    const korvan::Dims dims = korvan::dimsOf(value.get());
    const std::vector<float> elements = korvan::toFloats(value.get());
    // One dimension takes the element count, so a 1 x 3 row and a 3 x 1 column give the same
    // vector. Two dimensions take only the first two extents while all elements are copied below,
    // so the value must be a matrix.
    if (numDimensions == 1) {
        array->size[0] = static_cast<int32_t>(elements.size());
    } else {
        array->size[0] = dims[0];
        array->size[1] = dims[1];
    }
    // The extents must be set first, since they decide how much room is made for the copy.
    ensureCapacity(frame, array, 0, nullptr);
    // An empty array may have no block, and memcpy must not be given a null pointer even for zero
    // bytes.
    if (!elements.empty()) std::memcpy(array->data, elements.data(), elements.size() * sizeof(float));
    return array;
}

// The computation called directly on a record built by the record import.
Matrix direct(const std::vector<Value>& inputs) {
    // Takes the same host inputs as the module call but skips its argument handling, so a
    // difference between the two results points at the gateway rather than at the arithmetic.
    Matrix result;
    korvan::runInContext([&](const StackFrame* root) {
        heapRefEnter(root);
        DynamicArray<float>* strengths = arrayOf(root, inputs[0], 1);
        FisRecord fis;
        initFisRecord(root, &fis, nullptr);
        const ValuePath path{"fis", nullptr, false};
        importFisRecord(root, aliasArray(inputs[1].get()), &path, &fis);
        DynamicArray<float>* points = arrayOf(root, inputs[2], 2);
        DynamicArray<float>* out = nullptr;
        initArray(root, &out, 2, nullptr, true);
        applyMamdaniImplicationMethod(root, strengths, &fis, points, out);
        // The elements are copied into the result before the arrays are freed and the context
        // ends. The frees then run in the reverse order of the set-up.
        result = {{out->size[0], out->size[1]}, testing_support::elementsOf(out)};
        freeArray(root, &out);
        freeArray(root, &points);
        freeFisRecord(root, &fis);
        freeArray(root, &strengths);
        heapRefLeave(root);
    });
    return result;
}

testing_support::FisSpec heatingWith(const std::string& impMethod) {
    testing_support::FisSpec spec = testing_support::heatingSystem();
    spec.impMethod = impMethod;
    return spec;
}

// Changes element 0 of the struct in place. The const covers only the handle, which is why tests
// can adjust inputs held in a const vector.
void setField(const Value& record, const char* name, Value value) {
    korvan::setField(record.get(), 0, name, std::move(value));
}

using ModuleCall = ModuleTest;

// Columns (output, rule): (1,1) (1,2) (1,3) (2,1) (2,2) (2,3); rule 2 complements function 2 of output 1
// and names nothing for output 2.
TEST_F(ModuleCall, ConsistentSystemGivesTheDirectResultAndTheWorkedValues) {
    // Six numbers make one column. In column 1 the strength is 0.5, so a membership of 0.5 gives
    // min(0.5, 0.5) = 0.5 but a product of 0.25. Rule 2 has strength 0.25, and its complemented
    // memberships 1, 1, 1, 0.5, 0, 0.5 give 0.125 in row 4 under prod and 0.25 under min. Column 5
    // is zero because that rule names nothing there.
    const struct {
        const char* method;
        std::vector<float> expected;
    } cases[] = {
        {"min", {0, 0.5f, 0.5f, 0.5f, 0, 0, 0.25f, 0.25f, 0.25f, 0.25f, 0, 0.25f, 0, 0,    0, 0.5f, 1,    0.5f,
                 0, 0.5f, 0.5f, 0,    0, 0, 0,     0,     0,     0,     0, 0,     0, 0.5f, 1, 1,    0.5f, 0}},
        {"prod", {0, 0.25f, 0.5f, 0.25f, 0, 0, 0.25f, 0.25f, 0.25f, 0.125f, 0, 0.125f, 0, 0,    0, 0.5f, 1,    0.5f,
                  0, 0.25f, 0.5f, 0,     0, 0, 0,     0,     0,     0,      0, 0,      0, 0.5f, 1, 1,    0.5f, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method);
        const std::vector<Value> inputs = testing_support::buildInputs(heatingWith(c.method));
        const korvan::CallResult result = call(inputs);
        ASSERT_EQ(result.outputs.size(), 1u);
        const Matrix module = matrixOf(result.outputs[0]);
        const Matrix computed = direct(inputs);
        EXPECT_EQ(module.dims, (korvan::Dims{6, 6}));
        EXPECT_EQ(module.dims, computed.dims);
        EXPECT_TRUE(sameBits(computed.elements, module.elements));
        // The worked values catch an error that the module and the direct computation share, which
        // the comparison above cannot see.
        EXPECT_TRUE(sameBits(c.expected, module.elements));
        EXPECT_TRUE(result.warnings.empty());
    }
}

TEST_F(ModuleCall, ResultTakesTheExtentsOfOrrSizeBeyondItsBlockSize) {
    // 8 x 7 = 56 elements in a block of 64: the value reports the extents, not the capacity.
    const std::vector<Value> inputs = testing_support::buildInputs(heatingWith("min"));
    setField(inputs[1], "orrSize", testing_support::int32Row({8, 7}));
    const korvan::CallResult result = call(inputs);
    const Matrix module = matrixOf(result.outputs[0]);
    EXPECT_EQ(module.dims, (korvan::Dims{8, 7}));
    EXPECT_TRUE(sameBits(direct(inputs).elements, module.elements));
    // The two rows added beyond the usual six must be zero in each column. For example, row 7 of
    // column 2, both counted from 0, is element 2 * 8 + 7 = 23.
    for (size_t column = 0; column < 7; ++column)
        for (size_t row = 6; row < 8; ++row) EXPECT_TRUE(sameBits(0.0f, module.elements[column * 8 + row]));
}

TEST_F(ModuleCall, EmptyInputsAreAccepted) {
    // No outputs and no firing strengths: a 2 x 3 result of zeros from orrSize alone.
    testing_support::FisSpec spec = heatingWith("min");
    spec.outputMFs.clear();
    spec.samplePoints.clear();
    spec.consequent.clear();
    spec.firingStrengths.clear();
    const std::vector<Value> inputs = testing_support::buildInputs(spec);
    setField(inputs[1], "orrSize", testing_support::int32Row({2, 3}));
    // Checks that the builder really made the two kinds of empty this test is about, 1 x 0 and 0 x
    // 0.
    EXPECT_EQ(korvan::dimsOf(inputs[0].get()), (korvan::Dims{1, 0}));
    EXPECT_EQ(korvan::dimsOf(inputs[2].get()), (korvan::Dims{0, 0}));
    const Matrix module = matrixOf(call(inputs).outputs[0]);
    EXPECT_EQ(module.dims, (korvan::Dims{2, 3}));
    EXPECT_TRUE(sameBits(std::vector<float>(6, 0.0f), module.elements));
}

TEST_F(ModuleCall, FiringStrengthsMayBeAColumn) {
    std::vector<Value> inputs = testing_support::buildInputs(heatingWith("prod"));
    const std::vector<float> strengths = korvan::toFloats(inputs[0].get());
    const Matrix asRow = matrixOf(call(inputs).outputs[0]);
    // The same three strengths, only reshaped from 1 x 3 to 3 x 1, so the result must match to the
    // bit.
    inputs[0] = testing_support::singleMatrix(3, 1, strengths);
    EXPECT_TRUE(sameBits(asRow.elements, matrixOf(call(inputs).outputs[0]).elements));
}

TEST_F(ModuleCall, NoRequestedOutputStillReturnsTheResult) {
    const std::vector<Value> inputs = testing_support::buildInputs(heatingWith("min"));
    // Asking for 0 outputs gives the same single value as asking for 1.
    const korvan::CallResult none = call(inputs, 0);
    ASSERT_EQ(none.outputs.size(), 1u);
    EXPECT_TRUE(sameBits(matrixOf(call(inputs, 1).outputs[0]).elements, matrixOf(none.outputs[0]).elements));
}

TEST_F(ModuleCall, ArgumentCountsAreCheckedBeforeAnyInputIsRead) {
    // The inputs are all wrong: a count error proves nothing was imported, the input count wins.
    const struct {
        size_t inputs;
        int32_t outputs;
        const char* identifier;
    } cases[] = {
        {2, 1, "QUORX:runTime:WrongNumberOfInputs"},    {4, 1, "QUORX:runTime:WrongNumberOfInputs"},
        {0, 0, "QUORX:runTime:WrongNumberOfInputs"},    {4, 2, "QUORX:runTime:WrongNumberOfInputs"},
        {3, 2, "QUORX:runTime:TooManyOutputArguments"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.inputs << " inputs, " << c.outputs << " outputs");
        std::vector<Value> inputs;
        // A double scalar is the wrong class for an input, so a ClassMismatch here would show that
        // importing began before the counts were checked.
        for (size_t i = 0; i < c.inputs; ++i) inputs.push_back(korvan::makeDoubleScalar(1.0));
        const korvan::ErrorRecord error = raised(inputs, c.outputs);
        EXPECT_EQ(error.identifier, c.identifier);
        // The input-count error carries the expected count 3 and the function name, the
        // output-count error the name alone.
        const std::vector<korvan::Argument> expected =
            c.inputs == 3 ? std::vector<korvan::Argument>{std::string(kFunction)}
                          : std::vector<korvan::Argument>{int32_t{3}, std::string(kFunction)};
        EXPECT_EQ(error.arguments, expected);
    }
}

TEST_F(ModuleCall, WarningsComeBackInOrderAndLeaveTheResultAlone) {
    testing_support::FisSpec spec = heatingWith("min");
    const Matrix plain = matrixOf(call(testing_support::buildInputs(spec)).outputs[0]);
    // A triangular function takes 3 parameters and a trapezoidal one 4, so each gets one too many.
    // The surplus is in output 1 and then output 2, which fixes the order of the warnings.
    spec.outputMFs[0][1].params.push_back(7.0f);
    spec.outputMFs[1][0].params.push_back(9.0f);
    const korvan::CallResult result = call(testing_support::buildInputs(spec));
    ASSERT_EQ(result.warnings.size(), 2u);
    const std::vector<korvan::Argument> first{std::string("Triangular"), 3.0};
    const std::vector<korvan::Argument> second{std::string("Trapezoidal"), 4.0};
    for (const korvan::WarningRecord& warning : result.warnings)
        EXPECT_EQ(warning.identifier, "sorvel:general:warnFismf_RedundantParamValues");
    EXPECT_EQ(result.warnings[0].arguments, first);
    EXPECT_EQ(result.warnings[1].arguments, second);
    // Equal bits show that the surplus parameters are ignored and do not shift the real ones.
    EXPECT_TRUE(sameBits(plain.elements, matrixOf(result.outputs[0]).elements));
}

TEST_F(ModuleCall, InputsAreValidatedInOrder) {
    const Value wrongClass = korvan::makeDoubleScalar(0.5);
    // Each row leaves out the earliest bad input of the row before, so the reported path must move
    // on to the next argument.
    const struct {
        std::vector<size_t> invalid;
        const char* path;
    } cases[] = {
        {{0, 1, 2}, "antecedentOutputs"},
        {{1, 2}, "fis"},
        {{2}, "outputSamplePoints"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        std::vector<Value> inputs = testing_support::buildInputs(heatingWith("min"));
        for (size_t i : c.invalid) inputs[i] = wrongClass;
        const korvan::ErrorRecord error = raised(inputs);
        EXPECT_EQ(error.identifier, "QUORX:runTime:ClassMismatch");
        ASSERT_FALSE(error.arguments.empty());
        EXPECT_EQ(error.arguments[0], korvan::Argument(std::string(c.path)));
        EXPECT_NE(error.message.find(c.path), std::string::npos) << error.message;
    }
}

TEST_F(ModuleCall, NumericInputsOfTheWrongShapeAreRejected) {
    std::vector<Value> inputs = testing_support::buildInputs(heatingWith("min"));
    // A 3 x 2 matrix is neither a row nor a column, so it cannot serve as a vector of strengths.
    inputs[0] = testing_support::singleMatrix(3, 2, std::vector<float>(6, 0.5f));
    EXPECT_EQ(raised(inputs).identifier, "QUORX:runTime:SizeMismatch");
    // Starts again from valid inputs, otherwise the bad strengths would be reported first and the
    // sample points never reached.
    inputs = testing_support::buildInputs(heatingWith("min"));
    inputs[2] = korvan::makeSingle({2, 3, 2}, std::vector<float>(12, 1.0f));
    const korvan::ErrorRecord error = raised(inputs);
    EXPECT_EQ(error.identifier, "QUORX:runTime:SizeMismatch");
    EXPECT_NE(error.message.find("outputSamplePoints"), std::string::npos) << error.message;
}

TEST_F(ModuleCall, ErrorInTheComputationCarriesTheCallChainAndTheNextCallWorks) {
    testing_support::FisSpec spec = heatingWith("min");
    // Two parameters are too few for a triangular function, and this is found only in the
    // computation, after the inputs have been imported.
    spec.outputMFs[1][1].params = {0.0f, 1.0f};
    const korvan::ErrorRecord error = raised(testing_support::buildInputs(spec));
    EXPECT_EQ(error.identifier, "sorvel:general:errTrimf_InvalidParamLength");
    bool throughTheArgumentLayer = false;
    // Searches the whole stack, so the test does not depend on how deep the failing function lies.
    // Name, file and a positive line must all belong to one frame.
    for (const korvan::FrameEntry& frame : error.stack)
        throughTheArgumentLayer =
            throughTheArgumentLayer || (frame.function == "_tovik_applyMamdaniImplicationMethod_api" &&
                                        frame.file == "gateway/argumentLayer" && frame.line > 0);
    EXPECT_TRUE(throughTheArgumentLayer);
    // A good call after the failed one shows that the error left the module usable.
    EXPECT_EQ(matrixOf(call(testing_support::buildInputs(heatingWith("min"))).outputs[0]).dims, (korvan::Dims{6, 6}));
}

// Every allocation of a call fails in turn, once and from then on: each ending is the out-of-memory
// error with the heap back where it was, until the call gets through and gives the usual result.
TEST_F(ModuleCall, FailedAllocationsLeakNothing) {
    // Built once outside the loop, so their blocks are in both the before and after counts and do
    // not disturb the comparison.
    const std::vector<Value> inputs = testing_support::buildInputs(heatingWith("min"));
    const std::vector<float> expected = matrixOf(call(inputs).outputs[0]).elements;
    for (const bool continuous : {false, true}) {
        SCOPED_TRACE(continuous ? "continuous" : "once");
        bool succeeded = false;
        int64_t n = 1;
        // Each round lets the failure strike one allocation later, until n passes the last one the
        // call makes. The upper bound ends the loop if the call never succeeds.
        for (; !succeeded && n < 100000; ++n) {
            const korvan::HeapStats before = korvan::heapStats();
            korvan::armAllocationFailure(n, continuous);
            try {
                const korvan::CallResult result = call(inputs);
                // Disarmed as soon as the call returns, and likewise first in the handler, so that
                // the checks' own allocations cannot be made to fail.
                korvan::disarmAllocationFailure();
                EXPECT_TRUE(sameBits(expected, matrixOf(result.outputs[0]).elements));
                succeeded = true;
            } catch (const korvan::HostError& error) {
                korvan::disarmAllocationFailure();
                ASSERT_EQ(error.record().identifier, "QUORX:runTime:OutOfMemory") << "allocation " << n;
            }
            // Taken after the try block, where the result of a successful call has already been
            // destroyed. Taken inside it, the output would count as a leak.
            const korvan::HeapStats after = korvan::heapStats();
            ASSERT_EQ(after.liveBlocks, before.liveBlocks) << "allocation " << n;
            ASSERT_EQ(after.liveBytes, before.liveBytes) << "allocation " << n;
        }
        EXPECT_TRUE(succeeded);
        // The loop adds one more after the success, so n > 10 means that at least nine rounds
        // failed first. Without this, a failure hook that never fires would pass.
        EXPECT_GT(n, 10) << "the call should allocate more than a handful of blocks";
    }
}

}  // namespace
