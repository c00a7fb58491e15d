// Validation of host values against the class, size and fields the module expects. Class first, then
// the number of dimensions and the extents, then the fields in the expected order; the first failing test
// is raised, naming the value by its dotted path.
#include "internal.h"

#include <algorithm>
#include <cstring>

using namespace korvan;
using namespace korvan::detail;

namespace {

// "fis.outputMF.mf.params": the root's name first.
std::string pathText(const ValuePath* path) {
    if (path == nullptr) return "value";
    std::vector<const char*> names;
    for (; path != nullptr; path = path->parent) names.push_back(path->identifier != nullptr ? path->identifier : "");
    std::string text;
    for (auto name = names.rbegin(); name != names.rend(); ++name) {
        if (!text.empty()) text += '.';
        text += *name;
    }
    return text;
}

// The expected size of a check; bounds -1 are unbounded, isVariable null for a fixed size.
struct ExpectedSize {
    int32_t count;
    const int32_t* bounds;
    const bool* isVariable;

    bool variable(int32_t i) const { return isVariable != nullptr && isVariable[i]; }

    bool fits(int32_t i, int64_t extent) const {
        if (!variable(i)) return extent == bounds[i];
        return bounds[i] < 0 || extent <= bounds[i];
    }

    std::string boundText(int32_t i) const {
        if (!variable(i)) return std::to_string(bounds[i]);
        std::string text = ":";
        text += bounds[i] < 0 ? "inf" : std::to_string(bounds[i]);
        return text;
    }

