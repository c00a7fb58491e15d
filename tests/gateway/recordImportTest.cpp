// The record import seen through the module file: every field of the record and of its nested records
// rejected for a wrong class, a wrong shape and a missing field under its dotted path, and the shapes the
// import accepts.
#include <string>

#include "codegen/fisRecordLayout.h"
#include "moduleFixture.h"
#include "support/fisBuilder.h"

namespace {

using gateway_tests::ModuleTest;
using korvan::Value;
using testing_support::sameBits;

// The key by which wrongClass and wrongShape choose a bad value. A new kind needs a case in both,
// since without one they return an empty Value.
enum class Kind { NameRow, RangeMatrix, Matrix, Vector, ParameterRow, Count, CountRow, SizePair, Variables, MFs };

// Translates the kinds of the record layout to those of this test. ParameterRow and MFs do not
// come out of here; allFields gives them by hand to the nested fields.
Kind kindOf(RecordFieldKind kind) {
    switch (kind) {
        case RecordFieldKind::NameRow: return Kind::NameRow;
        case RecordFieldKind::RangeMatrix: return Kind::RangeMatrix;
        case RecordFieldKind::VariableArray: return Kind::Variables;
        case RecordFieldKind::SingleMatrix: return Kind::Matrix;
        case RecordFieldKind::SingleVector: return Kind::Vector;
        case RecordFieldKind::Count: return Kind::Count;
        case RecordFieldKind::CountRow: return Kind::CountRow;
        case RecordFieldKind::SizePair: return Kind::SizePair;
    }
    // The switch has no default, so a layout kind without a case would end here and be tested as a
    // Count.
    return Kind::Count;
}

Value singles(korvan::Dims dims) { return korvan::makeNumeric(KORVAN_CLASS_SINGLE, std::move(dims)); }

// A value of the right shape and the wrong class.
Value wrongClass(Kind kind) {
    switch (kind) {
        case Kind::NameRow: return korvan::makeChar("min");
        // In the numeric cases the extents are ones the field could have, so that the class is the
        // fault the import meets. The same holds for the scalar given for a Count.
        case Kind::RangeMatrix: return korvan::makeNumeric(KORVAN_CLASS_DOUBLE, {2, 2});
        case Kind::Matrix: return korvan::makeNumeric(KORVAN_CLASS_DOUBLE, {3, 2});
        case Kind::Vector: return korvan::makeNumeric(KORVAN_CLASS_DOUBLE, {1, 3});
        case Kind::ParameterRow: return korvan::makeNumeric(KORVAN_CLASS_DOUBLE, {1, 3});
        case Kind::Count: return korvan::makeDoubleScalar(2.0);
        case Kind::CountRow: return korvan::makeNumeric(KORVAN_CLASS_DOUBLE, {1, 2});
        case Kind::SizePair: return korvan::makeNumeric(KORVAN_CLASS_DOUBLE, {1, 2});
        case Kind::Variables:
        case Kind::MFs: return korvan::makeNumeric(KORVAN_CLASS_SINGLE, {1, 2});
    }
    return {};
}

// A value of the right class and a shape the field does not accept.
Value wrongShape(Kind kind) {
    switch (kind) {
        // Four bytes of the accepted class, but in two rows, so they do not form a name row.
        case Kind::NameRow: return korvan::makeUint8({2, 2}, std::vector<uint8_t>{'m', 'i', 'n', 'x'});
        case Kind::RangeMatrix: return singles({2, 3});
        // Both extents of a matrix may vary, so it takes a third dimension to be wrong.
        case Kind::Matrix: return singles({2, 2, 2});
        // Neither a row nor a column, which are the two forms a vector can have.
        case Kind::Vector: return singles({2, 2});
        case Kind::ParameterRow: return singles({2, 3});
        case Kind::Count: return testing_support::int32Row({1, 2});
        case Kind::CountRow: return korvan::makeNumeric(KORVAN_CLASS_INT32, {2, 2});
        // Two elements, as a size pair has, but standing in a column; wrongClass uses the 1 x 2
        // row, so here the orientation is what fails.
        case Kind::SizePair: return korvan::makeNumeric(KORVAN_CLASS_INT32, {2, 1});
        // The field names are the complete list, so the 2 x 2 extents are the fault and not a
        // missing field.
        case Kind::Variables: return korvan::makeStruct({2, 2}, testing_support::fieldList(kVariableRecordFields));
        case Kind::MFs: return korvan::makeStruct({2, 1}, testing_support::fieldList(kMFRecordFields));
    }
    return {};
}

// A field and where it lives: in the record, in the last variable of inputMF or outputMF, or in the last
// membership function of that variable.
struct FieldCase {
    std::string variable;  // empty: a field of the record itself
    // Has a meaning when `variable` is set: the field then belongs to a membership function and
    // not to the variable itself.
    bool inMF;
    std::string name;
    Kind kind;

