// The host's 29-field record, each value checked under its path. Arrays read the host values' elements (the
// caller holds the record for the whole call); rows of records are copied into records of the module's own.
#include "gateway/importFisRecord.h"

#include "codegen/fisRecordLayout.h"
#include "runtime/checks.h"
#include "runtime/sites.h"
#include "runtime/stackFrame.h"

namespace {

constexpr const char* kFile = "gateway/importFisRecord";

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

// The procedure every array importer shares. `value` is borrowed: the record that holds it is held for
// the whole call, so no reference of its own is taken.
template <typename T>
void importArrayField(const StackFrame* frame, HostArray value, const ValuePath* path, DynamicArray<T>* destination,
                      const ArrayShape& shape) {
    int32_t extents[2] = {0, 0};
    checkVarSizeBuiltIn(frame, path, value, shape.className, false, shape.numDimensions, shape.upperBounds,
                        shape.isVariable, extents);
    for (int32_t d = 0; d < shape.numDimensions; ++d) destination->size[d] = extents[d];
    // The check has fixed the class, and so the element type: the array reads the value's own elements,
    // their count checked as the capacity rule checks it.
    borrowElements(destination, static_cast<T*>(getData(value)));
    StackFrame call = childFrame(frame, nullptr);
    checkedNumel(at(&call, KORVAN_STACK_AT("importArrayField", kFile)), destination, nullptr);
}

// Counts and size pairs are int32 values held in the record itself. `value` is borrowed from the record,
// which is held for the whole import.
int32_t importCount(const StackFrame* frame, HostArray value, const ValuePath* path) {
    checkBuiltIn(frame, path, value, "int32", false, 0, nullptr);
    // A scalar: the check leaves exactly one element to read.
    const int32_t count = static_cast<const int32_t*>(getData(value))[0];
    return count;
}

// The extents of one of the intermediate results the record describes (orrSize, aggSize, irrSize, rfsSize,
// sumSize).
void importSizePair(const StackFrame* frame, HostArray value, const ValuePath* path, int32_t* pair) {
    checkBuiltIn(frame, path, value, "int32", false, 2, kSizePairExtents);
    // A 1 x 2 value, so both elements are there.
    const auto* data = static_cast<const int32_t*>(getData(value));
    pair[0] = data[0];
    pair[1] = data[1];
}

// Checks a row of records and gives the destination its length; new elements get empty nested arrays.
template <typename T, std::size_t FieldCount>
int32_t sizeRecordRow(const StackFrame* frame, HostArray value, const ValuePath* path,
                      const std::array<const char*, FieldCount>& fieldNames, DynamicArray<T>* destination) {
    int32_t extents[2] = {0, 0};
    checkVarSizeStruct(frame, path, value, static_cast<int32_t>(FieldCount), fieldNames.data(), 2, kRecordRowBounds,
                       kRecordRowFlags, extents);
    const int32_t oldNumel = numelOf(destination);
    destination->size[0] = extents[0];
    destination->size[1] = extents[1];
    StackFrame call = childFrame(frame, nullptr);
    ensureCapacity(at(&call, KORVAN_STACK_AT("sizeRecordRow", kFile)), destination, oldNumel, nullptr);
    return extents[1];
}

// A field of element `index` of a record row, borrowed from the row.
template <std::size_t FieldCount>
HostArray elementField(const StackFrame* frame, HostArray value, int32_t index, int32_t fieldIndex,
                       const std::array<const char*, FieldCount>& fieldNames) {
    return getField(frame, value, index, fieldIndex, fieldNames[static_cast<std::size_t>(fieldIndex)]);
}

void importNameRow(const StackFrame* frame, HostArray value, const ValuePath* path,
                   DynamicArray<uint8_t>* destination) {
    StackFrame call = childFrame(frame, nullptr);
    importArrayField(at(&call, KORVAN_STACK_AT("importNameRow", kFile)), value, path, destination, kNameRow);
}

void importRangeMatrix(const StackFrame* frame, HostArray value, const ValuePath* path,
                       DynamicArray<float>* destination) {
    StackFrame call = childFrame(frame, nullptr);
    importArrayField(at(&call, KORVAN_STACK_AT("importRangeMatrix", kFile)), value, path, destination, kRangeMatrix);
}

void importSingleMatrix(const StackFrame* frame, HostArray value, const ValuePath* path,
                        DynamicArray<float>* destination) {
    StackFrame call = childFrame(frame, nullptr);
    importArrayField(at(&call, KORVAN_STACK_AT("importSingleMatrix", kFile)), value, path, destination, kSingleMatrix);
}

void importSingleVector(const StackFrame* frame, HostArray value, const ValuePath* path,
                        DynamicArray<float>* destination) {
    StackFrame call = childFrame(frame, nullptr);
    importArrayField(at(&call, KORVAN_STACK_AT("importSingleVector", kFile)), value, path, destination, kSingleVector);
}

void importCountRow(const StackFrame* frame, HostArray value, const ValuePath* path,
                    DynamicArray<int32_t>* destination) {
    StackFrame call = childFrame(frame, nullptr);
    importArrayField(at(&call, KORVAN_STACK_AT("importCountRow", kFile)), value, path, destination, kCountRow);
}

void importMFArray(const StackFrame* frame, HostArray value, const ValuePath* path,
                   DynamicArray<MFRecord>* destination) {
    StackFrame call = childFrame(frame, nullptr);
    const int32_t count =
        sizeRecordRow(at(&call, KORVAN_STACK_AT("importMFArray", kFile)), value, path, kMFRecordFields, destination);
    const ValuePath typePath{kMFRecordFields[0], path, false};
    const ValuePath typeLengthPath{kMFRecordFields[1], path, false};
    const ValuePath paramsPath{kMFRecordFields[2], path, false};
    const ValuePath paramLengthPath{kMFRecordFields[3], path, false};
    for (int32_t i = 0; i < count; ++i) {
        MFRecord& mf = destination->data[i];
        importNameRow(at(&call, KORVAN_STACK_AT("importMFArray", kFile)),
                      elementField(frame, value, i, 0, kMFRecordFields), &typePath, mf.type);
        mf.origTypeLength = importCount(at(&call, KORVAN_STACK_AT("importMFArray", kFile)),
                                        elementField(frame, value, i, 1, kMFRecordFields), &typeLengthPath);
        importArrayField(at(&call, KORVAN_STACK_AT("importMFArray", kFile)),
                         elementField(frame, value, i, 2, kMFRecordFields), &paramsPath, mf.params, kParameterRow);
        mf.origParamLength = importCount(at(&call, KORVAN_STACK_AT("importMFArray", kFile)),
                                         elementField(frame, value, i, 3, kMFRecordFields), &paramLengthPath);
    }
}

// A row of variables, each with its own row of membership functions.
void importVariableArray(const StackFrame* frame, HostArray value, const ValuePath* path,
                         DynamicArray<VarMFRecord>* destination) {
    StackFrame call = childFrame(frame, nullptr);
    const int32_t count = sizeRecordRow(at(&call, KORVAN_STACK_AT("importVariableArray", kFile)), value, path,
                                        kVariableRecordFields, destination);
    const ValuePath mfPath{kVariableRecordFields[0], path, false};
    const ValuePath numMFPath{kVariableRecordFields[1], path, false};
    for (int32_t i = 0; i < count; ++i) {
        VarMFRecord& variable = destination->data[i];
        importMFArray(at(&call, KORVAN_STACK_AT("importVariableArray", kFile)),
                      elementField(frame, value, i, 0, kVariableRecordFields), &mfPath, variable.mf);
        variable.origNumMF = importCount(at(&call, KORVAN_STACK_AT("importVariableArray", kFile)),
                                         elementField(frame, value, i, 1, kVariableRecordFields), &numMFPath);
    }
}

// The FisRecord member that a field of kFisRecordFields fills: the one matching the field's kind, the
// others null.
struct RecordMember {
    DynamicArray<uint8_t>* FisRecord::*name = nullptr;
    DynamicArray<float>* FisRecord::*single = nullptr;
    DynamicArray<VarMFRecord>* FisRecord::*variables = nullptr;
    DynamicArray<int32_t>* FisRecord::*counts = nullptr;
    int32_t FisRecord::*count = nullptr;
    int32_t (FisRecord::*pair)[2] = nullptr;
};

// In the order of kFisRecordFields, each member named as its field.
constexpr std::array<RecordMember, kFisRecordFieldCount> kRecordMembers{{
    {.name = &FisRecord::type},
    {.name = &FisRecord::andMethod},
    {.name = &FisRecord::orMethod},
    {.name = &FisRecord::defuzzMethod},
    {.name = &FisRecord::impMethod},
    {.name = &FisRecord::aggMethod},
    {.single = &FisRecord::inputRange},
    {.single = &FisRecord::outputRange},
    {.variables = &FisRecord::inputMF},
    {.variables = &FisRecord::outputMF},
    {.single = &FisRecord::antecedent},
    {.single = &FisRecord::consequent},
    {.single = &FisRecord::connection},
    {.single = &FisRecord::weight},
    {.count = &FisRecord::numSamples},
    {.count = &FisRecord::numInputs},
    {.count = &FisRecord::numOutputs},
    {.count = &FisRecord::numRules},
    {.counts = &FisRecord::numInputMFs},
    {.counts = &FisRecord::numCumInputMFs},
    {.counts = &FisRecord::numOutputMFs},
    {.counts = &FisRecord::numCumOutputMFs},
    {.single = &FisRecord::outputSamplePoints},
    {.pair = &FisRecord::orrSize},
    {.pair = &FisRecord::aggSize},
    {.pair = &FisRecord::irrSize},
    {.pair = &FisRecord::rfsSize},
    {.pair = &FisRecord::sumSize},
    {.count = &FisRecord::inputSorvelSetType},
}};

constexpr bool fillsItsKind(const RecordMember& member, RecordFieldKind kind) {
    switch (kind) {
        case RecordFieldKind::NameRow: return member.name != nullptr;
        case RecordFieldKind::RangeMatrix:
        case RecordFieldKind::SingleMatrix:
        case RecordFieldKind::SingleVector: return member.single != nullptr;
        case RecordFieldKind::VariableArray: return member.variables != nullptr;
        case RecordFieldKind::Count: return member.count != nullptr;
        case RecordFieldKind::CountRow: return member.counts != nullptr;
        case RecordFieldKind::SizePair: return member.pair != nullptr;
    }
    return false;
}

static_assert(
    [] {
        for (std::size_t i = 0; i < kRecordMembers.size(); ++i)
            if (!fillsItsKind(kRecordMembers[i], kFisRecordFields[i].kind)) return false;
        return true;
    }(),
    "every record member is of its field's kind");

}  // namespace

