// Validation and copy of the host's 29-field record. Every value is checked by the host against the shape
// the record member needs, under a path that names it, and then copied: nothing of the record refers to
// host memory afterwards.
#include "gateway/importFisRecord.h"

#include "runtime/checks.h"
#include "runtime/stackFrame.h"

namespace {

constexpr const char* kSourceFile = "gateway/importFisRecord";

constexpr int32_t kRecordFieldCount = 29;
constexpr const char* kRecordFields[kRecordFieldCount] = {
    "type",        "andMethod",   "orMethod",       "defuzzMethod",    "impMethod",          "aggMethod",
    "inputRange",  "outputRange", "inputMF",        "outputMF",        "antecedent",         "consequent",
    "connection",  "weight",      "numSamples",     "numInputs",       "numOutputs",         "numRules",
    "numInputMFs", "numCumInputMFs", "numOutputMFs", "numCumOutputMFs", "outputSamplePoints", "orrSize",
    "aggSize",     "irrSize",     "rfsSize",        "sumSize",         "inputSorvelSetType"};

constexpr int32_t kVariableFieldCount = 2;
constexpr const char* kVariableFields[kVariableFieldCount] = {"mf", "origNumMF"};

constexpr int32_t kMFFieldCount = 4;
constexpr const char* kMFFields[kMFFieldCount] = {"type", "origTypeLength", "params", "origParamLength"};

// What the host is asked to accept for a variable-size array field.
struct ArrayShape {
    const char* className;
    int32_t numDimensions;
    int32_t upperBounds[2];
    bool isVariable[2];
};

constexpr ArrayShape kNameRow{"uint8", 2, {1, -1}, {false, true}};
constexpr ArrayShape kRangeMatrix{"single", 2, {-1, 2}, {true, false}};
constexpr ArrayShape kSingleMatrix{"single", 2, {-1, -1}, {true, true}};
constexpr ArrayShape kSingleVector{"single", 1, {-1, 0}, {true, false}};
constexpr ArrayShape kParameterRow{"single", 2, {1, -1}, {false, true}};
constexpr ArrayShape kCountRow{"int32", 2, {1, -1}, {false, true}};

// Record arrays (variables, membership functions) are one row of any length.
constexpr int32_t kRecordRowBounds[2] = {1, -1};
constexpr bool kRecordRowFlags[2] = {false, true};

constexpr int32_t kSizePairExtents[2] = {1, 2};

// The procedure every array importer shares. `value` is a reference this function owns.
template <typename T>
void importArrayField(const StackFrame* frame, HostArray value, const ValuePath* path, DynamicArray<T>* destination,
                      const ArrayShape& shape) {
    HostArray checked = aliasArray(value);
    int32_t extents[2] = {0, 0};
    checkVarSizeBuiltIn(frame, path, checked, shape.className, false, shape.numDimensions, shape.upperBounds,
                        shape.isVariable, extents);
    const int32_t oldNumel = numelOf(destination);
    for (int32_t d = 0; d < shape.numDimensions; ++d) destination->size[d] = extents[d];
    static const StackSite capacitySite = KORVAN_STACK_SITE("importArrayField", kSourceFile);
    const StackFrame child = childFrame(frame, &capacitySite);
    ensureCapacity(&child, destination, oldNumel, nullptr);
    importArray(frame, checked, destination->data, static_cast<int32_t>(sizeof(T)), false);
    destroyArray(&checked);
    destroyArray(&value);
}

// Counts and size pairs are int32 values held in the record itself. `value` is a reference owned here.
int32_t importCount(const StackFrame* frame, HostArray value, const ValuePath* path) {
    HostArray checked = aliasArray(value);
    checkBuiltIn(frame, path, checked, "int32", false, 0, nullptr);
    const int32_t count = static_cast<const int32_t*>(getData(checked))[0];
    destroyArray(&checked);
    destroyArray(&value);
    return count;
}

void importSizePair(const StackFrame* frame, HostArray value, const ValuePath* path, int32_t* pair) {
    HostArray checked = aliasArray(value);
    checkBuiltIn(frame, path, checked, "int32", false, 2, kSizePairExtents);
    const auto* data = static_cast<const int32_t*>(getData(checked));
    pair[0] = data[0];
    pair[1] = data[1];
    destroyArray(&checked);
    destroyArray(&value);
}

// Checks a row of records and gives the destination its length; new elements get empty nested arrays.
template <typename T>
int32_t sizeRecordRow(const StackFrame* frame, HostArray value, const ValuePath* path, int32_t fieldCount,
                      const char* const* fieldNames, DynamicArray<T>* destination) {
    int32_t extents[2] = {0, 0};
    checkVarSizeStruct(frame, path, value, fieldCount, fieldNames, 2, kRecordRowBounds, kRecordRowFlags, extents);
    const int32_t oldNumel = numelOf(destination);
    destination->size[0] = extents[0];
    destination->size[1] = extents[1];
    static const StackSite capacitySite = KORVAN_STACK_SITE("sizeRecordRow", kSourceFile);
    const StackFrame child = childFrame(frame, &capacitySite);
    ensureCapacity(&child, destination, oldNumel, nullptr);
    return extents[1];
}

// A field of element `index` of a record row, as a new reference.
HostArray elementField(const StackFrame* frame, HostArray value, int32_t index, int32_t fieldIndex,
                       const char* const* fieldNames) {
    return aliasArray(getField(frame, value, index, fieldIndex, fieldNames[fieldIndex]));
}

void importNameRow(const StackFrame* frame, HostArray value, const ValuePath* path,
                   DynamicArray<uint8_t>* destination) {
    static const StackSite site = KORVAN_STACK_SITE("importNameRow", kSourceFile);
    const StackFrame child = childFrame(frame, &site);
    importArrayField(&child, value, path, destination, kNameRow);
}

void importRangeMatrix(const StackFrame* frame, HostArray value, const ValuePath* path,
                       DynamicArray<float>* destination) {
    static const StackSite site = KORVAN_STACK_SITE("importRangeMatrix", kSourceFile);
    const StackFrame child = childFrame(frame, &site);
    importArrayField(&child, value, path, destination, kRangeMatrix);
}

void importSingleMatrix(const StackFrame* frame, HostArray value, const ValuePath* path,
                        DynamicArray<float>* destination) {
    static const StackSite site = KORVAN_STACK_SITE("importSingleMatrix", kSourceFile);
    const StackFrame child = childFrame(frame, &site);
    importArrayField(&child, value, path, destination, kSingleMatrix);
}

void importSingleVector(const StackFrame* frame, HostArray value, const ValuePath* path,
                        DynamicArray<float>* destination) {
    static const StackSite site = KORVAN_STACK_SITE("importSingleVector", kSourceFile);
    const StackFrame child = childFrame(frame, &site);
    importArrayField(&child, value, path, destination, kSingleVector);
}

void importCountRow(const StackFrame* frame, HostArray value, const ValuePath* path,
                    DynamicArray<int32_t>* destination) {
    static const StackSite site = KORVAN_STACK_SITE("importCountRow", kSourceFile);
    const StackFrame child = childFrame(frame, &site);
    importArrayField(&child, value, path, destination, kCountRow);
}

void importMFArray(const StackFrame* frame, HostArray value, const ValuePath* path,
                   DynamicArray<MFRecord>* destination) {
    static const StackSite sizeSite = KORVAN_STACK_SITE("importMFArray", kSourceFile);
    static const StackSite typeSite = KORVAN_STACK_SITE("importMFArray", kSourceFile);
    static const StackSite typeLengthSite = KORVAN_STACK_SITE("importMFArray", kSourceFile);
    static const StackSite paramsSite = KORVAN_STACK_SITE("importMFArray", kSourceFile);
    static const StackSite paramLengthSite = KORVAN_STACK_SITE("importMFArray", kSourceFile);
    StackFrame child = childFrame(frame, &sizeSite);
    const int32_t count = sizeRecordRow(&child, value, path, kMFFieldCount, kMFFields, destination);
    const ValuePath typePath{kMFFields[0], path, false};
    const ValuePath typeLengthPath{kMFFields[1], path, false};
    const ValuePath paramsPath{kMFFields[2], path, false};
    const ValuePath paramLengthPath{kMFFields[3], path, false};
    for (int32_t i = 0; i < count; ++i) {
        MFRecord& mf = destination->data[i];
        child.site = &typeSite;
        importNameRow(&child, elementField(frame, value, i, 0, kMFFields), &typePath, mf.type);
        child.site = &typeLengthSite;
        mf.origTypeLength = importCount(&child, elementField(frame, value, i, 1, kMFFields), &typeLengthPath);
        child.site = &paramsSite;
        importArrayField(&child, elementField(frame, value, i, 2, kMFFields), &paramsPath, mf.params,
                         kParameterRow);
        child.site = &paramLengthSite;
        mf.origParamLength = importCount(&child, elementField(frame, value, i, 3, kMFFields), &paramLengthPath);
    }
    destroyArray(&value);
}

void importVariableArray(const StackFrame* frame, HostArray value, const ValuePath* path,
                         DynamicArray<VarMFRecord>* destination) {
    static const StackSite sizeSite = KORVAN_STACK_SITE("importVariableArray", kSourceFile);
    static const StackSite mfSite = KORVAN_STACK_SITE("importVariableArray", kSourceFile);
    static const StackSite numMFSite = KORVAN_STACK_SITE("importVariableArray", kSourceFile);
    StackFrame child = childFrame(frame, &sizeSite);
    const int32_t count = sizeRecordRow(&child, value, path, kVariableFieldCount, kVariableFields, destination);
    const ValuePath mfPath{kVariableFields[0], path, false};
    const ValuePath numMFPath{kVariableFields[1], path, false};
    for (int32_t i = 0; i < count; ++i) {
        VarMFRecord& variable = destination->data[i];
        child.site = &mfSite;
        importMFArray(&child, elementField(frame, value, i, 0, kVariableFields), &mfPath, variable.mf);
        child.site = &numMFSite;
        variable.origNumMF = importCount(&child, elementField(frame, value, i, 1, kVariableFields), &numMFPath);
    }
    destroyArray(&value);
}

enum class FieldKind { NameRow, RangeMatrix, VariableArray, SingleMatrix, SingleVector, Count, CountRow, SizePair };

// One record field: how it is imported, the member it fills (the one matching its kind) and the site of
// its import call.
struct RecordField {
    FieldKind kind;
    StackSite site;
    DynamicArray<uint8_t>* FisRecord::*name = nullptr;
    DynamicArray<float>* FisRecord::*single = nullptr;
    DynamicArray<VarMFRecord>* FisRecord::*variables = nullptr;
    DynamicArray<int32_t>* FisRecord::*counts = nullptr;
    int32_t FisRecord::*count = nullptr;
    int32_t (FisRecord::*pair)[2] = nullptr;
};

#define KORVAN_FIELD_SITE KORVAN_STACK_SITE("importFisRecord", kSourceFile)

// In the order of kRecordFields.
const RecordField kRecordFieldTable[kRecordFieldCount] = {
    {.kind = FieldKind::NameRow, .site = KORVAN_FIELD_SITE, .name = &FisRecord::type},
    {.kind = FieldKind::NameRow, .site = KORVAN_FIELD_SITE, .name = &FisRecord::andMethod},
    {.kind = FieldKind::NameRow, .site = KORVAN_FIELD_SITE, .name = &FisRecord::orMethod},
    {.kind = FieldKind::NameRow, .site = KORVAN_FIELD_SITE, .name = &FisRecord::defuzzMethod},
    {.kind = FieldKind::NameRow, .site = KORVAN_FIELD_SITE, .name = &FisRecord::impMethod},
    {.kind = FieldKind::NameRow, .site = KORVAN_FIELD_SITE, .name = &FisRecord::aggMethod},
    {.kind = FieldKind::RangeMatrix, .site = KORVAN_FIELD_SITE, .single = &FisRecord::inputRange},
    {.kind = FieldKind::RangeMatrix, .site = KORVAN_FIELD_SITE, .single = &FisRecord::outputRange},
    {.kind = FieldKind::VariableArray, .site = KORVAN_FIELD_SITE, .variables = &FisRecord::inputMF},
    {.kind = FieldKind::VariableArray, .site = KORVAN_FIELD_SITE, .variables = &FisRecord::outputMF},
    {.kind = FieldKind::SingleMatrix, .site = KORVAN_FIELD_SITE, .single = &FisRecord::antecedent},
    {.kind = FieldKind::SingleMatrix, .site = KORVAN_FIELD_SITE, .single = &FisRecord::consequent},
    {.kind = FieldKind::SingleVector, .site = KORVAN_FIELD_SITE, .single = &FisRecord::connection},
    {.kind = FieldKind::SingleVector, .site = KORVAN_FIELD_SITE, .single = &FisRecord::weight},
    {.kind = FieldKind::Count, .site = KORVAN_FIELD_SITE, .count = &FisRecord::numSamples},
    {.kind = FieldKind::Count, .site = KORVAN_FIELD_SITE, .count = &FisRecord::numInputs},
    {.kind = FieldKind::Count, .site = KORVAN_FIELD_SITE, .count = &FisRecord::numOutputs},
    {.kind = FieldKind::Count, .site = KORVAN_FIELD_SITE, .count = &FisRecord::numRules},
    {.kind = FieldKind::CountRow, .site = KORVAN_FIELD_SITE, .counts = &FisRecord::numInputMFs},
    {.kind = FieldKind::CountRow, .site = KORVAN_FIELD_SITE, .counts = &FisRecord::numCumInputMFs},
    {.kind = FieldKind::CountRow, .site = KORVAN_FIELD_SITE, .counts = &FisRecord::numOutputMFs},
    {.kind = FieldKind::CountRow, .site = KORVAN_FIELD_SITE, .counts = &FisRecord::numCumOutputMFs},
    {.kind = FieldKind::SingleMatrix, .site = KORVAN_FIELD_SITE, .single = &FisRecord::outputSamplePoints},
    {.kind = FieldKind::SizePair, .site = KORVAN_FIELD_SITE, .pair = &FisRecord::orrSize},
    {.kind = FieldKind::SizePair, .site = KORVAN_FIELD_SITE, .pair = &FisRecord::aggSize},
    {.kind = FieldKind::SizePair, .site = KORVAN_FIELD_SITE, .pair = &FisRecord::irrSize},
    {.kind = FieldKind::SizePair, .site = KORVAN_FIELD_SITE, .pair = &FisRecord::rfsSize},
    {.kind = FieldKind::SizePair, .site = KORVAN_FIELD_SITE, .pair = &FisRecord::sumSize},
    {.kind = FieldKind::Count, .site = KORVAN_FIELD_SITE, .count = &FisRecord::inputSorvelSetType},
};

#undef KORVAN_FIELD_SITE

}  // namespace

