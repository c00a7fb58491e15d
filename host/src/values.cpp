// Host values: class, extents, an element block from the host heap, struct fields by name, and a
// reference count; the C interface the module uses and the C++ one front ends use.
#include "internal.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace korvan {

namespace detail {

namespace {
// Persistent handles differ from ordinary ones in the low bit alone: a record at 0x1000 has the
// persistent handle 0x1001, and recordOf masks both back to 0x1000.
bool isPersistent(HostArray value) { return (reinterpret_cast<uintptr_t>(value) & persistentTag) != 0; }

HostArray persistentHandleOf(ValueRecord* record) {
    return reinterpret_cast<HostArray>(reinterpret_cast<uintptr_t>(record) | persistentTag);
}
}  // namespace

// Assigned, not moved: the record's own extents keep their storage, so a value of up to two dimensions
// allocates none for them.
void setDims(ValueRecord& record, const Dims& dims) {
    record.count = elementCount(dims);
    record.dims = dims;
}

// The product of the extents, 1 for an empty list. INT64_MAX stands for "too many" and makes
// tryCreateValue refuse the value.
int64_t elementCount(const Dims& dims) {
    int64_t count = 1;
    for (const int32_t extent : dims) {
        count *= extent;
        // Checked after each factor, so the 64-bit product cannot overflow: the count so far fits
        // 31 bits and so does the next extent. 50000x50000 gives 2500000000, above INT32_MAX, and
        // ends here.
        if (count > INT32_MAX) return INT64_MAX;
    }
    return count;
}

// Char is left out although it has an element block, so conversions to numbers reject text.
bool isNumericOrLogical(KorvanClass cls) {
    return cls == KORVAN_CLASS_DOUBLE || cls == KORVAN_CLASS_SINGLE || cls == KORVAN_CLASS_INT32 ||
           cls == KORVAN_CLASS_UINT8 || cls == KORVAN_CLASS_LOGICAL;
}

std::string dimsText(const Dims& dims) {
    std::string text;
    for (size_t i = 0; i < dims.size(); ++i) {
        if (i > 0) text += 'x';
        text += std::to_string(dims[i]);
    }
    return text;
}

namespace {

// Bytes of one element; 0 for classes without an element block.
size_t bytesOf(KorvanClass cls) {
    switch (cls) {
        case KORVAN_CLASS_DOUBLE: return 8;
        case KORVAN_CLASS_SINGLE:
        case KORVAN_CLASS_INT32: return 4;
        case KORVAN_CLASS_UINT8:
        case KORVAN_CLASS_CHAR:
        case KORVAN_CLASS_LOGICAL: return 1;
        // Struct and unknown end here. Callers take 0 as "nothing to allocate or copy", and
        // importArray as a mismatch.
        default: return 0;
    }
}

// Goes through double, which holds each int32, uint8 and single value exactly. The caller must
// have ruled out classes without a block and keep i below count; the default case reads the
// one-byte classes.
double readElement(const ValueRecord& value, int64_t i) {
    switch (value.cls) {
        case KORVAN_CLASS_DOUBLE: return static_cast<const double*>(value.data)[i];
        case KORVAN_CLASS_SINGLE: return static_cast<double>(static_cast<const float*>(value.data)[i]);
        case KORVAN_CLASS_INT32: return static_cast<const int32_t*>(value.data)[i];
        default: return static_cast<const uint8_t*>(value.data)[i];
    }
}

// Nearest integer (halves away from zero), clamped to [low, high]; NaN gives 0.
double roundClamped(double x, double low, double high) {
    // Needed before the clamp: fmax ignores a NaN operand and would return low, turning NaN into
    // INT32_MIN for an int32 element.
    if (std::isnan(x)) return 0.0;
    return std::fmin(std::fmax(std::round(x), low), high);
}

// Stores x the way the element's class can hold it. For uint8, 2.5 becomes 3, 300 becomes 255 and
// -4 becomes 0. The clamp comes before the cast because casting a double outside the integer's
// range is undefined.
void writeElement(ValueRecord& value, int64_t i, double x) {
    switch (value.cls) {
        case KORVAN_CLASS_DOUBLE: static_cast<double*>(value.data)[i] = x; break;
        case KORVAN_CLASS_SINGLE: static_cast<float*>(value.data)[i] = static_cast<float>(x); break;
        case KORVAN_CLASS_INT32:
            static_cast<int32_t*>(value.data)[i] = static_cast<int32_t>(roundClamped(x, INT32_MIN, INT32_MAX));
            break;
        case KORVAN_CLASS_UINT8:
            static_cast<uint8_t*>(value.data)[i] = static_cast<uint8_t>(roundClamped(x, 0.0, 255.0));
            break;
        default: static_cast<uint8_t*>(value.data)[i] = x != 0.0 ? 1 : 0; break;
    }
}

KorvanClass classNamed(const char* name) {
    static constexpr KorvanClass classes[] = {KORVAN_CLASS_DOUBLE, KORVAN_CLASS_SINGLE, KORVAN_CLASS_INT32,
                                              KORVAN_CLASS_UINT8,  KORVAN_CLASS_CHAR,   KORVAN_CLASS_LOGICAL,
                                              KORVAN_CLASS_STRUCT};
    // Compares with className's own spellings, so the two directions cannot drift apart; a new
    // class has to be added to both the list and className. A null or unmatched name gives
    // KORVAN_CLASS_UNKNOWN.
    for (const KorvanClass cls : classes)
        if (name != nullptr && std::strcmp(name, className(cls)) == 0) return cls;
    return KORVAN_CLASS_UNKNOWN;
}

// Entry check of the C++ interface: a null handle becomes a UsageError naming the operation,
// whereas the extern "C" functions below deal with null themselves.
ValueRecord& checkedRecord(HostArray value, const char* operation) {
    if (value == nullptr) throw UsageError(std::string(operation) + ": null value handle");
    return *recordOf(value);
}

// Runs when the last reference is gone, or when creation fails halfway. The record owns one
// reference to each field, so nested structs are freed recursively. The destructor is called by
// hand because the record was built in hostMalloc storage.
void freeRecord(ValueRecord* record) {
    for (HostArray field : record->fields) releaseValue(field);
    hostFree(record->data);
    record->~ValueRecord();
    hostFree(record);
}

// The record built in its storage; null, with the storage freed, when its extents find no memory.
ValueRecord* newRecord(void* storage, KorvanClass cls, const Dims& dims) {
    ValueRecord* record = nullptr;
    try {
        // Stays null until the constructor has finished, which tells the handler below whether
        // there is a record to destroy or just storage to free.
        record = new (storage) ValueRecord;
        record->cls = cls;
        setDims(*record, dims);
        return record;
    } catch (const std::bad_alloc&) {
        if (record != nullptr) record->~ValueRecord();
        hostFree(storage);
        return nullptr;
    }
}

}  // namespace

HostArray tryCreateValue(KorvanClass cls, const Dims& dims) {
    const int64_t count = elementCount(dims);
    // An element count beyond INT32_MAX is reported like exhausted memory, with null.
    if (count == INT64_MAX) return nullptr;
    void* storage = hostMalloc(sizeof(ValueRecord));
    if (storage == nullptr) return nullptr;
    ValueRecord* record = newRecord(storage, cls, dims);
    if (record == nullptr) return nullptr;
    const size_t bytes = bytesOf(cls);
    // Empty values and structs keep a null data pointer, so code that copies elements has to test
    // the count first.
    if (count > 0 && bytes > 0) {
        record->data = hostCalloc(static_cast<size_t>(count), bytes);
        if (record->data == nullptr) {
            freeRecord(record);
            return nullptr;
        }
    }
    return handleOf(record);
}

void retainValue(HostArray value) {
    // Relaxed order is enough, since a reference is added by someone who already holds one and
    // nothing is read on the strength of the count.
    if (value != nullptr) recordOf(value)->references.fetch_add(1, std::memory_order_relaxed);
}

void releaseValue(HostArray value) {
    if (value == nullptr) return;
    ValueRecord* record = recordOf(value);
    // Release order publishes this owner's writes, and acquire order lets the last owner see
    // everyone's before it frees the record. Persistent handles work here too, as recordOf drops
    // their tag.
    if (record->references.fetch_sub(1, std::memory_order_acq_rel) == 1) freeRecord(record);
}

namespace {

// The list of the module's references a value's belongs in, and the value's entry there if it has one.
// The module's references are tracked only while it runs, not while a host function does: host functions
// and front ends own their references themselves.
struct Held {
    // A null list means the value is not tracked at present; a list with a null entry means it
    // could be but is not held yet. The entry points into the vector, so it is no longer valid
    // once the list is added to or erased from.
    std::vector<HeldValue>* list = nullptr;
    HeldValue* entry = nullptr;