void importFisRecord(const StackFrame* frame, HostArray value, const ValuePath* path, FisRecord* record) {
    checkStruct(frame, path, value, kFisRecordFieldCount, kFisRecordFieldNames.data(), 0, nullptr);
    StackFrame call = childFrame(frame, nullptr);
    for (int32_t i = 0; i < kFisRecordFieldCount; ++i) {
        const RecordFieldInfo& field = kFisRecordFields[static_cast<std::size_t>(i)];
        const RecordMember& member = kRecordMembers[static_cast<std::size_t>(i)];
        const HostArray fieldValue = getField(frame, value, 0, i, field.name);
        const ValuePath fieldPath{field.name, path, false};
        switch (field.kind) {
            case RecordFieldKind::NameRow:
                importNameRow(at(&call, KORVAN_STACK_AT("importFisRecord", kFile)), fieldValue, &fieldPath,
                              record->*member.name);
                break;
            case RecordFieldKind::RangeMatrix:
                importRangeMatrix(at(&call, KORVAN_STACK_AT("importFisRecord", kFile)), fieldValue, &fieldPath,
                                  record->*member.single);
                break;
            case RecordFieldKind::VariableArray:
                importVariableArray(at(&call, KORVAN_STACK_AT("importFisRecord", kFile)), fieldValue, &fieldPath,
                                    record->*member.variables);
                break;
            case RecordFieldKind::SingleMatrix:
                importSingleMatrix(at(&call, KORVAN_STACK_AT("importFisRecord", kFile)), fieldValue, &fieldPath,
                                   record->*member.single);
                break;
            case RecordFieldKind::SingleVector:
                importSingleVector(at(&call, KORVAN_STACK_AT("importFisRecord", kFile)), fieldValue, &fieldPath,
                                   record->*member.single);
                break;
            case RecordFieldKind::Count:
                record->*member.count =
                    importCount(at(&call, KORVAN_STACK_AT("importFisRecord", kFile)), fieldValue, &fieldPath);
                break;
            case RecordFieldKind::CountRow:
                importCountRow(at(&call, KORVAN_STACK_AT("importFisRecord", kFile)), fieldValue, &fieldPath,
                               record->*member.counts);
                break;
            case RecordFieldKind::SizePair:
                importSizePair(at(&call, KORVAN_STACK_AT("importFisRecord", kFile)), fieldValue, &fieldPath,
                               record->*member.pair);
                break;
        }
    }
    destroyArray(&value);
}