void importFisRecord(const StackFrame* frame, HostArray value, const ValuePath* path, FisRecord* record) {
    checkStruct(frame, path, value, kRecordFieldCount, kRecordFields, 0, nullptr);
    StackFrame child = childFrame(frame, nullptr);
    for (int32_t i = 0; i < kRecordFieldCount; ++i) {
        const RecordField& field = kRecordFieldTable[i];
        const HostArray fieldValue = aliasArray(getField(frame, value, 0, i, kRecordFields[i]));
        const ValuePath fieldPath{kRecordFields[i], path, false};
        child.site = &field.site;
        switch (field.kind) {
            case FieldKind::NameRow: importNameRow(&child, fieldValue, &fieldPath, record->*field.name); break;
            case FieldKind::RangeMatrix:
                importRangeMatrix(&child, fieldValue, &fieldPath, record->*field.single);
                break;
            case FieldKind::VariableArray:
                importVariableArray(&child, fieldValue, &fieldPath, record->*field.variables);
                break;
            case FieldKind::SingleMatrix:
                importSingleMatrix(&child, fieldValue, &fieldPath, record->*field.single);
                break;
            case FieldKind::SingleVector:
                importSingleVector(&child, fieldValue, &fieldPath, record->*field.single);
                break;
            case FieldKind::Count: record->*field.count = importCount(&child, fieldValue, &fieldPath); break;
            case FieldKind::CountRow: importCountRow(&child, fieldValue, &fieldPath, record->*field.counts); break;
            case FieldKind::SizePair: importSizePair(&child, fieldValue, &fieldPath, record->*field.pair); break;
        }
    }
    destroyArray(&value);
}