    // Drops the entry from the list.
    void erase() { list->erase(list->begin() + (entry - list->data())); }
};

Held heldOf(HostArray value) {
    KorvanContext* context = currentContext();
    // Persistent handles are kept out of the list on purpose: they have to outlive the call, and
    // the context releases whatever is listed.
    if (value == nullptr || isPersistent(value) || context == nullptr || hostFunctionDepth() != 0) return {};
    std::vector<HeldValue>& list = context->temporaries;
    // The most recent value is looked at first: aliases are mostly released in the reverse order.
    for (auto entry = list.rbegin(); entry != list.rend(); ++entry)
        if (entry->value == value) return {&list, &*entry};
    return {&list, nullptr};
}

}  // namespace

// If the module already holds the value with 2 references and the record counts 5, the entry goes
// to 3 and the record to 4: the caller's real reference is folded into the context's single one.
// Outside tracking, the caller's reference stays as it is.
HostArray trackTemporary(HostArray value) {
    const Held held = heldOf(value);
    if (held.entry != nullptr) {
        ++held.entry->references;
        releaseValue(value);  // the context's own reference already keeps it
    } else if (held.list != nullptr) {
        // The first reference is adopted as the context's real one, so the record's count does not
        // change.
        held.list->push_back(HeldValue{value, 1});
    }
    return value;
}

HostArray acquireTemporary(HostArray value) {
    const Held held = heldOf(value);
    if (held.entry != nullptr) {
        ++held.entry->references;
        return value;
    }
    // Not held yet, so a real reference is needed: it becomes the context's if the value is
    // tracked, else the caller's own.
    retainValue(value);
    if (held.list != nullptr) held.list->push_back(HeldValue{value, 1});
    return value;
}

void releaseTemporary(HostArray value) {
    Held held = heldOf(value);
    if (held.entry != nullptr) {
        // While the module has other references, the context's real one must stay. At zero the
        // entry goes and the code falls through to release that real reference.
        if (--held.entry->references > 0) return;
        held.erase();
    }
    releaseValue(value);
}

// With 2 references held, one stays with the module and the context keeps its real reference, so
// the new owner gets an added one. With 1 held, the entry goes and the context's real reference
// itself passes on, leaving the count alone. A value not held needs nothing, as its reference is
// real already.
void untrackTemporary(HostArray value) {
    Held held = heldOf(value);
    if (held.entry == nullptr) return;
    if (--held.entry->references > 0)
        retainValue(value);
    else
        held.erase();
}

}  // namespace detail

