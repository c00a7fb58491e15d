// The value file format: host values as JSON, read for inputs and written for outputs.
//
// Reading: a number is a 1 x 1 double, a string a 1 x N char row (one code per byte), an array of numbers a
// 1 x N double row ([] is 0 x 0), an object without "class" a 1 x 1 struct of its keys in order, true and
// false are logical scalars. The typed form {"class", "size", "data"} gives any class and size, elements
// column-major, each a number or "NaN", "Inf", "-Inf" or a C99 hexadecimal float (read exactly, or
// refused when the class cannot hold it exactly); a single from a decimal is rounded from the decimal's
// double. Numbers read as system files read them: -0 stays negative zero, a nonzero number nearest to
// zero or beyond the range of its class is refused. Struct arrays add "fields" and give one object per
// element in "data". The text is read as every front end reads JSON (jsonReader.h): nesting is limited
// and a key given twice is refused.
//
// Writing: the plain forms where they read back to the same value, the typed form otherwise; every number is
// the shortest decimal that reads back to the same bits in the value's own precision, with -0.0, "NaN",
// "Inf" and "-Inf".
#pragma once

#include <korvan/host.hpp>

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace korvan::frontend {

// A file that cannot be read or does not hold values; the message names the place (line and column of a
// syntax error, or the JSON pointer of a bad value), with input text escaped (inputText.h).
class FormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The values of a JSON array.
std::vector<Value> parseValues(std::string_view text);
// The same for a file; messages begin with the file's name.
std::vector<Value> readValueFile(const std::string& path);

// JSON text of one value.
std::string valueText(HostArray value);
void appendValue(std::string& out, HostArray value);

// JSON text pieces for front ends that write values inside their own documents.
void appendNumber(std::string& out, double number);
void appendNumber(std::string& out, float number);
// A size: an array of the extents.
void appendDims(std::string& out, const Dims& dims);
// Bytes that are not UTF-8 are replaced.
void appendString(std::string& out, const std::string& text);

}  // namespace korvan::frontend
