// The stages around the module, each by a small worked table: the operators, rule firing, aggregation and
// defuzzification, and host-named methods (what they are called with, what they must return).
#include <gtest/gtest.h>
#include <korvan/host.hpp>

#include <cmath>
#include <limits>

#include <korvan/frontend/aggregation.h>
#include <korvan/frontend/defuzzification.h>
#include <korvan/frontend/ruleFiring.h>
#include "support/testSupport.h"

namespace {

using korvan::frontend::Fuzzified;
using korvan::frontend::Method;
using korvan::frontend::MethodKind;
using korvan::frontend::SystemSpec;
using testing_support::bitsOf;
using testing_support::sameBits;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// The name and the role stay empty, since they matter only for a host-named method; see host()
// below.
Method builtIn(MethodKind kind) { return Method{kind, "", ""}; }

// ---- Operators ----

TEST(Operators, EachBuiltInInItsStatedOrder) {
    const struct {
        MethodKind kind;
        // a is the value so far and b the next one. The order matters for ties between -0 and 0,
        // where the result is a and not b.
        float a, b, expected;
    } cases[] = {
        {MethodKind::Min, 0.25f, 0.5f, 0.25f},
        {MethodKind::Min, 0.5f, 0.25f, 0.25f},
        {MethodKind::Min, -0.0f, 0.0f, -0.0f},  // a tie keeps the value so far
        {MethodKind::Min, 0.0f, -0.0f, 0.0f},
        {MethodKind::Min, kNaN, 1.0f, kNaN},
        {MethodKind::Min, 1.0f, kNaN, kNaN},
        {MethodKind::Max, 0.25f, 0.5f, 0.5f},
        {MethodKind::Max, 0.5f, 0.25f, 0.5f},
        {MethodKind::Max, 0.0f, -0.0f, 0.0f},
        {MethodKind::Max, -0.0f, 0.0f, -0.0f},
        {MethodKind::Max, 0.0f, kNaN, kNaN},
        {MethodKind::Prod, 0.5f, 0.25f, 0.125f},
        {MethodKind::Prod, -0.0f, 1.0f, -0.0f},
        {MethodKind::Sum, 0.75f, 0.5f, 1.25f},  // not capped at 1
        {MethodKind::Probor, 0.5f, 0.25f, 0.625f},
        // (a + b) - a*b rounds differently from a + (b - a*b): 0x1.f0a3d6p-1.
        {MethodKind::Probor, 0.7f, 0.9f, 0x1.f0a3d4p-1f},
        {MethodKind::Probor, 0.0f, 0.0f, 0.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << static_cast<int>(c.kind) << " " << c.a << " " << c.b);
        // The comparison is by bits because == would take 0 and -0 as equal and the rows on ties
        // would prove nothing.
        EXPECT_TRUE(sameBits(c.expected, korvan::frontend::combine(builtIn(c.kind), c.a, c.b)));
    }
}

// ---- Rule firing ----

// Two inputs with two functions each; the grades of one case.
SystemSpec twoInputs(const std::vector<korvan::frontend::RuleSpec>& rules, const std::string& andMethod,
                     const std::string& orMethod) {
    // Built by hand and without outputs, since firing needs only the inputs, the rules and the two
    // operators.
    SystemSpec system;
    system.andMethod = andMethod;
    system.orMethod = orMethod;
    for (const char* name : {"a", "b"}) {
        korvan::frontend::VariableSpec input;
        input.name = name;
        input.high = 1.0f;
        // The functions give each input two places a rule can name. The tests pass the grades in
        // directly, so the strengths do not come from these parameters.
        input.mfs = {{"lo", "trimf", {0, 0, 1}}, {"hi", "trimf", {0, 1, 1}}};
        system.inputs.push_back(input);
    }
    system.rules = rules;
    return system;
}

// The antecedent has one entry per input: k names function k counted from 1, -k its complement,
// and 0 leaves the input out. Connection 1 joins by the AND method, 2 by the OR method. The
// consequent is fixed because the firing tests do not look at it.
korvan::frontend::RuleSpec rule(std::vector<float> antecedent, float connection, float weight) {
    korvan::frontend::RuleSpec r;
    r.antecedent = std::move(antecedent);
    r.consequent = {1.0f};
    r.connection = connection;
    r.weight = weight;
    return r;
}

TEST(RuleFiring, NamedInputsCombineLeftToRightThenTheWeightScales) {
    // a: lo 0.25, hi 0.75; b: lo 0.5, hi 0.1 (column i * 2 + k).
    Fuzzified grades;
    grades.numCases = 1;
    grades.widest = 2;
    // For a single case the index is simply the column: b hi is i = 1, k = 1, so 1 * 2 + 1 = 3,
    // which holds 0.1.
    grades.grades = {0.25f, 0.75f, 0.5f, 0.1f};
    const std::vector<korvan::frontend::RuleSpec> rules = {
        rule({1, 1}, 1, 1),      // a lo and b lo
        rule({2, 2}, 2, 1),      // a hi or b hi
        rule({-1, 0}, 1, 1),     // not a lo: 1 - 0.25
        rule({2, -2}, 1, 0.5f),  // (a hi and not b hi) * 0.5
        rule({0, 0}, 1, 0.3f),   // names no input: fires at its weight
        rule({1, 2}, 2, 0.0f),   // a zero weight
        rule({0, 1}, 2, 1),      // one input: its grade, whatever the connection
    };
    const struct {
        const char* andMethod;
        const char* orMethod;
        // One strength per rule, in rule order. Under min the fourth rule gives min(0.75, 1 - 0.1)
        // = 0.75, then 0.75 * 0.5 = 0.375: the weight comes after the combination.
        std::vector<float> expected;
    } cases[] = {
        {"min", "max", {0.25f, 0.75f, 0.75f, 0.375f, 0.3f, 0.0f, 0.5f}},
        // (0.75 + 0.1) - 0.075 and 0.5 * (0.75 * (1 - 0.1)), each step rounded to single
        {"prod", "probor", {0.125f, 0x1.8ccccep-1f, 0.75f, 0x1.599998p-2f, 0.3f, 0.0f, 0.5f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.andMethod);
        const SystemSpec system = twoInputs(rules, c.andMethod, c.orMethod);
        // The last argument is the case, counted from 0. The method names in the system have to be
        // resolved first, as fireRules takes the resolved methods beside it.
        const std::vector<float> strengths =
            korvan::frontend::fireRules(system, korvan::frontend::resolveMethods(system), grades, 0);
        EXPECT_TRUE(sameBits(c.expected, strengths));
    }
}

TEST(RuleFiring, AComplementIsOneMinusTheGradeUnlimited) {
    Fuzzified grades;
    // With two cases each column holds two entries, case 0 and then case 1. The entry of case c in
    // column j is at c + 2 * j, so the first two numbers are both grades of a lo.
    grades.numCases = 2;
    grades.widest = 2;
    // Case 0: a lo 1.5 (a host shape may exceed 1), case 1: a lo NaN; the rest unused.
    grades.grades = {1.5f, kNaN, 0, 0, 0, 0, 0, 0};
    const SystemSpec system = twoInputs({rule({-1, 0}, 1, 1)}, "min", "max");
    const auto methods = korvan::frontend::resolveMethods(system);
    // 1 - 1.5 = -0.5 comes through as it is; a clamp to 0 would hide that the host shape left the
    // range.
    EXPECT_TRUE(sameBits({-0.5f}, korvan::frontend::fireRules(system, methods, grades, 0)));
    // The mask keeps the exponent and the quiet bit. This accepts a quiet NaN of either sign and
    // with any payload, since only being NaN is required here.
    EXPECT_EQ(bitsOf(korvan::frontend::fireRules(system, methods, grades, 1)[0]) & 0x7fc00000u, 0x7fc00000u);
}

// ---- Aggregation ----

// One output, three samples, three rules: columns in rule order.
korvan::frontend::CaseResult threeColumns() {
    korvan::frontend::CaseResult result;
    // Stored column by column, one column of three samples for each rule; sample s of rule r is at
    // r * 3 + s.
    result.implied = {0.5f,  0.25f, 0.0f,   // rule 1
                      0.75f, 0.0f,  0.0f,   // rule 2
                      0.5f,  0.5f,  0.0f};  // rule 3
    return result;
}

TEST(Aggregation, RuleColumnsCombineSampleBySampleInRuleOrder) {
    SystemSpec system;
    // Only the sizes are set. Aggregation needs the number of samples, outputs and rules to find
    // its columns, and the default outputs and rules give just those counts.
    system.numSamples = 3;
    system.outputs.resize(1);
    system.rules.resize(3);
    const struct {
        MethodKind kind;
        std::vector<float> expected;
    } cases[] = {
        {MethodKind::Max, {0.75f, 0.5f, 0.0f}},
        {MethodKind::Sum, {1.75f, 0.75f, 0.0f}},  // plain, above 1
        // ((0.5 + 0.75) - 0.375) = 0.875, then (0.875 + 0.5) - 0.4375 = 0.9375; 0.25 then 0.625.
        {MethodKind::Probor, {0.9375f, 0.625f, 0.0f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        // The last argument is the output, counted from 0. The order of the columns matters for
        // rounding in sum and probor, so the expected values follow rule order.
        EXPECT_TRUE(sameBits(c.expected, korvan::frontend::aggregate(system, builtIn(c.kind), threeColumns(), 0)));
    }
}

TEST(Aggregation, WithoutRulesTheSetIsZeroAndEachOutputReadsItsOwnBlock) {
    SystemSpec none;
    // With no rules there are no columns to read, so an empty result is enough and the set still
    // has its two samples, both 0.
    none.numSamples = 2;
    none.outputs.resize(1);
    EXPECT_TRUE(sameBits({0.0f, 0.0f}, korvan::frontend::aggregate(none, builtIn(MethodKind::Max), {}, 0)));

    SystemSpec two;
    two.numSamples = 2;
    two.outputs.resize(2);
    two.rules.resize(1);
    korvan::frontend::CaseResult result;
    // A block is samples times rules, here 2 * 1, so output 1 starts at index 2. With a single
    // rule nothing is combined and its column comes back bit for bit.
    result.implied = {0.1f, 0.2f, 0.3f, 0.4f};  // output 0, then output 1
    EXPECT_TRUE(sameBits({0.3f, 0.4f}, korvan::frontend::aggregate(two, builtIn(MethodKind::Max), result, 1)));
}

// ---- Defuzzification ----

TEST(Defuzzification, EachMethodOnWorkedSets) {
    const std::vector<float> x = {0.0f, 1.0f, 2.0f, 3.0f};
    const struct {
        const char* what;
        MethodKind kind;
        std::vector<float> m;
        float expected;
    } cases[] = {
        {"centroid", MethodKind::Centroid, {0, 1, 1, 0}, 1.5f},
        // (1 * 0.25 + 2 * 0.5 + 3 * 0.25) / 1 = 2, summed in double.
        {"centroid weighted", MethodKind::Centroid, {0, 0.25f, 0.5f, 0.25f}, 2.0f},
        // 0.1 * 1 / 0.1 in double, rounded once: 1 exactly.
        {"centroid single point", MethodKind::Centroid, {0, 0.1f, 0, 0}, 1.0f},
        // total 1, half 0.5: the running sum reaches it at x = 2 (0.25 + 0.25).
        {"bisector", MethodKind::Bisector, {0, 0.25f, 0.25f, 0.5f}, 2.0f},
        {"bisector reached at once", MethodKind::Bisector, {1, 0, 0, 0}, 0.0f},
        // a running sum equal to half counts as reaching it
        {"bisector on the half", MethodKind::Bisector, {0.5f, 0.5f, 0, 0}, 0.0f},
        {"mom plateau", MethodKind::Mom, {0, 1, 1, 0}, 1.5f},
        {"som plateau", MethodKind::Som, {0, 1, 1, 0}, 1.0f},
        {"lom plateau", MethodKind::Lom, {0, 1, 1, 0}, 2.0f},
        // tied maxima apart: mom is the mean of 0 and 3, not a point of the set's maximum
        {"mom ties apart", MethodKind::Mom, {0.5f, 0.25f, 0.25f, 0.5f}, 1.5f},
        {"som ties apart", MethodKind::Som, {0.5f, 0.25f, 0.25f, 0.5f}, 0.0f},
        {"lom ties apart", MethodKind::Lom, {0.5f, 0.25f, 0.25f, 0.5f}, 3.0f},
        {"mom single peak", MethodKind::Mom, {0, 0.25f, 0.5f, 0.25f}, 2.0f},
        {"centroid NaN", MethodKind::Centroid, {0, kNaN, 1, 0}, kNaN},
        {"bisector NaN", MethodKind::Bisector, {kNaN, 1, 1, 0}, kNaN},
        {"mom NaN", MethodKind::Mom, {0, 1, kNaN, 0}, kNaN},
        {"lom NaN", MethodKind::Lom, {kNaN, 1, 1, 0}, kNaN},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const float got = korvan::frontend::defuzzify(builtIn(c.kind), x, c.m);
        // For NaN only the kind is compared, not sign or payload; the finite results have to match
        // by bits.
        if (std::isnan(c.expected))
            EXPECT_TRUE(std::isnan(got)) << got;
        else
            EXPECT_TRUE(sameBits(c.expected, got));
    }
}

// A lone sample makes all five methods agree on 0.3. For the centroid, the product 0.3f * 0.7f of
// two singles is exact in double, so dividing by 0.7f gives back exactly 0.3f.
TEST(Defuzzification, ASingleSampleIsItsOwnPointAndSumsRunInDouble) {
    const std::vector<float> one = {0.3f};
    for (const MethodKind kind :
         {MethodKind::Centroid, MethodKind::Bisector, MethodKind::Mom, MethodKind::Som, MethodKind::Lom}) {
        SCOPED_TRACE(static_cast<int>(kind));
        EXPECT_TRUE(sameBits(0.3f, korvan::frontend::defuzzify(builtIn(kind), one, std::vector<float>{0.7f})));
    }
    // A single accumulator would round 1 + 2^-24 back to 1 twice; the double total keeps both terms.
    const std::vector<float> m = {1.0f, 0x1p-24f, 0x1p-24f};
    // 2^-24 is half the step between 1 and the next single, and a tie rounds to the even
    // neighbour, which is 1. In double both terms stay and add up to 2^-23.
    EXPECT_EQ(korvan::frontend::setTotal(m), 1.0 + 0x1p-23);
    EXPECT_EQ(korvan::frontend::setTotal(std::vector<float>{0.0f, -0.0f}), 0.0);
}

// ---- Host-named methods ----

// A host function that records its inputs and returns what `reply` makes.
struct Recorded {
    // One entry per argument, with the dimensions at the same index in dims. Further calls append,
    // so the tests that read these lists make a single call.
    std::vector<std::vector<float>> inputs;
    std::vector<korvan::Dims> dims;
};

class HostMethods : public testing_support::HeapBalanced {
protected:
    // The registered function points to this fixture, so it has to be gone before the fixture is,
    // and it is removed before the base class does its own teardown.
    void TearDown() override {
        korvan::unregisterHostFunction("recorder");
        HeapBalanced::TearDown();
    }
    // Registers "recorder" returning `reply()`.
    void record(std::function<std::vector<korvan::Value>()> reply) {
        // The reply is captured by value, as the function is called after record() has returned.
        // Registering the same name again puts the new function in place of the old, which the
        // test of wrong results relies on.
        korvan::registerHostFunction("recorder", [this, reply](int32_t, std::span<const HostArray> inputs) {
            for (const HostArray input : inputs) {
                // Arguments are expected as single whatever the role of the method; a reply may be
                // single or double.
                EXPECT_EQ(korvan::classOf(input), KORVAN_CLASS_SINGLE);
                seen.inputs.push_back(korvan::toFloats(input));
                seen.dims.push_back(korvan::dimsOf(input));
            }
            // The values are made anew at each call, since they are handed over to the caller.
            return reply();
        });
    }
    Recorded seen;
};

// The role is the setting the method was named for. It does not change which function is called,
// but it opens the message of a wrong result.
Method host(const char* role) { return Method{MethodKind::Host, "recorder", role}; }

std::vector<korvan::Value> one(korvan::Value value) {
    std::vector<korvan::Value> values;
    // Moved in, because an initializer list would have to copy the Value.
    values.push_back(std::move(value));
    return values;
}

TEST_F(HostMethods, AndOrTakeTheValueSoFarAndTheNextGrade) {
    // The reply is a double on purpose: 0.1 has to be rounded to single on the way back to match
    // 0.1f.
    record([] { return one(korvan::makeDoubleScalar(0.1)); });
    EXPECT_TRUE(sameBits(0.1f, korvan::frontend::combine(host("andMethod"), 0.25f, 0.5f)));
    ASSERT_EQ(seen.inputs.size(), 2u);
    EXPECT_TRUE(sameBits({0.25f}, seen.inputs[0]));
    EXPECT_TRUE(sameBits({0.5f}, seen.inputs[1]));
    EXPECT_EQ(seen.dims[0], (korvan::Dims{1, 1}));
}

TEST_F(HostMethods, AggregationTakesTheOutputsBlockOfImpliedSets) {
    record([] {
        // Differs from what the built-in methods give for these columns (max would give 0.75, 0.5,
        // 0), so the set can only come from the host function.
        const float values[3] = {0.5f, 0.25f, 0.125f};
        return one(korvan::makeSingle({3, 1}, values));
    });
    SystemSpec system;
    system.numSamples = 3;
    system.outputs.resize(1);
    system.rules.resize(3);
    EXPECT_TRUE(
        sameBits({0.5f, 0.25f, 0.125f}, korvan::frontend::aggregate(system, host("aggregation"), threeColumns(), 0)));
    ASSERT_EQ(seen.inputs.size(), 1u);
    // The whole block goes over in one call as samples by rules, 3 x 3, and not one pair of
    // columns at a time. The reply has to be one column of three samples.
    EXPECT_EQ(seen.dims[0], (korvan::Dims{3, 3}));
    EXPECT_TRUE(sameBits(threeColumns().implied, seen.inputs[0]));
}

TEST_F(HostMethods, DefuzzificationTakesPointsAndSetAsRows) {
    // 2.5 lies beyond the last point, 2, and is still the expected output: the host's number is
    // taken as it is, not limited to the range.
    record([] { return one(korvan::makeDoubleScalar(2.5)); });
    const std::vector<float> x = {0, 1, 2};
    const std::vector<float> m = {0, 0.5f, 1};
    EXPECT_TRUE(sameBits(2.5f, korvan::frontend::defuzzify(host("defuzzification"), x, m)));
    ASSERT_EQ(seen.inputs.size(), 2u);
    EXPECT_TRUE(sameBits(x, seen.inputs[0]));
    EXPECT_TRUE(sameBits(m, seen.inputs[1]));
    // A row, 1 x 3, unlike the 3 x 1 column that aggregation returns.
    EXPECT_EQ(seen.dims[1], (korvan::Dims{1, 3}));
}

TEST_F(HostMethods, AResultOfTheWrongClassOrSizeIsAnIdentifiedError) {
    const struct {
        const char* what;
        std::function<std::vector<korvan::Value>()> reply;
        // The message starts with the role and the name, then tells the class and size received
        // and those expected, so the user can find the setting to change.
        const char* message;
    } cases[] = {
        {"char", [] { return one(korvan::makeChar("no")); },
         "andMethod \"recorder\" returned a char 1 x 2, expected a single or double with 1 element"},
        {"two elements",
         [] {
             const double values[2] = {1, 2};
             return one(korvan::makeDouble({1, 2}, values));
         },
         "andMethod \"recorder\" returned a double 1 x 2, expected a single or double with 1 element"},
        {"nothing", [] { return std::vector<korvan::Value>{}; },
         "andMethod \"recorder\" returned nothing, expected a single or double with 1 element"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Replaces the function of the row before; TearDown removes the last one.
        record(c.reply);
        try {
            korvan::frontend::combine(host("andMethod"), 0.25f, 0.5f);
            ADD_FAILURE() << "no error";
        } catch (const korvan::HostError& raised) {
            // The identifier is the same for a wrong class, a wrong size and no value at all; the
            // message tells them apart.
            EXPECT_EQ(raised.record().identifier, "korvan:inference:HostResult");
            EXPECT_EQ(raised.record().message, c.message);
        }
    }
}

TEST_F(HostMethods, ARaiseInTheFunctionComesBackAsItsOwnError) {
    // Registered directly, since record() always records and replies while this function only
    // raises. It keeps the name "recorder" so that TearDown removes it too.
    korvan::registerHostFunction("recorder", [](int32_t, std::span<const HostArray>) -> std::vector<korvan::Value> {
        throw korvan::FunctionError{"test:method:Refused", {}};
    });
    try {
        korvan::frontend::combine(host("orMethod"), 0.25f, 0.5f);
        ADD_FAILURE() << "no error";
    } catch (const korvan::HostError& raised) {
        // The function's own identifier comes through, not the HostResult one, which is kept for
        // functions that return but give the wrong thing.
        EXPECT_EQ(raised.record().identifier, "test:method:Refused");
    }
}

}  // namespace