using namespace detail;

// ---- C++ interface ----

Value::Value(const Value& other) : handle_(other.handle_) { retainValue(handle_); }

Value& Value::operator=(const Value& other) {
    if (this != &other) {
        retainValue(other.handle_);
        releaseValue(handle_);
        handle_ = other.handle_;
    }
    return *this;
}

Value& Value::operator=(Value&& other) noexcept {
    if (this != &other) {
        // The old value is dropped first; release() then hands over the other's reference without
        // touching the count.
        releaseValue(handle_);
        handle_ = other.release();
    }
    return *this;
}

Value::~Value() { releaseValue(handle_); }

// Brings extents to the one form values are stored in, with at least two dimensions: {} becomes
// 1x1, {5} becomes 5x1, {2, -3} becomes 2x0, and {4, 3, 1, 1} becomes 4x3. Trailing ones go only
// down to two dimensions, so {4, 1, 1} stays 4x1.
Dims normalizeDims(Dims dims) {
    if (dims.empty()) return Dims{1, 1};
    for (int32_t& extent : dims)
        if (extent < 0) extent = 0;
    if (dims.size() == 1) dims.push_back(1);
    while (dims.size() > 2 && dims.back() == 1) dims.pop_back();
    return dims;
}

namespace {

Value createOrThrow(KorvanClass cls, const Dims& dims) {
    HostArray value = tryCreateValue(cls, normalizeDims(dims));
    // Covers both exhausted memory and an element count that is too large, which tryCreateValue
    // does not tell apart.
    if (value == nullptr) throw std::bad_alloc();
    return Value(value);
}

template <typename T>
Value makeFilled(KorvanClass cls, const Dims& dims, std::span<const T> data) {
    Value value = createOrThrow(cls, dims);
    // The data must fill the normalized extents exactly: 2x3 needs 6 elements. On a mismatch the
    // value just created is freed by its destructor.
    if (recordOf(value.get())->count != static_cast<int64_t>(data.size()))
        throw UsageError("value of size " + dimsText(normalizeDims(dims)) + " given " + std::to_string(data.size()) +
                         " elements");
    // Skipped for empty data, where both pointers may be null, which memcpy does not allow even
    // for zero bytes.
    if (!data.empty()) std::memcpy(recordOf(value.get())->data, data.data(), data.size_bytes());
    return value;
}

}  // namespace

