/*
 * Converts between JSON text and lists of runtime values. Reading parses the text in readDocument,
 * then readValue chooses by JSON type; objects go to readObject, which hands those with a "class"
 * key to readTyped. The readers pass a JSON pointer down, so that a FormatError can name the
 * element at fault. Writing starts in appendValue, which chooses by class: doubles, chars and
 * structs have a short form for common shapes, and the rest is written as an object with class,
 * size and data. Structs recurse in both directions.
 */
#include <korvan/frontend/valueFile.h>

#include <korvan/frontend/inputText.h>
#include <korvan/frontend/jsonReader.h>

#include "numberReader.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <span>
#include <unordered_map>

namespace korvan::frontend {

namespace {

using Json = nlohmann::ordered_json;

// ---- Reading ----

[[noreturn]] void fail(const std::string& pointer, const std::string& message) {
    // An empty pointer means the document itself, which would otherwise leave the message with
    // nothing before its colon.
    throw FormatError((pointer.empty() ? std::string("top level") : pointer) + ": " + message);
}

// The JSON pointer of a member, escaped for messages.
std::string child(const std::string& pointer, const std::string& key) {
    // A slash or tilde inside a key must not look like pointer syntax: the key "a/b~c" under "/x"
    // gives "/x/a~1b~0c".
    std::string escaped;
    for (char c : key) {
        if (c == '~')
            escaped += "~0";
        else if (c == '/')
            escaped += "~1";
        else
            escaped += c;
    }
    return pointer + "/" + escapedText(escaped);
}

std::string child(const std::string& pointer, size_t index) { return pointer + "/" + std::to_string(index); }

// Builds the pointer from the outermost step inwards, so key "a" followed by index 2 becomes
// "/a/2".
std::string pointerOf(const std::vector<JsonStep>& path) {
    std::string pointer;
    for (const JsonStep& step : path) pointer = step.isIndex ? child(pointer, step.index) : child(pointer, step.key);
    return pointer;
}

// A floating element: a number, or one of the special strings "NaN", "Inf", "-Inf" or a hexadecimal float.
template <typename T>
T floatingElement(const Json& element, const std::string& pointer) {
    T value = 0;
    const NumberStatus status = readNumber(element, NumberStrings::Special, value);
    // The remaining statuses are told apart only for the message. A string that spells no number
    // is quoted back, so that a misspelt "NaN" can be seen. Every path after this line throws,
    // which is why no return follows.
    if (status == NumberStatus::Read) return value;
    if (status != NumberStatus::NotANumber) fail(pointer, numberFaultText<T>(status, numberShown(element)));
    if (element.is_string()) fail(pointer, quotedText(element.get_ref<const std::string&>()) + " is not a number");
    fail(pointer, "expected a number");
}

double doubleElement(const Json& element, const std::string& pointer) {
    return floatingElement<double>(element, pointer);
}

float singleElement(const Json& element, const std::string& pointer) {
    return floatingElement<float>(element, pointer);
}

// An integral element within [low, high]; a JSON integer is taken exactly, not through a double.
int64_t integerElement(const Json& element, const std::string& pointer, int64_t low, int64_t high, const char* what) {
    int64_t value = 0;
    if (element.is_number_integer()) {
        // Checked while still unsigned, because get<int64_t>() would turn 18446744073709551615
        // into -1. The cast of high relies on callers passing a bound that is not negative.
        if (element.is_number_unsigned() && element.get<uint64_t>() > static_cast<uint64_t>(high))
            fail(pointer, shownJson(element) + " is out of range for " + what);
        value = element.get<int64_t>();
    } else {
        // Numbers written as floats and the special strings come this way. 3.0 gives 3, 2.5 fails
        // the floor test, NaN fails it because it equals nothing, and infinities fail the range.
        // The range must be tested before the cast, since converting a double that does not fit an
        // int64 is undefined.
        const double d = doubleElement(element, pointer);
        if (!(d == std::floor(d)) || !(d >= static_cast<double>(low) && d <= static_cast<double>(high)))
            fail(pointer, shownJson(element) + " is not " + what);
        value = static_cast<int64_t>(d);
    }
    // Catches the integers the unsigned test let through, such as -1 for an extent.
    if (value < low || value > high) fail(pointer, shownJson(element) + " is out of range for " + what);
    return value;
}

uint8_t logicalElement(const Json& element, const std::string& pointer) {
    // Accepts true and false as well as 0 and 1; booleans are not numbers to the JSON library, so
    // they must be taken before integerElement.
    if (element.is_boolean()) return element.get<bool>() ? 1 : 0;
    return static_cast<uint8_t>(integerElement(element, pointer, 0, 1, "a logical (0 or 1)"));
}

// Reads the extents and limits their product. For [2, 3] the count goes 1, 2, 6 and the result is
// {2, 3}.
Dims readSize(const Json& size, const std::string& pointer) {
    if (!size.is_array() || size.empty()) fail(pointer, "expected an array of extents");
    Dims dims;
    int64_t count = 1;
    for (size_t i = 0; i < size.size(); ++i) {
        const int64_t extent = integerElement(size[i], child(pointer, i), 0, std::numeric_limits<int32_t>::max(),
                                              "an extent (a non-negative int32)");
        // Both factors are at most the int32 maximum, so the int64 product cannot overflow before
        // the next line tests it. Testing after each extent keeps that true for the following one.
        count *= extent;
        if (count > std::numeric_limits<int32_t>::max()) fail(pointer, "more elements than an int32 can count");
        dims.push_back(static_cast<int32_t>(extent));
    }
    // A single extent means a column: [3] becomes 3 by 1. Leaving the size out gives a row
    // instead, as readNumeric and readChar show.
    if (dims.size() == 1) dims.push_back(1);
    return dims;
}

// An int64 product, compared with the number of elements given. Any zero extent makes it 0.
int64_t countOf(const Dims& dims) {
    int64_t count = 1;
    for (int32_t extent : dims) count *= extent;
    return count;
}

std::string sizeText(const Dims& dims) {
    std::string text = "[";
    for (size_t i = 0; i < dims.size(); ++i) text += (i > 0 ? ", " : "") + std::to_string(dims[i]);
    return text + "]";
}

// The elements of a typed value: an array of them, or one given on its own; none when data is absent.
template <typename T, typename Read>
std::vector<T> readElements(const Json* data, const std::string& pointer, Read read) {
    std::vector<T> values;
    if (data == nullptr) return values;
    // An element given on its own keeps the pointer of the data itself, with no "/0" after it.
    if (!data->is_array()) {
        values.push_back(read(*data, pointer));
        return values;
    }
    values.reserve(data->size());
    for (size_t i = 0; i < data->size(); ++i) values.push_back(read((*data)[i], child(pointer, i)));
    return values;
}

Value readValue(const Json& json, const std::string& pointer);

// Checks the field list and the element count before making the struct, then checks each element's
// keys before filling it. Values inside the fields are read by readValue, so structs may nest.
Value readTypedStruct(const Json& json, const std::string& pointer, const Dims& dims) {
    const auto fields = json.find("fields");
    if (fields == json.end()) fail(pointer, "a struct needs \"fields\"");
    const std::string fieldsPointer = child(pointer, "fields");
    if (!fields->is_array()) fail(fieldsPointer, "expected an array of field names");
    std::vector<std::string> names;
    std::unordered_map<std::string, size_t> positions;
    for (size_t i = 0; i < fields->size(); ++i) {
        const Json& name = (*fields)[i];
        if (!name.is_string()) fail(child(fieldsPointer, i), "expected a field name");
        // try_emplace reports a name already present. Each pass either adds one name or throws, so
        // the stored i is also the name's position in names.
        if (!positions.try_emplace(name.get<std::string>(), i).second)
            fail(child(fieldsPointer, i), "field named twice");
        names.push_back(name.get<std::string>());
    }
    const std::string dataPointer = child(pointer, "data");
    const auto data = json.find("data");
    // Absent data counts as no elements, which fits only a size with a zero extent.
    const size_t count = data == json.end() ? 0 : data->size();
    if (data != json.end() && !data->is_array()) fail(dataPointer, "expected an array of objects");
    // Must hold before the struct is filled, since i is used below as an element index into it.
    if (static_cast<int64_t>(count) != countOf(dims))
        fail(dataPointer, std::to_string(count) + " elements for size " + sizeText(dims));
    Value value = makeStruct(dims, names);
    std::vector<bool> given(names.size());
    for (size_t i = 0; i < count; ++i) {
        const Json& element = (*data)[i];
        const std::string elementPointer = child(dataPointer, i);
        if (!element.is_object()) fail(elementPointer, "expected an object");
        // The flags are shared by all elements and must be cleared, or a field given in the first
        // element would hide its absence in the second.
        std::fill(given.begin(), given.end(), false);
        for (const auto& [key, member] : element.items()) {
            const auto position = positions.find(key);
            if (position == positions.end()) fail(child(elementPointer, key), "not among the struct's fields");
            given[position->second] = true;
        }
        // Together with the loop above, this makes the keys match the field list exactly, in
        // whatever order they come.
        for (size_t f = 0; f < names.size(); ++f)
            if (!given[f]) fail(elementPointer, "missing field " + quotedText(names[f]));
        // Setting by name puts each value in its own field even when the keys are not in the order
        // of the field list.
        for (const auto& [key, member] : element.items())
            setField(value.get(), static_cast<int32_t>(i), key, readValue(member, child(elementPointer, key)));
    }
    return value;
}

// Accepts a JSON string or numeric codes from 0 to 255. The count is of bytes, not characters: "é"
// is two bytes in UTF-8 and needs a size such as [1, 2].
Value readChar(const Json* data, const std::string& pointer, const Dims* size) {
    std::string codes;
    if (data != nullptr && data->is_string()) {
        codes = data->get<std::string>();
    } else {
        const auto code = [](const Json& e, const std::string& p) {
            // The cast keeps the byte as it is, even where char is signed and 200 becomes a
            // negative number.
            return static_cast<char>(integerElement(e, p, 0, 255, "a character code"));
        };
        for (char c : readElements<char>(data, pointer, code)) codes += c;
    }
    const Dims dims = size != nullptr ? *size : Dims{1, static_cast<int32_t>(codes.size())};
    if (static_cast<int64_t>(codes.size()) != countOf(dims))
        fail(pointer, std::to_string(codes.size()) + " characters for size " + sizeText(dims));
    return makeChar(dims, codes);
}

// Shared by the numeric and logical classes: read converts one element, make builds the value from
// dims and a span. T is uint8_t for logicals, because vector<bool> has no contiguous elements for
// a span to cover.
template <typename T, typename Make, typename Read>
Value readNumeric(const Json* data, const std::string& pointer, const Dims* size, Make make, Read read) {
    const std::vector<T> values = readElements<T>(data, pointer, read);
    // Without a size the elements form a row, so three give 1 by 3 and absent data gives 1 by 0.
    const Dims dims = size != nullptr ? *size : Dims{1, static_cast<int32_t>(values.size())};
    if (static_cast<int64_t>(values.size()) != countOf(dims))
        fail(pointer, std::to_string(values.size()) + " elements for size " + sizeText(dims));
    return make(dims, std::span<const T>(values));
}

Value readTyped(const Json& json, const std::string& pointer) {
    // The const operator[] needs the key to exist, so callers must have found "class" first, as
    // readObject does.
    const Json& cls = json["class"];
    const std::string classPointer = child(pointer, "class");
    if (!cls.is_string()) fail(classPointer, "expected a class name");
    const std::string name = cls.get<std::string>();
    const bool isStruct = name == "struct";
    // Rejecting unknown keys turns a misspelt "data" into an error and not into an empty value.
    // "fields" is accepted for structs alone.
    for (const auto& [key, member] : json.items())
        if (key != "class" && key != "size" && key != "data" && !(isStruct && key == "fields"))
            fail(child(pointer, key), "unknown key");
    const auto sizeMember = json.find("size");
    Dims size;
    if (sizeMember != json.end()) size = readSize(*sizeMember, child(pointer, "size"));
    // Null stands for a size that was not given, which the readers treat differently from a size
    // with zero elements.
    const Dims* dims = sizeMember != json.end() ? &size : nullptr;
    const auto dataMember = json.find("data");
    const Json* data = dataMember != json.end() ? &*dataMember : nullptr;
    const std::string dataPointer = child(pointer, "data");
    if (isStruct) {
        // The data may still be something other than an array here; readTypedStruct tests that
        // before it uses any element.
        const auto count = static_cast<int32_t>(data != nullptr ? data->size() : 0);
        return readTypedStruct(json, pointer, dims != nullptr ? size : Dims{1, count});
    }
    if (name == "char") return readChar(data, dataPointer, dims);
    if (name == "double") return readNumeric<double>(data, dataPointer, dims, makeDouble, doubleElement);
    if (name == "single") return readNumeric<float>(data, dataPointer, dims, makeSingle, singleElement);
    if (name == "int32")
        return readNumeric<int32_t>(data, dataPointer, dims, makeInt32, [](const Json& e, const std::string& p) {
            return static_cast<int32_t>(integerElement(e, p, std::numeric_limits<int32_t>::min(),
                                                       std::numeric_limits<int32_t>::max(), "an int32"));
        });
    if (name == "uint8")
        return readNumeric<uint8_t>(data, dataPointer, dims, makeUint8, [](const Json& e, const std::string& p) {
            return static_cast<uint8_t>(integerElement(e, p, 0, 255, "a uint8"));
        });
    if (name == "logical") return readNumeric<uint8_t>(data, dataPointer, dims, makeLogical, logicalElement);
    fail(classPointer, "unknown class " + quotedText(name));
}

// A plain object becomes a 1 by 1 struct with its keys as fields, and {} gives one without fields.
// A "class" key always means the typed form, so a struct with a field of that name has to be
// written through "fields".
Value readObject(const Json& json, const std::string& pointer) {
    if (json.contains("class")) return readTyped(json, pointer);
    std::vector<std::string> names;
    for (const auto& [key, member] : json.items()) names.push_back(key);
    // The field names are collected first because makeStruct needs the full list before setField
    // can fill them.
    Value value = makeStruct({1, 1}, names);
    for (const auto& [key, member] : json.items())
        setField(value.get(), 0, key, readValue(member, child(pointer, key)));
    return value;
}

// A string here is always text, so "NaN" on its own becomes a char value. Inside an array
// doubleElement reads it as the number.
Value readValue(const Json& json, const std::string& pointer) {
    switch (json.type()) {
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned:
        case Json::value_t::number_float: return makeDoubleScalar(doubleElement(json, pointer));
        case Json::value_t::string: return makeChar(json.get<std::string>());
        case Json::value_t::boolean: {
            const uint8_t flag = json.get<bool>() ? 1 : 0;
            return makeLogical({1, 1}, std::span<const uint8_t>(&flag, 1));
        }
        case Json::value_t::array: {
            // An empty array is 0 by 0, not 1 by 0; the latter needs the typed form with its size.
            if (json.empty()) return makeDouble({0, 0}, std::span<const double>());
            std::vector<double> row;
            // Elements must be numbers or special strings, so nested arrays are refused and a
            // matrix needs the typed form. [5] gives a 1 by 1 value, the same shape as a bare 5.
            for (size_t i = 0; i < json.size(); ++i) row.push_back(doubleElement(json[i], child(pointer, i)));
            return makeDouble({1, static_cast<int32_t>(row.size())}, std::span<const double>(row));
        }
        case Json::value_t::object: return readObject(json, pointer);
        default: fail(pointer, "expected a value (a number, string, array or object)");
    }
}

JsonDocument readDocument(std::string_view text) {
    try {
        return parseJson(text);
    } catch (const JsonTextError& fault) {
        // A fault that carries a text position is reported by it; otherwise the path to the member
        // is turned into a pointer. Both ways end in a FormatError.
        if (!fault.position.empty()) throw FormatError(fault.position + ": " + fault.what());
        fail(pointerOf(fault.path), fault.what());
    }
}

// ---- Writing ----

bool isUtf8(const std::string& text) {
    try {
        (void)Json(text).dump();
        return true;
    } catch (const Json::type_error&) {
        return false;
    }
}

bool allFinite(std::span<const double> values) {
    for (double v : values)
        if (!std::isfinite(v)) return false;
    return true;
}

template <typename T>
void appendFloating(std::string& out, T number) {
    // JSON has no literal for NaN or infinity, so they are written as the strings that
    // floatingElement accepts. NaN is tested first and written without its sign or payload.
    if (std::isnan(number)) {
        out += "\"NaN\"";
    } else if (std::isinf(number)) {
        out += number > 0 ? "\"Inf\"" : "\"-Inf\"";
    } else if (number == 0 && std::signbit(number)) {
        // to_chars would write "-0", which a JSON parser may take as the integer 0 and so lose the
        // sign.
        out += "-0.0";
    } else {
        char text[64];
        // Without a precision, to_chars gives the shortest digits that identify the number in its
        // own type, so 0.1f is written as 0.1. The buffer has ample room for them and for the
        // terminator written below.
        auto result = std::to_chars(text, text + sizeof text, number);
        if constexpr (sizeof(T) == sizeof(float)) {
            // A single is read back through the decimal's double; where that rounds twice to a neighbour,
            // nine digits lie close enough to the value to read back exactly.
            *result.ptr = '\0';
            if (static_cast<float>(std::strtod(text, nullptr)) != number)
                result = std::to_chars(text, text + sizeof text, number, std::chars_format::general, 9);
        }
        out.append(text, result.ptr);
    }
}

template <typename T, typename Append>
void appendElements(std::string& out, HostArray value, Append append) {
    // The cast is unchecked, so T must match how the value's class stores its elements. They are
    // written in storage order, and the size written beside them restores the shape.
    const auto* data = static_cast<const T*>(dataOf(value));
    const int64_t count = numel(value);
    out += '[';
    for (int64_t i = 0; i < count; ++i) {
        if (i > 0) out += ',';
        append(out, data[i]);
    }
    out += ']';
}

// Leaves the object open after the "data" key; the caller must add the elements and the closing
// brace.
void appendTypedHead(std::string& out, KorvanClass cls, const Dims& dims) {
    out += "{\"class\":";
    appendString(out, className(cls));
    out += ",\"size\":";
    appendDims(out, dims);
    out += ",\"data\":";
}

void appendStructElement(std::string& out, HostArray value, int32_t index, const std::vector<std::string>& names) {
    out += '{';
    for (size_t f = 0; f < names.size(); ++f) {
        if (f > 0) out += ',';
        appendString(out, names[f]);
        out += ':';
        // Goes back through appendValue, so a field may hold a value of any class that function
        // can write, including another struct.
        appendValue(out, fieldOf(value, index, names[f]));
    }
    out += '}';
}

void appendStruct(std::string& out, HostArray value, const Dims& dims) {
    const std::vector<std::string> names = fieldNames(value);
    bool hasClassField = false;
    // readObject would take such a field for the class of a typed value, so its presence rules out
    // the short form.
    for (const std::string& name : names) hasClassField = hasClassField || name == "class";
    if (dims == Dims{1, 1} && !hasClassField) {
        appendStructElement(out, value, 0, names);
        return;
    }
    out += "{\"class\":\"struct\",\"size\":";
    appendDims(out, dims);
    out += ",\"fields\":[";
    for (size_t f = 0; f < names.size(); ++f) {
        if (f > 0) out += ',';
        appendString(out, names[f]);
    }
    out += "],\"data\":[";
    const int64_t count = numel(value);
    for (int64_t i = 0; i < count; ++i) {
        if (i > 0) out += ',';
        // Elements are plain objects even when a field is called "class", because readTypedStruct
        // reads them directly and not through readObject.
        appendStructElement(out, value, static_cast<int32_t>(i), names);
    }
    out += "]}";
}

void appendChar(std::string& out, HostArray value, const Dims& dims) {
    const std::string codes = charText(value);
    const bool utf8 = isUtf8(codes);
    // Only a row of valid UTF-8 becomes a bare string; other shapes need their size beside it.
    if (utf8 && dims.size() == 2 && dims[0] == 1) {
        appendString(out, codes);
        return;
    }
    appendTypedHead(out, KORVAN_CLASS_CHAR, dims);
    if (utf8) {
        appendString(out, codes);
    } else {
        // Bytes that are not valid UTF-8 are written as numbers, which readChar accepts. Reading
        // them as uint8_t keeps them within 0 to 255, and to_string is needed because appending a
        // uint8_t directly would add a character.
        appendElements<uint8_t>(out, value, [](std::string& o, uint8_t c) { o += std::to_string(c); });
    }
    out += '}';
}

void appendDouble(std::string& out, HostArray value, const Dims& dims) {
    const std::span<const double> data(static_cast<const double*>(dataOf(value)), static_cast<size_t>(numel(value)));
    const auto appendOne = [](std::string& o, double d) { appendNumber(o, d); };
    // Each short form matches a branch of readValue. A 1 by 0 value takes the typed form, since []
    // reads as 0 by 0.
    if (dims == Dims{0, 0}) {
        out += "[]";
    } else if (dims == Dims{1, 1} && !std::isnan(data[0]) && !std::isinf(data[0])) {
        appendNumber(out, data[0]);
    } else if (dims.size() == 2 && dims[0] == 1 && dims[1] > 1 && allFinite(data)) {
        appendElements<double>(out, value, appendOne);
    } else {
        appendTypedHead(out, KORVAN_CLASS_DOUBLE, dims);
        appendElements<double>(out, value, appendOne);
        out += '}';
    }
}

}  // namespace

// The top level must be an array, and its values get the pointers "/0", "/1" and so on. The first
// one at fault throws, so no partial list is returned.
std::vector<Value> parseValues(std::string_view text) {
    const JsonDocument document = readDocument(text);
    const Json& json = document.json();
    if (!json.is_array()) fail("", "expected an array of values");
    std::vector<Value> values;
    for (size_t i = 0; i < json.size(); ++i) values.push_back(readValue(json[i], child("", i)));
    return values;
}

std::vector<Value> readValueFile(const std::string& path) {
    std::string text;
    try {
        text = readFileText(path);
    } catch (const FileReadError& error) {
        // Callers see the same exception type whether the file could not be read or its content is
        // wrong.
        throw FormatError(error.what());
    }
    try {
        return parseValues(text);
    } catch (const FormatError& error) {
        // parseValues knows only the text, so the path is put in front here, escaped for the
        // message.
        throw FormatError(escapedText(path) + ": " + error.what());
    }
}

std::string valueText(HostArray value) {
    std::string out;
    appendValue(out, value);
    return out;
}

// Appends in place, so if a nested field has a class without a form, the exception leaves the text
// written so far in out. valueText avoids this by filling a string of its own.
void appendValue(std::string& out, HostArray value) {
    const KorvanClass cls = classOf(value);
    const Dims dims = dimsOf(value);
    switch (cls) {
        case KORVAN_CLASS_DOUBLE: appendDouble(out, value, dims); break;
        case KORVAN_CLASS_CHAR: appendChar(out, value, dims); break;
        case KORVAN_CLASS_STRUCT: appendStruct(out, value, dims); break;
        case KORVAN_CLASS_SINGLE:
            appendTypedHead(out, cls, dims);
            appendElements<float>(out, value, [](std::string& o, float f) { appendNumber(o, f); });
            out += '}';
            break;
        case KORVAN_CLASS_INT32:
            appendTypedHead(out, cls, dims);
            appendElements<int32_t>(out, value, [](std::string& o, int32_t i) { o += std::to_string(i); });
            out += '}';
            break;
        case KORVAN_CLASS_UINT8:
        case KORVAN_CLASS_LOGICAL:
            appendTypedHead(out, cls, dims);
            appendElements<uint8_t>(out, value, [](std::string& o, uint8_t u) { o += std::to_string(u); });
            out += '}';
            break;
        default: throw UsageError("the value file format has no form for this value's class");
    }
}

// The two overloads keep the precision apart: the single 0.1f is written as 0.1, but once widened
// to double it would need many more digits.
void appendNumber(std::string& out, double number) { appendFloating(out, number); }
void appendNumber(std::string& out, float number) { appendFloating(out, number); }

void appendDims(std::string& out, const Dims& dims) {
    out += '[';
    for (size_t i = 0; i < dims.size(); ++i) {
        if (i > 0) out += ',';
        out += std::to_string(dims[i]);
    }
    out += ']';
}

void appendString(std::string& out, const std::string& text) {
    // The arguments ask for compact output with non-ASCII characters left as they are. Invalid
    // UTF-8 is replaced by U+FFFD instead of throwing, so callers that need exact bytes must test
    // with isUtf8 first, as appendChar does.
    out += Json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace korvan::frontend