    std::string text() const {
        if (count == 0) return "1x1";
        if (count == 1) {
            const std::string extent = boundText(0);
            return std::string("1x").append(extent).append(" or ").append(extent).append("x1");
        }
        std::string joined;
        for (int32_t i = 0; i < count; ++i) {
            if (i > 0) joined += 'x';
            joined += boundText(i);
        }
        return joined;
    }
};

// A one-dimensional shape is met by 1 x n, n x 1 and 0 x 0.
bool isOneDimensional(const Dims& dims) {
    return dims.size() == 2 && (dims[0] == 1 || dims[1] == 1 || (dims[0] == 0 && dims[1] == 0));
}

enum class SizeMatch { fits, misfits, general };

// A scalar, a one-dimensional shape or two extents against two, decided without a loop: the sizes nearly
// every check meets. The extents go to outExtents when they fit (see matchSize); `general` for the rest.
SizeMatch matchFewExtents(const ValueRecord& value, const ExpectedSize& expected, int32_t* outExtents) {
    const Dims& dims = value.dims;
    if (expected.count == 0) {
        const bool scalar = dims.size() == 2 && dims[0] == 1 && dims[1] == 1;
        if (scalar && outExtents != nullptr) std::copy(dims.begin(), dims.end(), outExtents);
        return scalar ? SizeMatch::fits : SizeMatch::misfits;
    }
    if (expected.count == 1) {
        const auto numel = static_cast<int32_t>(value.count);
        const bool fits = isOneDimensional(dims) && expected.fits(0, numel);
        if (fits && outExtents != nullptr) outExtents[0] = numel;
        return fits ? SizeMatch::fits : SizeMatch::misfits;
    }
    if (expected.count != 2 || dims.size() != 2) return SizeMatch::general;
    if (!expected.fits(0, dims[0]) || !expected.fits(1, dims[1])) return SizeMatch::misfits;
    if (outExtents != nullptr) {
        outExtents[0] = dims[0];
        outExtents[1] = dims[1];
    }
    return SizeMatch::fits;
}

// Whether the value's extents meet the expected size. The extents as the check sees them go to outExtents
// when they do: {numel} for a one-dimensional shape, else the value's extents padded with 1s (its own
// extents for a scalar check). Nothing is allocated: this runs for every field of every record.
bool matchSize(const ValueRecord& value, const ExpectedSize& expected, int32_t* outExtents) {
    if (const SizeMatch few = matchFewExtents(value, expected, outExtents); few != SizeMatch::general)
        return few == SizeMatch::fits;
    const Dims& dims = value.dims;
    const auto count = static_cast<size_t>(expected.count);
    if (dims.size() > count) return false;
    const auto extent = [&](size_t i) { return i < dims.size() ? dims[i] : 1; };
    for (size_t i = 0; i < count; ++i)
        if (!expected.fits(static_cast<int32_t>(i), extent(i))) return false;
    if (outExtents != nullptr)
        for (size_t i = 0; i < count; ++i) outExtents[i] = extent(i);
    return true;
}

const char* classNameOf(HostArray value) { return value != nullptr ? className(recordOf(value)->cls) : "unknown"; }

// The raises are out of line, so that the checks that pass (all but one of a call's) save no registers
// for building the error's texts.
[[noreturn, gnu::cold, gnu::noinline]] void raiseClassMismatch(const StackFrame* frame, const ValuePath* path,
                                                               HostArray value, const std::string& expected) {
    raise(frame, RecordedFrame{}, "QUORX:runTime:ClassMismatch",
          {pathText(path), expected, std::string(classNameOf(value))});
}

[[noreturn, gnu::cold, gnu::noinline]] void raiseSizeMismatch(const StackFrame* frame, const ValuePath* path,
                                                              HostArray value, const ExpectedSize& expected) {
    raise(frame, RecordedFrame{}, "QUORX:runTime:SizeMismatch",
          {pathText(path), expected.text(), dimsText(recordOf(value)->dims)});
}

[[noreturn, gnu::cold, gnu::noinline]] void raiseFieldMismatch(const StackFrame* frame, std::string where,
                                                               const char* name) {
    raise(frame, RecordedFrame{}, "QUORX:runTime:FieldMismatch", {std::move(where), std::string(name)});
}

[[noreturn, gnu::cold, gnu::noinline]] void raiseElementOutOfRange(const StackFrame* frame, int32_t index,
                                                                   int64_t count) {
    raise(frame, RecordedFrame{}, "QUORX:runTime:IndexOutOfBounds",
          {index, int32_t{0}, static_cast<int32_t>(count - 1)});
}

void checkSize(const StackFrame* frame, const ValuePath* path, HostArray value, const ExpectedSize& expected,
               int32_t* outExtents) {
    if (!matchSize(*recordOf(value), expected, outExtents)) raiseSizeMismatch(frame, path, value, expected);
}

// The position of the field called `name`, looked for first where the caller expects it; -1 when absent.
int32_t fieldPosition(const std::vector<std::string>& present, int32_t expected, const char* name) {
    const auto at = static_cast<size_t>(expected);
    if (expected >= 0 && at < present.size() && std::strcmp(present[at].c_str(), name) == 0) return expected;
    for (size_t i = 0; i < present.size(); ++i)
        if (std::strcmp(present[i].c_str(), name) == 0) return static_cast<int32_t>(i);
    return -1;
}

void noteCheckedFields(KorvanContext& context, const ValueRecord& record, const char* const* names, int32_t count) {
    CheckedStructs& checked = context.checkedStructs;
    size_t slot = 0;
    while (slot < checkedStructs && (checked.records[slot] == nullptr || checked.fields[slot].list != names)) ++slot;
    if (slot == checkedStructs) {
        slot = checked.next;
        checked.next = (checked.next + 1) % static_cast<uint32_t>(checkedStructs);
    }
    checked.records[slot] = &record;
    CheckedFields& fields = checked.fields[slot];
    fields.list = names;
    fields.serial = record.serial;
    fields.count = std::min(count, static_cast<int32_t>(checkedNames));
    std::copy_n(names, fields.count, fields.names.begin());
}

// Whether a check of this call found the field `name` of the record at position `index`.
bool checkedAt(const KorvanContext& context, const ValueRecord& record, int32_t index, const char* name) {
    const CheckedStructs& checked = context.checkedStructs;
    for (size_t slot = 0; slot < checkedStructs; ++slot) {
        if (checked.records[slot] != &record) continue;
        const CheckedFields& fields = checked.fields[slot];
        if (fields.serial == record.serial && index >= 0 && index < fields.count &&
            fields.names[static_cast<size_t>(index)] == name)
            return true;
    }
    return false;
}

void checkFields(const StackFrame* frame, const ValuePath* path, HostArray value, int32_t fieldCount,
                 const char* const* names) {
    const ValueRecord& record = *recordOf(value);
    bool inOrder = true;
    for (int32_t i = 0; i < fieldCount; ++i) {
        const int32_t position = fieldPosition(record.fieldNames, i, names[i]);
        if (position < 0) raiseFieldMismatch(frame, pathText(path), names[i]);
        inOrder = inOrder && position == i;
    }
    if (KorvanContext* context = contextOf(frame); context != nullptr && inOrder)
        noteCheckedFields(*context, record, names, fieldCount);
}

// Whether a class check of this call found `expected` equal to the name of the record's class.
bool knownClass(const KorvanContext* context, const ValueRecord& record, const char* expected) {
    const auto code = static_cast<size_t>(record.cls);
    return context != nullptr && code < classCodes && context->checkedClassNames[code] == expected;
}

// The class test with its texts compared; a text found equal is then known by its address for the call.
[[gnu::noinline]] void compareClass(const StackFrame* frame, const ValuePath* path, HostArray value,
                                    const char* expected, bool isComplex) {
    // Host values are never complex, so a complex class is never met.
    if (!isComplex && value != nullptr && expected != nullptr &&
        std::strcmp(className(recordOf(value)->cls), expected) == 0) {
        const auto code = static_cast<size_t>(recordOf(value)->cls);
        if (KorvanContext* context = contextOf(frame); context != nullptr && code < classCodes)
            context->checkedClassNames[code] = expected;
        return;
    }
    raiseClassMismatch(frame, path, value,
                       std::string(isComplex ? "complex " : "") + (expected != nullptr ? expected : ""));
}

void checkBuiltInClass(const StackFrame* frame, const ValuePath* path, HostArray value, const char* expected,
                       bool isComplex) {
    if (!isComplex && value != nullptr && knownClass(contextOf(frame), *recordOf(value), expected)) return;
    compareClass(frame, path, value, expected, isComplex);
}

// The class and size test as a call's checks mostly meet it: a class text known by its address and
// few extents that fit. Nothing is called and nothing loops, so the passing check saves few registers;
// anything else goes to the full test, which raises.
bool passesKnown(const StackFrame* frame, HostArray value, const char* expected, bool isComplex,
                 const ExpectedSize& size, int32_t* outExtents) {
    return !isComplex && value != nullptr && knownClass(contextOf(frame), *recordOf(value), expected) &&
           matchFewExtents(*recordOf(value), size, outExtents) == SizeMatch::fits;
}

[[gnu::noinline]] void checkBuiltInFully(const StackFrame* frame, const ValuePath* path, HostArray value,
                                         const char* expected, bool isComplex, const ExpectedSize& size,
                                         int32_t* outExtents) {
    checkBuiltInClass(frame, path, value, expected, isComplex);
    checkSize(frame, path, value, size, outExtents);
}

void checkIsStruct(const StackFrame* frame, const ValuePath* path, HostArray value) {
    if (value == nullptr || recordOf(value)->cls != KORVAN_CLASS_STRUCT)
        raiseClassMismatch(frame, path, value, "struct");
}

// A field found by comparing names, or the error that its absence raises.
[[gnu::noinline]] HostArray lookUpField(const StackFrame* frame, HostArray value, int32_t elementIndex,
                                        int32_t fieldIndex, const char* fieldName) {
    const char* name = fieldName != nullptr ? fieldName : "";
    if (value == nullptr || recordOf(value)->cls != KORVAN_CLASS_STRUCT) raiseFieldMismatch(frame, "value", name);
    const ValueRecord& record = *recordOf(value);
    const int64_t count = record.count;
    if (elementIndex < 0 || elementIndex >= count) raiseElementOutOfRange(frame, elementIndex, count);
    const int32_t position = fieldPosition(record.fieldNames, fieldIndex, name);
    HostArray field =
        position < 0
            ? nullptr
            : record
                  .fields[static_cast<size_t>(elementIndex) * record.fieldNames.size() + static_cast<size_t>(position)];
    if (field == nullptr)
        raiseFieldMismatch(frame, std::string("value(").append(std::to_string(elementIndex + 1)).append(")"), name);
    return field;
}

}  // namespace