Value makeNumeric(KorvanClass cls, Dims dims) {
    if (!isNumericOrLogical(cls)) throw UsageError("makeNumeric: not a numeric or logical class");
    return createOrThrow(cls, dims);
}

Value makeSingle(Dims dims, std::span<const float> data) { return makeFilled(KORVAN_CLASS_SINGLE, dims, data); }
Value makeDouble(Dims dims, std::span<const double> data) { return makeFilled(KORVAN_CLASS_DOUBLE, dims, data); }
Value makeInt32(Dims dims, std::span<const int32_t> data) { return makeFilled(KORVAN_CLASS_INT32, dims, data); }
Value makeUint8(Dims dims, std::span<const uint8_t> data) { return makeFilled(KORVAN_CLASS_UINT8, dims, data); }
Value makeLogical(Dims dims, std::span<const uint8_t> data) { return makeFilled(KORVAN_CLASS_LOGICAL, dims, data); }
Value makeDoubleScalar(double v) { return makeDouble({1, 1}, std::span<const double>(&v, 1)); }
Value makeInt32Scalar(int32_t v) { return makeInt32({1, 1}, std::span<const int32_t>(&v, 1)); }

// A row of one byte per element: "abc" is 1x3, and an empty text is 1x0.
Value makeChar(const std::string& text) { return makeChar({1, static_cast<int32_t>(text.size())}, text); }

Value makeChar(Dims dims, const std::string& codes) {
    return makeFilled(KORVAN_CLASS_CHAR, dims,
                      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(codes.data()), codes.size()));
}

Value makeStruct(Dims dims, std::vector<std::string> names) {
    // Built before any value exists, so a repeated name is refused with nothing to undo.
    std::unordered_map<std::string, size_t> positions;
    positions.reserve(names.size());
    for (size_t i = 0; i < names.size(); ++i)
        if (!positions.try_emplace(names[i], i).second)
            throw UsageError("makeStruct: field '" + names[i] + "' named twice");
    Value value = createOrThrow(KORVAN_CLASS_STRUCT, dims);
    ValueRecord& record = *recordOf(value.get());
    static std::atomic<uint64_t> structSerials{0};
    // Counts from 1, so 0 stays the mark of a record that did not come from makeStruct. Uniqueness
    // is all that matters, so relaxed order will do.
    record.serial = structSerials.fetch_add(1, std::memory_order_relaxed) + 1;
    record.fieldPositions = std::move(positions);
    // Fields lie element by element: a 1x2 struct with names a and b has 4 slots, in the order a,
    // b of element 0, then a, b of element 1.
    const size_t slots = static_cast<size_t>(record.count) * names.size();
    record.fieldNames = std::move(names);
    // Reserved first so that push_back cannot throw once release() has given up ownership of a new
    // value. Each slot gets an empty 0x0 double and is not null.
    record.fields.reserve(slots);
    for (size_t i = 0; i < slots; ++i) record.fields.push_back(createOrThrow(KORVAN_CLASS_DOUBLE, {0, 0}).release());
    return value;
}

