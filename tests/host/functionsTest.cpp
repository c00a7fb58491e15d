// Host functions by name: the element-wise arithmetic and its NaN and signed-zero rules, feval, message
// and warning, and errors raised at the site of the module's call.
#include "support/testSupport.h"

#include <cmath>

namespace {

using korvan::Argument;
using korvan::Dims;
using korvan::ErrorRecord;
using korvan::HostError;
using korvan::Value;
using testing_support::expectRaise;
using testing_support::sameBits;

// Calls a host function from the front end with the given inputs; the first output.
Value call(const std::string& name, const std::vector<const Value*>& inputs) {
    std::vector<HostArray> handles;
    // Passes the handles without giving up the Values, so a test can use the same operands for
    // several calls.
    for (const Value* input : inputs) handles.push_back(input->get());
    std::vector<Value> outputs = korvan::callFunction(name, 1, handles);
    // A function may return no output, in which case the result is an empty Value. Otherwise the
    // first is moved out of the local vector.
    return outputs.empty() ? Value() : std::move(outputs[0]);
}

// The HostError of a failing call.
ErrorRecord failure(const std::string& name, const std::vector<const Value*>& inputs) {
    // The record is returned by value, so it outlives the exception. When nothing is thrown the
    // test is marked as failed but goes on with an empty record.
    try {
        call(name, inputs);
    } catch (const HostError& error) {
        return error.record();
    }
    ADD_FAILURE() << name << " raised nothing";
    return {};
}

// Makes a row vector, 1 by the number of elements.
Value singles(std::vector<float> elements) {
    return korvan::makeSingle({1, static_cast<int32_t>(elements.size())}, elements);
}

class Functions : public testing_support::HeapBalanced {};

TEST_F(Functions, MaxAndMinTakeTheOtherOperandForNaNAndTheFirstWhenEqual) {
    // Read the two vectors by column. NaN with 1 gives 1 in either order, and only NaN with NaN
    // stays NaN. Columns four and five hold zeros of opposite sign: they compare equal, so the
    // first operand's sign survives, 0 and then -0.
    const Value a = singles({NAN, 1.0f, NAN, 0.0f, -0.0f, 2.0f, -INFINITY, 5.0f});
    const Value b = singles({1.0f, NAN, NAN, -0.0f, 0.0f, 1.0f, 3.0f, 5.0f});
    // Bits are compared because == would accept either zero and would reject NaN against NaN.
    EXPECT_TRUE(
        sameBits({1.0f, 1.0f, NAN, 0.0f, -0.0f, 2.0f, 3.0f, 5.0f}, korvan::toFloats(call("max", {&a, &b}).get())));
    EXPECT_TRUE(
        sameBits({1.0f, 1.0f, NAN, 0.0f, -0.0f, 1.0f, -INFINITY, 5.0f}, korvan::toFloats(call("min", {&a, &b}).get())));
}

TEST(ScalarMin, NaNYieldsTheOtherAndEqualOperandsYieldTheFirst) {
    // The same rules for two plain floats. The pair of zeros appears in both orders, so an
    // implementation that always preferred one sign would fail one of them.
    const std::vector<std::array<float, 3>> cases{{NAN, 1.0f, 1.0f},    {1.0f, NAN, 1.0f},           {NAN, NAN, NAN},
                                                  {-0.0f, 0.0f, -0.0f}, {0.0f, -0.0f, 0.0f},         {2.0f, 1.0f, 1.0f},
                                                  {1.0f, 2.0f, 1.0f},   {-INFINITY, 0.0f, -INFINITY}};
    for (const auto& [a, b, expected] : cases) EXPECT_TRUE(sameBits(expected, scalarMin(a, b))) << a << ", " << b;
}

TEST_F(Functions, ScalarExpansionAndResultClass) {
    const Value two = korvan::makeDoubleScalar(2.0);
    const Value square = korvan::makeDouble({2, 2}, std::vector<double>{1, 2, 3, 4});
    // The scalar is the first operand here and the second in the minus below, so expansion is
    // checked on both sides.
    const Value sum = call("plus", {&two, &square});
    EXPECT_EQ(korvan::classOf(sum.get()), KORVAN_CLASS_DOUBLE);
    EXPECT_EQ(korvan::dimsOf(sum.get()), (Dims{2, 2}));
    EXPECT_EQ(korvan::toDoubles(sum.get()), (std::vector<double>{3, 4, 5, 6}));
    EXPECT_EQ(korvan::toDoubles(call("minus", {&square, &two}).get()), (std::vector<double>{-1, 0, 1, 2}));

    // The scalar expands to the other operand's size even when that has no elements: the result is
    // 1x0, not a scalar.
    const Value empty = korvan::makeNumeric(KORVAN_CLASS_DOUBLE, {1, 0});
    const Value expanded = call("times", {&two, &empty});
    EXPECT_EQ(korvan::dimsOf(expanded.get()), (Dims{1, 0}));

    // A double operand is rounded to single first, then the operation is made in single.
    const Value tenth = korvan::makeDouble({1, 2}, std::vector<double>{0.1, 1e-50});
    const Value one = singles({1.0f});
    const Value mixed = call("plus", {&one, &tenth});
    EXPECT_EQ(korvan::classOf(mixed.get()), KORVAN_CLASS_SINGLE);
    // volatile forces each step through a stored float, so the expected sum is rounded to single
    // as well and not kept in a wider register.
    volatile float rounded = 0.1f;
    volatile float expected = 1.0f + rounded;
    EXPECT_TRUE(sameBits({expected, 1.0f}, korvan::toFloats(mixed.get())));
    const Value count = korvan::makeInt32Scalar(3);
    // An int32 operand with a double one gives a double result.
    EXPECT_EQ(korvan::classOf(call("times", {&count, &two}).get()), KORVAN_CLASS_DOUBLE);
}

// The arguments are the operands' sizes themselves; the message writes each as its extents joined by "x".
TEST_F(Functions, IncompatibleSizesCarryBothSizeVectors) {
    struct SizeCase {
        const char* function;
        Dims a;
        Dims b;
        const char* sizes;
    };
    // A row and a column do not expand against each other, and 2x2 with 4x1 fails though both have
    // four elements. An empty operand gets no exception either, as only a scalar expands.
    const SizeCase cases[] = {
        {"max", {1, 3}, {1, 4}, "1x3 and 1x4"},   {"min", {1, 3}, {3, 1}, "1x3 and 3x1"},
        {"plus", {2, 2}, {4, 1}, "2x2 and 4x1"},  {"minus", {1, 0}, {1, 2}, "1x0 and 1x2"},
        {"times", {0, 0}, {2, 3}, "0x0 and 2x3"},
    };
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(c.function);
        // The operands differ in class as well, which is allowed, so the error can only be about
        // their sizes.
        const Value a = korvan::makeNumeric(KORVAN_CLASS_SINGLE, c.a);
        const Value b = korvan::makeNumeric(KORVAN_CLASS_DOUBLE, c.b);
        const ErrorRecord record = failure(c.function, {&a, &b});
        EXPECT_EQ(record.identifier, "QUORX:runTime:IncompatibleSizes");
        EXPECT_EQ(record.arguments, (std::vector<Argument>{c.a, c.b}));
        EXPECT_EQ(record.message, std::string("The operands are of incompatible sizes ") + c.sizes + ".");
    }
}

