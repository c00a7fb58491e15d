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

// The value's extents as the check sees them: {numel} for a one-dimensional shape, else padded with 1s.
bool matchSize(const Dims& dims, const ExpectedSize& expected, Dims& seen) {
    if (expected.count == 0) {
        seen = dims;
        return dims == Dims{1, 1};
    }
    if (expected.count == 1) {
        seen = Dims{static_cast<int32_t>(elementCount(dims))};
        return isOneDimensional(dims) && expected.fits(0, seen[0]);
    }
    if (dims.size() > static_cast<size_t>(expected.count)) return false;
    seen = dims;
    seen.resize(static_cast<size_t>(expected.count), 1);
    for (int32_t i = 0; i < expected.count; ++i)
        if (!expected.fits(i, seen[static_cast<size_t>(i)])) return false;
    return true;
}

const char* classNameOf(HostArray value) {
    return value != nullptr ? className(recordOf(value)->cls) : "unknown";
}

void checkClass(const StackFrame* frame, const ValuePath* path, HostArray value, const std::string& expected,
                bool matches) {
    if (!matches)
        raise(frame, RecordedFrame{}, "QUORX:runTime:ClassMismatch",
              {pathText(path), expected, std::string(classNameOf(value))});
}

void checkSize(const StackFrame* frame, const ValuePath* path, HostArray value, const ExpectedSize& expected,
               int32_t* outExtents) {
    Dims seen;
    if (!matchSize(recordOf(value)->dims, expected, seen))
        raise(frame, RecordedFrame{}, "QUORX:runTime:SizeMismatch",
              {pathText(path), expected.text(), dimsText(recordOf(value)->dims)});
    if (outExtents != nullptr) std::copy(seen.begin(), seen.end(), outExtents);
}

void checkFields(const StackFrame* frame, const ValuePath* path, HostArray value, int32_t fieldCount,
                 const char* const* names) {
    const std::vector<std::string>& present = recordOf(value)->fieldNames;
    for (int32_t i = 0; i < fieldCount; ++i) {
        if (std::find(present.begin(), present.end(), names[i]) == present.end())
            raise(frame, RecordedFrame{}, "QUORX:runTime:FieldMismatch", {pathText(path), std::string(names[i])});
    }
}

void checkBuiltInClass(const StackFrame* frame, const ValuePath* path, HostArray value, const char* expected,
                       bool isComplex) {
    const std::string wanted = std::string(isComplex ? "complex " : "") + (expected != nullptr ? expected : "");
    // Host values are never complex, so a complex class is never met.
    checkClass(frame, path, value, wanted,
               !isComplex && value != nullptr && expected != nullptr && std::strcmp(classNameOf(value), expected) == 0);
}

void checkIsStruct(const StackFrame* frame, const ValuePath* path, HostArray value) {
    checkClass(frame, path, value, "struct", value != nullptr && recordOf(value)->cls == KORVAN_CLASS_STRUCT);
}

}  // namespace

extern "C" {

void checkBuiltIn(const StackFrame* frame, const ValuePath* path, HostArray value, const char* expectedClass,
                  bool isComplex, int32_t dimensionCount, const int32_t* extents) {
    checkBuiltInClass(frame, path, value, expectedClass, isComplex);
    checkSize(frame, path, value, ExpectedSize{dimensionCount, extents, nullptr}, nullptr);
}

void checkVarSizeBuiltIn(const StackFrame* frame, const ValuePath* path, HostArray value, const char* expectedClass,
                         bool isComplex, int32_t dimensionCount, const int32_t* upperBounds, const bool* isVariable,
                         int32_t* outExtents) {
    checkBuiltInClass(frame, path, value, expectedClass, isComplex);
    checkSize(frame, path, value, ExpectedSize{dimensionCount, upperBounds, isVariable}, outExtents);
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

HostArray getField(const StackFrame* frame, HostArray value, int32_t elementIndex, int32_t, const char* fieldName) {
    const std::string name = fieldName != nullptr ? fieldName : "";
    if (value == nullptr || recordOf(value)->cls != KORVAN_CLASS_STRUCT)
        raise(frame, RecordedFrame{}, "QUORX:runTime:FieldMismatch", {std::string("value"), name});
    const int64_t count = elementCount(recordOf(value)->dims);
    if (elementIndex < 0 || elementIndex >= count)
        raise(frame, RecordedFrame{}, "QUORX:runTime:IndexOutOfBounds",
              {elementIndex, int32_t{0}, static_cast<int32_t>(count - 1)});
    HostArray field = fieldOf(value, elementIndex, name);
    if (field == nullptr)
        raise(frame, RecordedFrame{}, "QUORX:runTime:FieldMismatch",
              {std::string("value(").append(std::to_string(elementIndex + 1)).append(")"), name});
    return field;
}

}  // extern "C"