void setField(HostArray value, int32_t index, const std::string& name, Value field) {
    ValueRecord& record = checkedRecord(value, "setField");
    if (record.cls != KORVAN_CLASS_STRUCT) throw UsageError("setField: the value is not a struct");
    if (!field) throw UsageError("setField: null field value");
    const int64_t count = record.count;
    if (index < 0 || index >= count) throw UsageError("setField: element " + std::to_string(index) + " out of range");
    const auto found = record.fieldPositions.find(name);
    // A name that is not found gets the position just past the last field, which both signals
    // "new" and is where it will be put.
    const size_t position = found != record.fieldPositions.end() ? found->second : record.fieldNames.size();
    if (position == record.fieldNames.size()) {
        // A new field: every element gets it, empty, inserted after the element's existing fields. All that
        // can fail comes before the record changes, so running out of memory leaves it as it was.
        const size_t width = record.fieldNames.size();
        // Held as Values so that they are freed if a later allocation fails; each is released into
        // the widened list when nothing can throw any more.
        std::vector<Value> empties;
        empties.reserve(static_cast<size_t>(count));
        for (int64_t e = 0; e < count; ++e) empties.push_back(createOrThrow(KORVAN_CLASS_DOUBLE, {0, 0}));
        std::vector<HostArray> widened;
        widened.reserve(static_cast<size_t>(count) * (width + 1));
        std::string added = name;
        record.fieldNames.reserve(width + 1);
        // The last step that can fail. The name's copy and the room in fieldNames were obtained
        // before it, so the push_back after it cannot throw and the map and the list stay in step.
        record.fieldPositions.emplace(name, position);
        record.fieldNames.push_back(std::move(added));
        // With two elements and fields a and b, adding c turns a0 b0 a1 b1 into a0 b0 c0 a1 b1 c1.
        // Existing names keep their positions, and their handles move over without a change of
        // count.
        for (int64_t e = 0; e < count; ++e) {
            const auto first = record.fields.begin() + static_cast<std::ptrdiff_t>(static_cast<size_t>(e) * width);
            widened.insert(widened.end(), first, first + static_cast<std::ptrdiff_t>(width));
            widened.push_back(empties[static_cast<size_t>(e)].release());
        }
        record.fields = std::move(widened);
    }
    // Uses the width after any widening: element 1, position 2 of 3 fields is slot 5. The slot's
    // old reference is released and the argument's takes its place.
    HostArray& slot = record.fields[static_cast<size_t>(index) * record.fieldNames.size() + position];
    releaseValue(slot);
    slot = field.release();
}

KorvanClass classOf(HostArray value) { return checkedRecord(value, "classOf").cls; }

// The texts are matched by classNamed and shown in error messages, so changing one changes which
// names coerceToClass accepts.
const char* className(KorvanClass cls) {
    switch (cls) {
        case KORVAN_CLASS_DOUBLE: return "double";
        case KORVAN_CLASS_SINGLE: return "single";
        case KORVAN_CLASS_INT32: return "int32";
        case KORVAN_CLASS_UINT8: return "uint8";
        case KORVAN_CLASS_CHAR: return "char";
        case KORVAN_CLASS_LOGICAL: return "logical";
        case KORVAN_CLASS_STRUCT: return "struct";
        default: return "unknown";
    }
}

Dims dimsOf(HostArray value) { return checkedRecord(value, "dimsOf").dims; }

int64_t numel(HostArray value) { return checkedRecord(value, "numel").count; }

// Unlike bytesOf, throws for a class without elements, so a caller cannot go on to divide or
// allocate by 0.
int32_t elementBytes(KorvanClass cls) {
    const size_t bytes = bytesOf(cls);
    if (bytes == 0) throw UsageError(std::string("elementBytes: class ") + className(cls) + " has no elements");
    return static_cast<int32_t>(bytes);
}

// Borrowed from the value and null when it is empty; it lasts until the value is freed or setData
// replaces the block.
const void* dataOf(HostArray value) { return checkedRecord(value, "dataOf").data; }

std::vector<std::string> fieldNames(HostArray value) {
    const ValueRecord& record = checkedRecord(value, "fieldNames");
    if (record.cls != KORVAN_CLASS_STRUCT) throw UsageError("fieldNames: the value is not a struct");
    return record.fieldNames;
}