TEST_F(Functions, WrongCountsAndClassesAreRaised) {
    const Value text = korvan::makeChar("abc");
    const Value number = korvan::makeDoubleScalar(1.0);
    // Rows with too few or too many inputs and rows with an input of the wrong class must end in
    // the same identifier, with the called function's name as the only argument. For feval without
    // a usable name, that is feval itself.
    const std::vector<std::pair<std::string, std::vector<const Value*>>> invalid{
        {"plus", {&number}},
        {"minus", {&number, &number, &number}},
        {"times", {&text, &number}},
        {"min", {&number, &text}},
        {"message", {&text, &text}},
        {"message", {&text, &number, &number}},
        {"warning", {&number}},
        {"feval", {&number, &number}},
        {"feval", {}},
    };
    for (const auto& [name, inputs] : invalid) {
        const ErrorRecord record = failure(name, inputs);
        EXPECT_EQ(record.identifier, "QUORX:runTime:InvalidArguments") << name;
        EXPECT_EQ(record.arguments, std::vector<Argument>{name});
    }
}

TEST_F(Functions, FevalCallsByExactName) {
    const Value name = korvan::makeChar("max");
    const Value a = singles({1.0f, 5.0f});
    const Value b = singles({3.0f, 2.0f});
    // The first input names the function and the rest are handed on to it: max of {1, 5} and {3,
    // 2} is {3, 5}.
    EXPECT_EQ(korvan::toFloats(call("feval", {&name, &a, &b}).get()), (std::vector<float>{3.0f, 5.0f}));
    // The trailing space is part of the name: it is not trimmed before the lookup and comes back
    // in the argument.
    const Value spaced = korvan::makeChar("max ");
    const ErrorRecord unknown = failure("feval", {&spaced, &a, &b});
    EXPECT_EQ(unknown.identifier, "QUORX:runTime:UndefinedFunction");
    EXPECT_EQ(unknown.arguments, std::vector<Argument>{std::string("max ")});
    EXPECT_EQ(unknown.message, "There is no function named 'max '.");
    // feval can call itself. The outer call uses up "feval", the inner one "max", and the operands
    // arrive unchanged.
    const Value nested = korvan::makeChar("feval");
    EXPECT_EQ(korvan::toFloats(call("feval", {&nested, &name, &a, &b}).get()), (std::vector<float>{3.0f, 5.0f}));
}