extern "C" {

void checkBuiltIn(const StackFrame* frame, const ValuePath* path, HostArray value, const char* expectedClass,
                  bool isComplex, int32_t dimensionCount, const int32_t* extents) {
    const ExpectedSize size{dimensionCount, extents, nullptr};
    if (passesKnown(frame, value, expectedClass, isComplex, size, nullptr)) return;
    checkBuiltInFully(frame, path, value, expectedClass, isComplex, size, nullptr);
}

void checkVarSizeBuiltIn(const StackFrame* frame, const ValuePath* path, HostArray value, const char* expectedClass,
                         bool isComplex, int32_t dimensionCount, const int32_t* upperBounds, const bool* isVariable,
                         int32_t* outExtents) {
    const ExpectedSize size{dimensionCount, upperBounds, isVariable};
    if (passesKnown(frame, value, expectedClass, isComplex, size, outExtents)) return;
    checkBuiltInFully(frame, path, value, expectedClass, isComplex, size, outExtents);
}

void checkStruct(const StackFrame* frame, const ValuePath* path, HostArray value, int32_t fieldCount,
                 const char* const* fieldNames, int32_t dimensionCount, const int32_t* extents) {
    checkIsStruct(frame, path, value);
    checkSize(frame, path, value, ExpectedSize{dimensionCount, extents, nullptr}, nullptr);
    checkFields(frame, path, value, fieldCount, fieldNames);
}

void checkVarSizeStruct(const StackFrame* frame, const ValuePath* path, HostArray value, int32_t fieldCount,
                        const char* const* fieldNames, int32_t dimensionCount, const int32_t* upperBounds,
                        const bool* isVariable, int32_t* outExtents) {
    checkIsStruct(frame, path, value);
    checkSize(frame, path, value, ExpectedSize{dimensionCount, upperBounds, isVariable}, outExtents);
    checkFields(frame, path, value, fieldCount, fieldNames);
}

// The field is looked up by its name; the index only says where to look first. A field of a list that a
// check of this call found in order is taken by its index.
HostArray getField(const StackFrame* frame, HostArray value, int32_t elementIndex, int32_t fieldIndex,
                   const char* fieldName) {
    if (value != nullptr) {
        const ValueRecord& record = *recordOf(value);
        const KorvanContext* context = contextOf(frame);
        if (record.cls == KORVAN_CLASS_STRUCT && elementIndex >= 0 && elementIndex < record.count &&
            context != nullptr && checkedAt(*context, record, fieldIndex, fieldName)) {
            const size_t width = record.fieldNames.size();
            if (HostArray field =
                    record.fields[static_cast<size_t>(elementIndex) * width + static_cast<size_t>(fieldIndex)])
                return field;
        }
    }
    return lookUpField(frame, value, elementIndex, fieldIndex, fieldName);
}

}  // extern "C"