// The handle returned still belongs to the struct, so the caller must not release it, and setField
// on the same slot may free it. A missing name gives null, while an index out of range throws.
HostArray fieldOf(HostArray value, int32_t index, const std::string& name) {
    const ValueRecord& record = checkedRecord(value, "fieldOf");
    if (record.cls != KORVAN_CLASS_STRUCT) throw UsageError("fieldOf: the value is not a struct");
    if (index < 0 || index >= record.count)
        throw UsageError("fieldOf: element " + std::to_string(index) + " out of range");
    const auto found = record.fieldPositions.find(name);
    if (found == record.fieldPositions.end()) return nullptr;
    return record.fields[static_cast<size_t>(index) * record.fieldNames.size() + found->second];
}

std::string charText(HostArray value) {
    const ValueRecord& record = checkedRecord(value, "charText");
    if (record.cls != KORVAN_CLASS_CHAR) throw UsageError("charText: the value is not a char array");
    const auto count = static_cast<size_t>(record.count);
    return count == 0 ? std::string() : std::string(static_cast<const char*>(record.data), count);
}

namespace {
template <typename T>
std::vector<T> convertedElements(HostArray value, const char* operation) {
    const ValueRecord& record = checkedRecord(value, operation);
    if (!isNumericOrLogical(record.cls))
        throw UsageError(std::string(operation) + ": a " + className(record.cls) + " value has no numbers");
    const int64_t count = record.count;
    std::vector<T> out(static_cast<size_t>(count));
    // Converting to float can round: 16777217 becomes 16777216.
    for (int64_t i = 0; i < count; ++i) out[static_cast<size_t>(i)] = static_cast<T>(readElement(record, i));
    return out;
}
}  // namespace

std::vector<float> toFloats(HostArray value) { return convertedElements<float>(value, "toFloats"); }
std::vector<double> toDoubles(HostArray value) { return convertedElements<double>(value, "toDoubles"); }

}  // namespace korvan

using namespace korvan;
using namespace korvan::detail;

namespace {

// A null list or a count of zero or less gives 1x1, as an empty list does in normalizeDims.
Dims dimsFrom(int32_t count, const int32_t* extents) {
    if (extents == nullptr || count <= 0) return normalizeDims({});
    return normalizeDims(Dims(extents, extents + count));
}

// A value of the class, or the out-of-memory raise through the current context.
HostArray createOrRaise(KorvanClass cls, const Dims& dims) {
    HostArray value = tryCreateValue(cls, dims);
    if (value == nullptr) heapAllocationError(nullptr, nullptr);
    // The creation reference becomes the module's, so a value it never releases goes with the
    // context.
    return trackTemporary(value);
}

}  // namespace