// Returns a handle that the caller owns and must either pass to a consuming call or destroy. The
// length comes from the extents, not from a terminator.
HostArray charArray(const std::string& text) {
    const int32_t extents[] = {1, static_cast<int32_t>(text.size())};
    HostArray value = createCharArray(2, extents);
    initCharArray(nullptr, extents[1], value, text.c_str());
    return value;
}

const StackSite validatorSite{12, "validateTriMFParameterValues", "membership/validation"};
const CheckSite messageSite{30, 9, "validateTriMFParameterValues", "membership/validation"};

TEST_F(Functions, MessageAndWarningFromAModuleCallConsumeTheInputs) {
    const std::vector<korvan::WarningRecord> warnings = korvan::runInContext([](const StackFrame* root) {
        const StackFrame frame{&validatorSite, root->context, root};
        // These arrays are handed over to the call below, which sets the slots to null, so the
        // test has nothing left to destroy.
        HostArray inputs[3] = {charArray("sorvel:general:warnFismf_RedundantParamValues"), charArray("Triangular"),
                               createDoubleScalar(3.0)};
        HostArray messageValue = callHostFunction(&frame, 1, nullptr, 3, inputs, "message", true, &messageSite);
        EXPECT_EQ(inputs[0], nullptr);
        EXPECT_EQ(inputs[2], nullptr);
        // The message value keeps the identifier and the arguments apart, so the warning can
        // record them with their types before any text is made.
        EXPECT_EQ(korvan::fieldNames(messageValue), (std::vector<std::string>{"identifier", "arg1", "arg2"}));
        // The slot takes over the only reference, so messageValue must not be used once the
        // warning call has consumed it.
        HostArray warningInput[1] = {messageValue};
        // With no output requested the call returns null, and there is no result to release.
        EXPECT_EQ(callHostFunction(&frame, 0, nullptr, 1, warningInput, "warning", true, &messageSite), nullptr);
        EXPECT_EQ(warningInput[0], nullptr);
    });
    // runInContext returns the warnings of the run, which can therefore be checked after the
    // context has ended.
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].identifier, "sorvel:general:warnFismf_RedundantParamValues");
    EXPECT_EQ(warnings[0].arguments, (std::vector<Argument>{std::string("Triangular"), 3.0}));
    EXPECT_EQ(warnings[0].message,
              "Triangular membership function: only the first 3 parameters are used; the rest are ignored.");
}

