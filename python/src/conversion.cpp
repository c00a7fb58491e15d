/*
 * Converts Python objects to host values and back. toHostAt and toPythonAt each choose a converter
 * by type or class, and the struct converters call them again for every field with the depth
 * raised by one, which bounds the recursion. Host elements are in column-major order, so arrays
 * are reordered on the way in and given matching strides on the way out. Going in, the place of a
 * value is passed down for messages; coming out, the path is built only when nesting is too deep.
 * importNumpy must run before the first conversion that needs NumPy.
 */
#include "conversion.h"

#include <pybind11/numpy.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>
#include <span>
#include <vector>

namespace korvan::python {
namespace {

using namespace pybind11::literals;

// Held in 64 bits so that extents and element counts can be compared with it before they are
// narrowed to int32.
constexpr int64_t kMaxExtent = std::numeric_limits<int32_t>::max();

// Does not return, which lets toHostAt end with a call to it instead of a return statement.
[[noreturn]] void noHostForm(const std::string& place, const std::string& what) {
    throw py::type_error(place + ": " + what + " has no host value");
}

// NumPy, imported when the extension is and kept for the life of the process.
py::handle numpyModule;

// Valid only after importNumpy. The handle owns nothing by itself, so no destructor touches the
// module after the interpreter has shut down.
py::handle numpy() { return numpyModule; }

// One-dimensional arrays and lists are rows; an empty one is 0 x 0, as [] is in a value file.
Dims rowDims(int64_t count) {
    // Three items give 1 x 3, while none give 0 x 0 and not 1 x 0.
    if (count == 0) return {0, 0};
    return {1, static_cast<int32_t>(count)};
}

Dims arrayDims(const py::array& array, const std::string& place) {
    int64_t count = 1;
    for (py::ssize_t axis = 0; axis < array.ndim(); ++axis) {
        count *= array.shape(axis);
        // Both tests are needed: a 0 x 3000000000 array has no elements but an extent beyond
        // int32, and a 65536 x 65536 one has small extents but too many elements.
        if (array.shape(axis) > kMaxExtent || count > kMaxExtent)
            throw py::value_error(place + ": more elements than an int32 extent can count");
    }
    // An array without axes holds one element, which the host sees as 1 x 1.
    if (array.ndim() == 0) return {1, 1};
    if (array.ndim() == 1) return rowDims(array.shape(0));
    Dims dims;
    for (py::ssize_t axis = 0; axis < array.ndim(); ++axis) dims.push_back(static_cast<int32_t>(array.shape(axis)));
    return normalizeDims(dims);
}

bool inByteOrderOfThisMachine(const py::dtype& dtype) {
    // NumPy marks native order with '=' and single-byte types with '|', so only the explicit mark
    // of the opposite order counts as foreign: '>' on a little-endian machine.
    return dtype.byteorder() != (std::endian::native == std::endian::little ? '>' : '<');
}

// The array's elements in column-major order and this machine's byte order, in one aligned block: the
// array itself when it is one already, else a copy.
py::array columnMajor(const py::array& array) {
    constexpr int ready = py::detail::npy_api::NPY_ARRAY_F_CONTIGUOUS_ | py::detail::npy_api::NPY_ARRAY_ALIGNED_;
    // All three conditions matter, because the elements are afterwards read straight through a
    // typed pointer. The rows 1 2 3 and 4 5 6 in C order fail the first one and are copied to 1 4
    // 2 5 3 6.
    if ((array.flags() & ready) == ready && inByteOrderOfThisMachine(array.dtype())) return array;
    const py::object dtype = array.dtype().attr("newbyteorder")("=");
    return numpy().attr("array")(array, "dtype"_a = dtype, "order"_a = "F", "copy"_a = true).cast<py::array>();
}

// The span does not keep the array alive. T must match the dtype, which numericFromArray checks by
// kind and size before it calls this.
template <typename T>
std::span<const T> elements(const py::array& ordered) {
    return {static_cast<const T*>(ordered.data()), static_cast<size_t>(ordered.size())};
}

// The conversion of a value `depth` levels inside the one given to toHost.
Value toHostAt(py::handle object, const std::string& place, int depth);

Value structFromArray(const py::array& array, const std::string& place, int depth);

Value numericFromArray(const py::array& array, const std::string& place, int depth) {
    const py::dtype dtype = array.dtype();
    // Structured arrays are recognised by their fields before the kind is looked at, since their
    // kind matches none of the cases below.
    if (dtype.has_fields()) return structFromArray(array, place, depth);
    const char kind = dtype.kind();
    const py::ssize_t size = dtype.itemsize();
    const Dims dims = arrayDims(array, place);
    // The temporary from columnMajor lives until the end of the full expression, so the span into
    // it stays valid while the value is made. Storing the span in a variable first would leave it
    // dangling when a copy was needed.
    if (kind == 'f' && size == 4) return makeSingle(dims, elements<float>(columnMajor(array)));
    if (kind == 'f' && size == 8) return makeDouble(dims, elements<double>(columnMajor(array)));
    if (kind == 'i' && size == 4) return makeInt32(dims, elements<int32_t>(columnMajor(array)));
    if (kind == 'u' && size == 1) return makeUint8(dims, elements<uint8_t>(columnMajor(array)));
    // NumPy stores a bool as one byte of 0 or 1, so the block can be read as uint8.
    if (kind == 'b' && size == 1) return makeLogical(dims, elements<uint8_t>(columnMajor(array)));
    throw py::type_error(place + ": a NumPy array of dtype " + dtype.attr("name").cast<std::string>() +
                         " has no host class; the host takes float32, float64, int32, uint8 and bool arrays");
}

std::string elementPlace(const std::string& place, size_t index) { return place + "[" + std::to_string(index) + "]"; }

Value structFromArray(const py::array& array, const std::string& place, int depth) {
    std::vector<std::string> names;
    for (const py::handle name : array.dtype().attr("names")) names.push_back(py::str(name));
    Value value = makeStruct(arrayDims(array, place), names);
    // Flattened in column-major order, so that position i is element i of the host struct. For
    // [[a, b], [c, d]] position 1 is c, and messages use the same index.
    const py::object flat = array.attr("ravel")("F");
    const size_t count = py::len(flat);
    for (size_t i = 0; i < count; ++i) {
        const py::object element = flat[py::int_(i)];
        for (const std::string& name : names)
            setField(value.get(), static_cast<int32_t>(i), name,
                     toHostAt(element[py::str(name)], elementPlace(place, i) + "." + name, depth + 1));
    }
    return value;
}

// Refuses keys that are not str, which lets the callers cast the keys to strings afterwards
// without a test of their own.
std::vector<std::string> keysOf(const py::dict& dict, const std::string& place) {
    std::vector<std::string> keys;
    for (const auto& [key, member] : dict) {
        if (!py::isinstance<py::str>(key))
            throw py::type_error(place + ": a dict key must be a str, not " + typeName(key));
        keys.push_back(key.cast<std::string>());
    }
    return keys;
}

Value structFromDict(const py::dict& dict, const std::string& place, int depth) {
    // All field names are given when the struct is made; the loop below then only fills them.
    Value value = makeStruct({1, 1}, keysOf(dict, place));
    for (const auto& [key, member] : dict) {
        const std::string name = key.cast<std::string>();
        setField(value.get(), 0, name, toHostAt(member, place + "." + name, depth + 1));
    }
    return value;
}

// Every element has the first one's keys, as every element of a struct array has every field.
Value structFromDicts(const py::sequence& list, const std::string& place, int depth) {
    // The caller must pass a list that is not empty and holds only dicts; fromList checks both.
    // The order of the first dict's keys is the order of the fields.
    const std::vector<std::string> names = keysOf(list[0].cast<py::dict>(), elementPlace(place, 0));
    Value value = makeStruct(rowDims(static_cast<int64_t>(list.size())), names);
    for (size_t i = 0; i < list.size(); ++i) {
        const py::dict element = list[i].cast<py::dict>();
        const std::string at = elementPlace(place, i);
        // Extra keys are looked for before missing ones. For x = [{"a": 1}, {"b": 2}] the message
        // is that key 'b' is not a key of x[0], not that 'a' is missing.
        for (const std::string& key : keysOf(element, at)) {
            bool known = false;
            for (const std::string& name : names) known = known || name == key;
            if (!known)
                throw py::value_error(at + ": key '" + messageText(key) + "' is not a key of " +
                                      elementPlace(place, 0));
        }
        for (const std::string& name : names) {
            if (!element.contains(name)) throw py::value_error(at + ": missing key '" + messageText(name) + "'");
            setField(value.get(), static_cast<int32_t>(i), name,
                     toHostAt(element[py::str(name)], at + "." + name, depth + 1));
        }
    }
    return value;
}

// Excludes bool, a subclass of int in Python, so a list such as [True, False] is not read as
// doubles but refused by fromList.
bool isNumber(py::handle object) {
    return !py::isinstance<py::bool_>(object) &&
           (py::isinstance<py::float_>(object) || py::isinstance<py::int_>(object));
}

Value fromList(const py::sequence& list, const std::string& place, int depth) {
    // Has to come first: with no items both flags below would stay true, and structFromDicts would
    // fetch an item that does not exist.
    if (list.size() == 0) return makeDouble({0, 0}, {});
    bool dicts = true;
    bool numbers = true;
    for (const py::handle item : list) {
        dicts = dicts && py::isinstance<py::dict>(item);
        numbers = numbers && isNumber(item);
    }
    if (dicts) return structFromDicts(list, place, depth);
    // A list of lists ends here too; a matrix has to be given as a NumPy array.
    if (!numbers) noHostForm(place, "a list that holds neither only numbers nor only dicts");
    std::vector<double> row;
    // row.size() is the index of the item being converted, because the item is appended only after
    // doubleOf returns.
    for (const py::handle item : list) row.push_back(doubleOf(item, [&] { return elementPlace(place, row.size()); }));
    return makeDouble(rowDims(static_cast<int64_t>(row.size())), row);
}

// Text is stored as its UTF-8 bytes, one code per byte; surrogate escapes give back undecodable codes.
Value fromText(const py::str& text) {
    // The text "é" becomes two codes, so its char value has two columns. A surrogate that is not
    // an escaped byte makes encode raise.
    const py::bytes bytes = text.attr("encode")("utf-8", "surrogateescape");
    return makeChar(std::string(bytes));
}

py::dtype dtypeOf(KorvanClass cls) {
    switch (cls) {
        case KORVAN_CLASS_SINGLE: return py::dtype::of<float>();
        case KORVAN_CLASS_DOUBLE: return py::dtype::of<double>();
        case KORVAN_CLASS_INT32: return py::dtype::of<int32_t>();
        case KORVAN_CLASS_UINT8: return py::dtype::of<uint8_t>();
        // Char and struct values do not come here, because toPythonAt sends them elsewhere;
        // logical values take this branch.
        default: return py::dtype::of<bool>();
    }
}

std::vector<py::ssize_t> shapeOf(const Dims& dims) { return {dims.begin(), dims.end()}; }

py::tuple shapeTuple(const Dims& dims) {
    py::tuple shape(dims.size());
    for (size_t i = 0; i < dims.size(); ++i) shape[i] = py::int_(dims[i]);
    return shape;
}

// Strides of a column-major array of that shape.
std::vector<py::ssize_t> columnMajorStrides(const Dims& dims, py::ssize_t itemsize) {
    std::vector<py::ssize_t> strides;
    py::ssize_t stride = itemsize;
    for (const int32_t extent : dims) {
        strides.push_back(stride);
        stride *= extent;
    }
    return strides;
}

py::object numericToPython(HostArray value) {
    const Dims dims = dimsOf(value);
    const KorvanClass cls = classOf(value);
    const py::ssize_t bytes = elementBytes(cls);
    // The array has memory of its own, so it does not depend on the life of the host value. Its
    // strides follow the host's element order, which is why one memcpy of the whole block is
    // enough.
    py::array array(dtypeOf(cls), shapeOf(dims), columnMajorStrides(dims, bytes));
    if (numel(value) > 0) std::memcpy(array.mutable_data(), dataOf(value), static_cast<size_t>(numel(value) * bytes));
    return array;
}

py::object textToPython(HostArray value) {
    const Dims dims = dimsOf(value);
    // A value without elements passes whatever its two extents are and gives an empty str.
    if (dims.size() != 2 || (dims[0] != 1 && numel(value) != 0))
        throw py::type_error("a char value of more than one row has no Python value");
    const std::string codes = charText(value);
    // An undecodable byte such as 0xFF becomes the surrogate U+DCFF, which fromText turns back
    // into the same byte.
    return py::reinterpret_steal<py::object>(
        PyUnicode_DecodeUTF8(codes.data(), static_cast<py::ssize_t>(codes.size()), "surrogateescape"));
}

// A host value nested too deeply for toPython: the steps from the value given to it to the field that goes too deep.
struct NestedTooDeeply {
    std::string path;
};

py::object toPythonAt(HostArray value, int depth);

// A field of element `index`, with its step prepended to the path of a value nested too deeply inside it.
py::object fieldToPython(HostArray value, int32_t index, const std::string& name, bool indexed, int depth) {
    // The path grows from the inside out while the exception unwinds, so nothing is spent on it in
    // conversions that succeed. Catching by reference and rethrowing keeps the changed object: ""
    // becomes ".b", then "[2].a.b".
    try {
        return toPythonAt(fieldOf(value, index, name), depth + 1);
    } catch (NestedTooDeeply& deeper) {
        deeper.path = (indexed ? "[" + std::to_string(index) + "]" : "") + "." + name + deeper.path;
        throw;
    }
}

py::dict elementToPython(HostArray value, int32_t index, const std::vector<std::string>& names, bool indexed,
                         int depth) {
    py::dict element;
    for (const std::string& name : names) element[py::str(name)] = fieldToPython(value, index, name, indexed, depth);
    return element;
}

py::object structToPython(HostArray value, int depth) {
    const Dims dims = dimsOf(value);
    const std::vector<std::string> names = fieldNames(value);
    const auto count = static_cast<int32_t>(numel(value));
    // A single element is a plain dict, and its steps in a path carry no index.
    if (dims == Dims{1, 1}) return elementToPython(value, 0, names, false, depth);
    // An empty row is left to the array form below, which still shows the field names; an empty
    // list would lose them and come back as a 0 x 0 double.
    if (dims.size() == 2 && dims[0] == 1 && count > 0) {
        py::list elements;
        for (int32_t i = 0; i < count; ++i) elements.append(elementToPython(value, i, names, true, depth));
        return elements;
    }
    py::list fields;
    for (const std::string& name : names) fields.append(py::make_tuple(name, "O"));
    const py::object array = numpy().attr("empty")(shapeTuple(dims), py::dtype::from_args(fields), "F");
    // The array was made in column-major order, so this reshape is a view and not a copy. What is
    // written through it reaches the array, and position i is host element i.
    const py::object flat = array.attr("reshape")(-1, py::arg("order") = "F");
    for (int32_t i = 0; i < count; ++i) {
        // Indexing a structured array gives an object that refers to the array's own memory, so
        // setting a field on it changes the array.
        py::object element = flat[py::int_(i)];
        for (const std::string& name : names) element[py::str(name)] = fieldToPython(value, i, name, true, depth);
    }
    return array;
}

py::object toPythonAt(HostArray value, int depth) {
    // Tested before classOf, since there is no array to ask for a class. None also marks a field
    // without a value inside a struct.
    if (value == nullptr) return py::none();
    // Thrown with an empty path; fieldToPython adds the steps and toPython makes the message.
    if (depth > kMaxNesting) throw NestedTooDeeply{};
    switch (classOf(value)) {
        case KORVAN_CLASS_CHAR: return textToPython(value);
        case KORVAN_CLASS_STRUCT: return structToPython(value, depth);
        default: return numericToPython(value);
    }
}

Value toHostAt(py::handle object, const std::string& place, int depth) {
    // Checked before anything else, which also ends the recursion for a dict that contains itself.
    if (depth > kMaxNesting) throw py::value_error(nestedTooDeeply(place));
    if (py::isinstance<HostValue>(object)) return object.cast<const HostValue&>().value;
    if (py::isinstance<py::bool_>(object)) {
        const uint8_t flag = object.cast<bool>() ? 1 : 0;
        return makeLogical({1, 1}, std::span<const uint8_t>(&flag, 1));
    }
    // NumPy's float64 scalar is a subclass of Python's float and is converted here. A float32
    // scalar is not, so it goes on to the test for generic scalars and stays a single.
    if (isNumber(object)) return makeDoubleScalar(doubleOf(object, [&] { return place; }));
    if (py::isinstance<py::str>(object)) return fromText(py::reinterpret_borrow<py::str>(object));
    if (py::isinstance<py::dict>(object)) return structFromDict(py::reinterpret_borrow<py::dict>(object), place, depth);
    if (py::isinstance<py::list>(object) || py::isinstance<py::tuple>(object))
        return fromList(py::reinterpret_borrow<py::sequence>(object), place, depth);
    if (py::isinstance<py::array>(object))
        return numericFromArray(py::reinterpret_borrow<py::array>(object), place, depth);
    // asarray turns a NumPy scalar into an array without axes, so it follows the dtype rules for
    // arrays and becomes 1 x 1; an int64 scalar is refused just as an int64 array is.
    if (py::isinstance(object, numpy().attr("generic")))
        return numericFromArray(numpy().attr("asarray")(object), place, depth);
    noHostForm(place, "a " + typeName(object));
}

}  // namespace

// release() gives up the owned reference without dropping it, so the module is never freed through
// this handle.
void importNumpy() { numpyModule = py::module_::import("numpy").release(); }

std::string typeName(py::handle object) { return py::str(py::type::handle_of(object).attr("__name__")); }

std::string messageText(const std::string& text) {
    if (text.size() <= kMessageTextBytes) return text;
    // text[cut] is the first byte left out. If it is a UTF-8 continuation byte, the cut lies
    // inside a character, and stepping back to the character's first byte drops it whole. The dots
    // are added beyond the limit.
    size_t cut = kMessageTextBytes;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return text.substr(0, cut) + "...";
}

std::string nestedTooDeeply(const std::string& place) {
    return "nested too deeply at " + place + ": more than " + std::to_string(kMaxNesting) + " levels";
}

// The value given counts as level 0, so fields are still converted at level kMaxNesting and
// refused one level further.
Value toHost(py::handle object, const std::string& place) { return toHostAt(object, place, 0); }

py::object toPython(HostArray value) {
    try {
        return toPythonAt(value, 0);
    } catch (const NestedTooDeeply& deeper) {
        // The path starts at the value itself, giving a place such as value[2].a.b. The internal
        // exception type does not leave this function.
        throw py::value_error(nestedTooDeeply("value" + deeper.path));
    }
}

}  // namespace korvan::python