    // Gives the path without element indices. For {"outputMF", true, "params"} it is
    // "fis.outputMF.mf", and path() adds ".params"; for a field of the record itself it is just
    // "fis".
    std::string parentPath() const {
        std::string path = "fis";
        if (!variable.empty()) path += "." + variable;
        if (inMF) path += ".mf";
        return path;
    }
    std::string path() const { return parentPath() + "." + name; }
};

std::vector<FieldCase> allFields() {
    std::vector<FieldCase> cases;
    // The record's own fields come from the layout table, so a field added there is tested without
    // a change here. The nested ones below are listed by hand, six for each of the two variable
    // arrays.
    for (const RecordFieldInfo& field : kFisRecordFields) cases.push_back({"", false, field.name, kindOf(field.kind)});
    for (const char* variable : {"inputMF", "outputMF"}) {
        cases.push_back({variable, false, "mf", Kind::MFs});
        cases.push_back({variable, false, "origNumMF", Kind::Count});
        cases.push_back({variable, true, "type", Kind::NameRow});
        cases.push_back({variable, true, "origTypeLength", Kind::Count});
        cases.push_back({variable, true, "params", Kind::ParameterRow});
        cases.push_back({variable, true, "origParamLength", Kind::Count});
    }
    return cases;
}

// The struct value that holds the field, and the element of it that is changed.
struct Holder {
    // A handle into the input record and not a copy of the struct, so a setField on it changes
    // what the module is called with.
    HostArray value;
    int32_t element;
};

// Walks from the record down to the struct array that contains the field and picks its last
// element, so a check that stopped at the first element would be noticed. The arrays must not be
// empty, because numel - 1 would then be -1.
Holder holderOf(const Value& fis, const FieldCase& field) {
    if (field.variable.empty()) return {fis.get(), 0};
    HostArray variables = korvan::fieldOf(fis.get(), 0, field.variable);
    const auto lastVariable = static_cast<int32_t>(korvan::numel(variables) - 1);
    if (!field.inMF) return {variables, lastVariable};
    HostArray mfs = korvan::fieldOf(variables, lastVariable, "mf");
    return {mfs, static_cast<int32_t>(korvan::numel(mfs) - 1)};
}

// Replaces the holder of `field` by a copy without the field, in whatever holds the holder.
void removeField(const Value& fis, const FieldCase& field) {
    if (field.variable.empty()) return;  // the record itself: the caller replaces the whole input
    HostArray variables = korvan::fieldOf(fis.get(), 0, field.variable);
    if (!field.inMF) {
        // A struct array has one set of field names for all its elements, so the field disappears
        // from every variable, not just from the last.
        korvan::setField(fis.get(), 0, field.variable, testing_support::withoutField(variables, field.name));
        return;
    }
    const auto lastVariable = static_cast<int32_t>(korvan::numel(variables) - 1);
    // Here the function array of the last variable is replaced and the other variables keep
    // theirs, so the import has to get as far as the last one to find the gap.
    korvan::setField(variables, lastVariable, "mf",
                     testing_support::withoutField(korvan::fieldOf(variables, lastVariable, "mf"), field.name));
}

std::vector<Value> heatingInputs() { return testing_support::buildInputs(testing_support::heatingSystem()); }

std::vector<float> resultOf(const korvan::CallResult& result) { return korvan::toFloats(result.outputs[0].get()); }

using RecordImport = ModuleTest;

TEST_F(RecordImport, EveryFieldOfTheWrongClassOrShapeIsRejectedUnderItsPath) {
    for (const FieldCase& field : allFields()) {
        SCOPED_TRACE(field.path());
        for (const bool shape : {false, true}) {
            // Built anew for each case because setField alters the record in place; otherwise the
            // fault of an earlier case would still be there and could be the one reported.
            std::vector<Value> inputs = heatingInputs();
            const Holder holder = holderOf(inputs[1], field);
            korvan::setField(holder.value, holder.element, field.name,
                             shape ? wrongShape(field.kind) : wrongClass(field.kind));
            const korvan::ErrorRecord error = raised(inputs);
            EXPECT_EQ(error.identifier, shape ? "QUORX:runTime:SizeMismatch" : "QUORX:runTime:ClassMismatch");
            // An assertion and not an expectation, since the next line reads element 0.
            ASSERT_FALSE(error.arguments.empty());
            EXPECT_EQ(error.arguments[0], korvan::Argument(field.path()));
            EXPECT_NE(error.message.find(field.path()), std::string::npos) << error.message;
        }
    }
}

TEST_F(RecordImport, EveryMissingFieldIsNamedWithItsParentPath) {
    for (const FieldCase& field : allFields()) {
        SCOPED_TRACE(field.path());
        std::vector<Value> inputs = heatingInputs();
        if (field.variable.empty())
            inputs[1] = testing_support::withoutField(inputs[1].get(), field.name);
        else
            removeField(inputs[1], field);
        const korvan::ErrorRecord error = raised(inputs);
        EXPECT_EQ(error.identifier, "QUORX:runTime:FieldMismatch");
        // The parent path and the field name are two separate arguments, such as "fis.inputMF.mf"
        // and "type", unlike the class and size errors, which carry the joined path.
        const std::vector<korvan::Argument> expected{field.parentPath(), field.name};
        EXPECT_EQ(error.arguments, expected);
        EXPECT_NE(error.message.find(field.parentPath()), std::string::npos) << error.message;
    }
}

TEST_F(RecordImport, TheRecordItselfMustBeAScalarStruct) {
    std::vector<Value> inputs = heatingInputs();
    // This value is wrong in two ways, with two elements and just one field. The expected
    // SizeMismatch shows that the size is tested before the fields.
    inputs[1] = korvan::makeStruct({1, 2}, {"type"});
    korvan::ErrorRecord error = raised(inputs);
    EXPECT_EQ(error.identifier, "QUORX:runTime:SizeMismatch");
    EXPECT_EQ(error.arguments.at(0), korvan::Argument(std::string("fis")));
    inputs[1] = testing_support::uint8Row("fis");
    EXPECT_EQ(raised(inputs).identifier, "QUORX:runTime:ClassMismatch");
}

TEST_F(RecordImport, TheFirstBadFieldInRecordOrderIsReported) {
    std::vector<Value> inputs = heatingInputs();
    // Both values have the wrong class. numSamples is spoiled first, yet weight is expected in the
    // error, so the order of the record decides and not the order of these calls.
    korvan::setField(inputs[1].get(), 0, "numSamples", korvan::makeDoubleScalar(6.0));
    korvan::setField(inputs[1].get(), 0, "weight", korvan::makeDoubleScalar(1.0));
    EXPECT_EQ(raised(inputs).arguments.at(0), korvan::Argument(std::string("fis.weight")));
}

// Shapes at the edges of what the import takes, in fields the computation does not read or reads only
// through their declared lengths: the result is the usual one.
TEST_F(RecordImport, AcceptedShapesGiveTheUsualResult) {
    const std::vector<float> usual = resultOf(call(heatingInputs()));
    const struct {
        const char* what;
        void (*change)(const Value& fis);
    } cases[] = {
        {"0 x 2 inputRange",
         [](const Value& f) {
             korvan::setField(f.get(), 0, "inputRange", singles({0, 2}));
         }},
        {"1 x 0 name", [](const Value& f) { korvan::setField(f.get(), 0, "type", testing_support::uint8Row("")); }},
        {"long connection",
         [](const Value& f) {
             korvan::setField(f.get(), 0, "connection", singles({1, 7}));
         }},
        {"column weight",
         [](const Value& f) {
             korvan::setField(f.get(), 0, "weight", singles({5, 1}));
         }},
        {"empty weight",
         [](const Value& f) {
             korvan::setField(f.get(), 0, "weight", singles({0, 0}));
         }},
        {"negative count",
         [](const Value& f) { korvan::setField(f.get(), 0, "numInputs", korvan::makeInt32Scalar(-5)); }},
        {"no input variables",
         [](const Value& f) {
             // The array has no elements but still carries the two field names that allFields
             // lists for a variable.
             korvan::setField(f.get(), 0, "inputMF", korvan::makeStruct({1, 0}, {"mf", "origNumMF"}));
         }},
        {"a variable without functions",
         [](const Value& f) {
             // The handle leads to the second input variable inside the record, so the setField
             // below changes the record itself.
             HostArray variables = korvan::fieldOf(f.get(), 0, "inputMF");
             korvan::setField(variables, 1, "mf",
                              korvan::makeStruct({1, 0}, {"type", "origTypeLength", "params", "origParamLength"}));
         }},
        {"extra record field", [](const Value& f) { korvan::setField(f.get(), 0, "comment", korvan::makeChar("x")); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<Value> inputs = heatingInputs();
        // The vector is const, but the change goes through the handle of the record and still
        // reaches the value that is passed to the call.
        c.change(inputs[1]);
        EXPECT_TRUE(sameBits(usual, resultOf(call(inputs))));
    }
}

// The import copies whole rows and reads the declared lengths as given: padding beyond them is imported
// with the row, and a longer parameter row only matters through origParamLength.
TEST_F(RecordImport, DeclaredLengthsDecideWhatTheComputationSees) {
    testing_support::FisSpec spec = testing_support::heatingSystem();
    const std::vector<float> usual = resultOf(call(testing_support::buildInputs(spec)));
    // The padding is stored after the real parameters and type name while the declared lengths
    // stay as they were, so the result must not change.
    spec.outputMFs[1][1].paramPadding = {5.0f, 6.0f, 7.0f};
    spec.outputMFs[1][1].typePadding = "xyz";
    EXPECT_TRUE(sameBits(usual, resultOf(call(testing_support::buildInputs(spec)))));

    std::vector<Value> inputs = testing_support::buildInputs(spec);
    HostArray outputs = korvan::fieldOf(inputs[1].get(), 0, "outputMF");
    // The function has three parameters, so a declared length of 4 takes in the first padding
    // value, 5. The call still returns, but with one warning about the parameters.
    korvan::setField(korvan::fieldOf(outputs, 1, "mf"), 1, "origParamLength", korvan::makeInt32Scalar(4));
    const korvan::CallResult padded = call(inputs);
    ASSERT_EQ(padded.warnings.size(), 1u);
    EXPECT_EQ(padded.warnings[0].arguments.at(0), korvan::Argument(std::string("Triangular")));

    // The type name has five characters and its padding three. With a length of 8 the name is read
    // as "trimfxyz", for which there is no function, so the call now fails.
    korvan::setField(korvan::fieldOf(outputs, 1, "mf"), 1, "origTypeLength", korvan::makeInt32Scalar(8));
    EXPECT_EQ(raised(inputs).identifier, "QUORX:runTime:UndefinedFunction");
}

}  // namespace