TEST_F(Functions, OutputSlotsAndTheReturnedValueAreSeparateReferences) {
    korvan::runInContext([](const StackFrame* root) {
        HostArray inputs[2] = {createDoubleScalar(2.0), createDoubleScalar(5.0)};
        HostArray outputs[1] = {nullptr};
        // The result arrives twice, in outputs[0] and as the return value. Both are the same
        // handle, but each counts as a reference of its own.
        HostArray first = callHostFunction(root, 1, outputs, 2, inputs, "min", true, &messageSite);
        EXPECT_EQ(first, outputs[0]);
        // Giving up the slot's reference must leave the array readable through first, which still
        // holds min(2, 5) = 2 and needs its own destroy.
        destroyArray(&outputs[0]);
        EXPECT_EQ(korvan::toDoubles(first), std::vector<double>{2.0});
        destroyArray(&first);
    });
}

TEST_F(Functions, ErrorsOfAHostFunctionAreRaisedAtTheCallSiteWithTheFrameChain) {
    // Three ways to fail inside a host function: an error with its own identifier, a plain C++
    // exception, and a check that raises without being given a site.
    korvan::registerHostFunction("failing", [](int32_t, std::span<const HostArray>) -> std::vector<Value> {
        throw korvan::FunctionError{"custom:area:Failed", {int32_t{7}}};
    });
    korvan::registerHostFunction("throwing", [](int32_t, std::span<const HostArray>) -> std::vector<Value> {
        throw std::runtime_error("broken");
    });
    korvan::registerHostFunction("coercing", [](int32_t, std::span<const HostArray> inputs) {
        std::vector<Value> out;
        out.emplace_back(coerceToClass(inputs[0], "single"));
        return out;
    });
    // A FunctionError keeps its identifier and arguments. Another exception becomes
    // HostFunctionFailed with the function's name and the exception's text. The name "absent" is
    // never registered.
    const std::vector<std::tuple<std::string, std::string, std::vector<std::string>>> cases{
        {"failing", "custom:area:Failed", {"7"}},
        {"throwing", "QUORX:runTime:HostFunctionFailed", {"throwing", "broken"}},
        {"coercing", "QUORX:runTime:ClassMismatch", {"<output of feval>", "single", "char"}},
        {"absent", "QUORX:runTime:UndefinedFunction", {"absent"}},
    };
    for (const auto& [name, identifier, arguments] : cases) {
        const ErrorRecord record = expectRaise(identifier, [&](const StackFrame* root) {
            const StackFrame frame{&validatorSite, root->context, root};
            // The raise leaves the lambda before any later line could destroy this array, so
            // releasing it is up to the call.
            HostArray inputs[1] = {charArray("x")};
            callHostFunction(&frame, 1, nullptr, 1, inputs, name.c_str(), true, &messageSite);
        });
        std::vector<std::string> texts;
        for (const Argument& argument : record.arguments) texts.push_back(korvan::argumentText(argument));
        EXPECT_EQ(texts, arguments) << name;
        ASSERT_EQ(record.stack.size(), 2u) << name;
        EXPECT_EQ(record.stack[0].line, 30);
        EXPECT_EQ(record.stack[1].line, 12);
    }
    // The functions were registered outside any context and would stay visible to later tests.
    // Built-in ones such as feval must survive this removal.
    for (const char* name : {"failing", "throwing", "coercing"}) korvan::unregisterHostFunction(name);
    EXPECT_FALSE(korvan::hasHostFunction("failing"));
    EXPECT_TRUE(korvan::hasHostFunction("feval"));
    // A function object with no target is refused on registration, not at the first call.
    EXPECT_THROW(korvan::registerHostFunction("empty", korvan::HostFunction()), korvan::UsageError);
}

}  // namespace
