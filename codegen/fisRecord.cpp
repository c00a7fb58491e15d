#include "codegen/fisRecord.h"

#include "runtime/dynamicArrayImpl.h"

namespace {

// Room for one header and two extents: a header's layout is the same whatever its element type.
struct alignas(DynamicArray<float>) HeaderSlot {
    unsigned char bytes[sizeof(DynamicArray<float>) + 2 * sizeof(int32_t)];
};
static_assert(sizeof(DynamicArray<VarMFRecord>) == sizeof(DynamicArray<float>) &&
              alignof(DynamicArray<VarMFRecord>) == alignof(DynamicArray<float>));

// `count` header slots in one block, or the allocation error at `site`.
HeaderSlot* allocHeaderSlots(const StackFrame* frame, int32_t count, const CheckSite* site) {
    void* block = allocArrayHeader(sizeof(HeaderSlot) * static_cast<size_t>(count));
    if (block == nullptr) heapAllocationError(site, frame);
    return static_cast<HeaderSlot*>(block);
}

template <typename T>
void placeMember(DynamicArray<T>*& member, HeaderSlot* at, int32_t numDimensions) {
    member = placeEmptyArray<T>(at, numDimensions);
}

}  // namespace

void initRecord(const StackFrame* frame, MFRecord& record, const CheckSite* site) {
    HeaderSlot* slots = allocHeaderSlots(frame, 2, site);
    placeMember(record.type, &slots[0], 2);
    placeMember(record.params, &slots[1], 2);
}

// A record is null when its array's block was made but the headers of an earlier record could not be.
void freeRecord(const StackFrame* frame, MFRecord& record) {
    void* block = record.type;
    if (block == nullptr) return;
    freeElements(frame, record.params);
    freeElements(frame, record.type);
    freeArrayHeader(block);
    record.params = nullptr;
    record.type = nullptr;
}

void initRecord(const StackFrame* frame, VarMFRecord& record, const CheckSite* site) {
    initArray(frame, &record.mf, 2, site, false);
}

void freeRecord(const StackFrame* frame, VarMFRecord& record) { freeArray(frame, &record.mf); }

KORVAN_INSTANTIATE_ARRAY(MFRecord);
KORVAN_INSTANTIATE_ARRAY(VarMFRecord);

namespace {

constexpr int32_t kRecordArrayCount = 19;

// f(member, numDimensions) for every array member, in member order.
template <typename F>
void forEachRecordArray(FisRecord* record, F&& f) {
    f(record->type, 2);
    f(record->andMethod, 2);
    f(record->orMethod, 2);
    f(record->defuzzMethod, 2);
    f(record->impMethod, 2);
    f(record->aggMethod, 2);
    f(record->inputRange, 2);
    f(record->outputRange, 2);
    f(record->inputMF, 2);
    f(record->outputMF, 2);
    f(record->antecedent, 2);
    f(record->consequent, 2);
    f(record->connection, 1);
    f(record->weight, 1);
    f(record->numInputMFs, 2);
    f(record->numCumInputMFs, 2);
    f(record->numOutputMFs, 2);
    f(record->numCumOutputMFs, 2);
    f(record->outputSamplePoints, 2);
}

void freeFisRecordCallback(const StackFrame* frame, void* slot) { freeFisRecord(frame, static_cast<FisRecord*>(slot)); }

}  // namespace

// The members' headers share one block, the first member's header at its start, and the record is one entry
// on the cleanup scope: the arrays live exactly as long as the record.
void initFisRecord(const StackFrame* frame, FisRecord* record, const CheckSite* site) {
    HeaderSlot* slots = allocHeaderSlots(frame, kRecordArrayCount, site);
    int32_t next = 0;
    forEachRecordArray(
        record, [&](auto& member, int32_t numDimensions) { placeMember(member, &slots[next++], numDimensions); });
    heapRefPushArray(frame, true, record, &freeFisRecordCallback, nullptr, nullptr, nullptr);
}

void freeFisRecord(const StackFrame* frame, FisRecord* record) {
    void* header = record->type;
    forEachRecordArray(record, [frame](auto& member, int32_t) { freeElements(frame, member); });
    heapRefRemove(frame, record);
    freeArrayHeader(header);
    forEachRecordArray(record, [](auto& member, int32_t) { member = nullptr; });
}