extern "C" {

HostArray aliasArray(HostArray value) {
    if (value == nullptr) return nullptr;
    // Going through recordOf strips the tag, so aliasing a persistent handle gives an ordinary,
    // tracked reference; with the tag left on, heldOf would pass it over.
    return acquireTemporary(handleOf(recordOf(value)));
}

HostArray aliasPersistent(HostArray value) {
    if (value == nullptr) return nullptr;
    // Takes a real reference on the record, not an entry in the context's list, so the value
    // outlives the call. It lasts until destroyArray gets the tagged handle, which bypasses the
    // list and releases the record directly.
    retainValue(value);
    return persistentHandleOf(recordOf(value));
}

void destroyArray(HostArray* slot) {
    if (slot == nullptr) return;
    // Nulling the slot afterwards makes a second destroy of the same slot do nothing.
    releaseTemporary(*slot);
    *slot = nullptr;
}

void assignArray(HostArray* slot, HostArray value) {
    // Stores the handle alone: no count changes, and what the slot held before is not released.
    if (slot != nullptr) *slot = value;
}

void* getData(HostArray value) { return value != nullptr ? recordOf(value)->data : nullptr; }

// The record takes the block over and later passes it to hostFree, so it must come from the host
// heap. Setting the current block again must not free it, hence the comparison. The count stays as
// it was.
void setData(HostArray value, void* block) {
    if (value == nullptr) return;
    ValueRecord* record = recordOf(value);
    if (record->data != block) hostFree(record->data);
    record->data = block;
}

HostArray createNumericArray(int32_t dimensionCount, const int32_t* extents, int32_t classCode, int32_t) {
    const auto cls = static_cast<KorvanClass>(classCode);
    // Char is accepted besides the numeric classes. Other codes give null without raising an
    // error, unlike exhausted memory.
    if (!isNumericOrLogical(cls) && cls != KORVAN_CLASS_CHAR) return nullptr;
    return createOrRaise(cls, dimsFrom(dimensionCount, extents));
}

void setDimensions(HostArray value, const int32_t* extents, int32_t dimensionCount) {
    // Changes the extents and count but not the block, so the caller has to provide one large
    // enough through setData: later copies go by the count.
    if (value != nullptr) setDims(*recordOf(value), dimsFrom(dimensionCount, extents));
}

HostArray createCharArray(int32_t dimensionCount, const int32_t* extents) {
    return createOrRaise(KORVAN_CLASS_CHAR, dimsFrom(dimensionCount, extents));
}

void initCharArray(const StackFrame*, int32_t length, HostArray value, const char* characters) {
    if (value == nullptr || characters == nullptr || length <= 0) return;
    ValueRecord* record = recordOf(value);
    if (record->cls != KORVAN_CLASS_CHAR || record->data == nullptr) return;
    // The shorter length wins: 10 characters into a 1x4 array copy 4, and 2 characters leave the
    // last two elements unchanged.
    const int64_t count = std::min<int64_t>(length, record->count);
    std::memcpy(record->data, characters, static_cast<size_t>(count));
}

HostArray createDoubleScalar(double value) {
    HostArray scalar = createOrRaise(KORVAN_CLASS_DOUBLE, Dims{1, 1});
    *static_cast<double*>(recordOf(scalar)->data) = value;
    return scalar;
}

// The module converts what host functions return, and checks it afterwards under this same name.
constexpr const char* kHostFunctionOutput = "<output of feval>";

HostArray coerceToClass(HostArray value, const char* targetName) {
    const KorvanClass target = classNamed(targetName);
    // A null value counts as class unknown, so it fails the check below and is reported there
    // before anything dereferences it.
    const KorvanClass source = value != nullptr ? recordOf(value)->cls : KORVAN_CLASS_UNKNOWN;
    if (!isNumericOrLogical(source) || !isNumericOrLogical(target))
        raise(nullptr, RecordedFrame{}, "QUORX:runTime:ClassMismatch",
              {std::string(kHostFunctionOutput), std::string(targetName != nullptr ? targetName : ""),
               std::string(className(source))});
    // The caller gets a reference of its own in both cases, an alias here or a new value below,
    // and can release the result without knowing which.
    if (source == target) return aliasArray(value);
    const ValueRecord& from = *recordOf(value);
    HostArray converted = createOrRaise(target, from.dims);
    ValueRecord& to = *recordOf(converted);
    const int64_t count = from.count;
    // Each element passes through double, then is rounded and clamped for the target: a double 2.7
    // becomes int32 3.
    for (int64_t i = 0; i < count; ++i) writeElement(to, i, readElement(from, i));
    return converted;
}

void importArray(const StackFrame* frame, HostArray value, void* destination, int32_t elementBytes, bool) {
    const ValueRecord* record = value != nullptr ? recordOf(value) : nullptr;
    const KorvanClass cls = record != nullptr ? record->cls : KORVAN_CLASS_UNKNOWN;
    // Compares element sizes, not classes, so a 4-byte destination takes single or int32 alike. A
    // null value has size 0 and is raised here, which is why record can be used without a test
    // further down.
    if (bytesOf(cls) == 0 || static_cast<int32_t>(bytesOf(cls)) != elementBytes) {
        const char* expected = elementBytes == 8   ? "double"
                               : elementBytes == 4 ? "single or int32"
                                                   : "char, uint8 or logical";
        raise(frame, RecordedFrame{}, "QUORX:runTime:ClassMismatch",
              {std::string("value"), std::string(expected), std::string(className(cls))});
    }
    const int64_t count = record->count;
    if (count > 0 && destination != nullptr)
        std::memcpy(destination, record->data, static_cast<size_t>(count) * bytesOf(cls));
}

}  // extern "C"
