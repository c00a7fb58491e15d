// The message catalogue: one text per identifier, with numbered holes {1}, {2}, ... for the arguments.
#include "internal.h"

#include <charconv>
#include <cmath>
#include <string_view>
#include <unordered_map>

namespace korvan {

namespace {

// Gives access to the one shared table, which is built on the first call and returned by reference
// afterwards. The language makes that first construction thread-safe, so callers need no lock.
const std::unordered_map<std::string_view, std::string_view>& catalogue() {
    // Keys and texts are views into string literals, which live as long as the program; a view of
    // a temporary string would dangle here. Hole numbers follow the order of the raiser's argument
    // list: raiseSizeMismatch passes path, expected size and actual size, which fill {1}, {2} and
    // {3}. Reordering either side alone garbles the message without any failure.
    static const std::unordered_map<std::string_view, std::string_view> texts{
        {"QUORX:runTime:IndexOutOfBounds", "Index {1} is out of bounds: it must lie between {2} and {3}."},
        {"QUORX:runTime:NonNegativeSize", "The size {1} is negative; sizes must be zero or more."},
        {"QUORX:runTime:NonIntegerSize", "The size {1} is not an integer."},
        {"QUORX:runTime:SubAssignSizeMismatch",
         "The assignment does not fit: the target is {1} and the source is {2}."},
        {"QUORX:runTime:OutOfMemory", "Out of memory."},
        {"QUORX:runTime:SizeOverflow", "The array would have more than 2147483647 elements."},
        {"QUORX:runTime:ClassMismatch", "{1} must be of class {2}, but it is of class {3}."},
        {"QUORX:runTime:SizeMismatch", "{1} must be of size {2}, but it is of size {3}."},
        {"QUORX:runTime:FieldMismatch", "{1} has no field '{2}'."},
        {"QUORX:runTime:UndefinedFunction", "There is no function named '{1}'."},
        {"QUORX:runTime:InvalidArguments", "The function '{1}' was given invalid arguments."},
        {"QUORX:runTime:IncompatibleSizes", "The operands are of incompatible sizes {1} and {2}."},
        {"QUORX:runTime:WrongNumberOfInputs", "The function {2} takes exactly {1} inputs."},
        {"QUORX:runTime:TooManyOutputArguments", "The function {1} was asked for too many outputs."},
        {"QUORX:runTime:HostFunctionFailed", "The host function '{1}' failed: {2}"},
        {"QUORX:runTime:UnhandledException", "The call ended without a recorded error: {1}"},
        {"korvan:host:ReentrantCall",
         "The call of the module {1} would wait for a host function that waits for it: a host function cannot "
         "call a module, neither on its own thread nor on a thread it waits for."},
        {"Tovik:toolbox:int_forloop_overflow",
         "The loop bound is the largest {1} value, so the loop counter would overflow."},
        {"sorvel:general:errTrimf_InvalidParamLength", "A triangular membership function needs three parameters."},
        {"sorvel:general:errTrimf_InvalidParamA",
         "The parameters of a triangular membership function must satisfy a <= b."},
        {"sorvel:general:errTrimf_InvalidParamB",
         "The parameters of a triangular membership function must satisfy b <= c."},
        {"sorvel:general:errTrapmf_InvalidParamLength", "A trapezoidal membership function needs four parameters."},
        {"sorvel:general:errTrapmf_InvalidParamA",
         "The parameters of a trapezoidal membership function must satisfy a <= b."},
        {"sorvel:general:errTrapmf_InvalidParamC",
         "The parameters of a trapezoidal membership function must satisfy c <= d."},
        {"sorvel:general:errGaussmf_InvalidParamLength", "A Gaussian membership function needs two parameters."},
        {"sorvel:general:errGaussmf_InvalidParamValue",
         "The width (first parameter) of a Gaussian membership function must be positive."},
        {"sorvel:general:errGbellmf_InvalidParamLength",
         "A generalized bell membership function needs three parameters."},
        {"sorvel:general:errGbellmf_InvalidParamValue",
         "The width (first parameter) of a generalized bell membership function must not be zero."},
        {"sorvel:general:errSigmf_InvalidParamLength", "A sigmoid membership function needs two parameters."},
        {"sorvel:general:errSmf_InvalidParamLength", "An S-shaped membership function needs two parameters."},
        {"sorvel:general:errZmf_InvalidParamLength", "A Z-shaped membership function needs two parameters."},
        {"sorvel:general:errLinsmf_InvalidParamLength",
         "A linear S-shaped membership function needs exactly two parameters."},
        {"sorvel:general:errLinsmf_InvalidParamA",
         "The parameters of a linear S-shaped membership function must satisfy a <= b."},
        {"sorvel:general:errLinzmf_InvalidParamLength",
         "A linear Z-shaped membership function needs exactly two parameters."},
        {"sorvel:general:errLinzmf_InvalidParamA",
         "The parameters of a linear Z-shaped membership function must satisfy a <= b."},
        {"sorvel:general:errGauss2mf_InvalidParamLength",
         "A two-sided Gaussian membership function needs four parameters."},
        {"sorvel:general:errGauss2mf_InvalidParamValue",
         "The widths (first and third parameters) of a two-sided Gaussian membership function must be positive."},
        {"sorvel:general:errDsigmf_InvalidParamLength",
         "A sigmoid difference membership function needs four parameters."},
        {"sorvel:general:errPsigmf_InvalidParamLength", "A sigmoid product membership function needs four parameters."},
        {"sorvel:general:errPimf_InvalidParamLength", "A pi-shaped membership function needs four parameters."},
        {"sorvel:general:warnFismf_RedundantParamValues",
         "{1} membership function: only the first {2} parameters are used; the rest are ignored."},
    };
    return texts;
}

// Gives the shortest decimal text that reads back as the same double, independent of the locale:
// 0.1 becomes "0.1", 3.0 becomes "3", and 100000.0 becomes "1e+05" because that is shorter than
// the plain digits.
std::string doubleText(double value) {
    // NaN and the infinities are handled first because std::to_chars would spell them "nan" and
    // "inf".
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "Inf" : "-Inf";
    // The longest shortest-form double takes 24 characters, as in "-2.2250738585072014e-308", so
    // the conversion cannot run out of room.
    char text[32];
    // std::to_chars writes no terminating zero, so the returned end pointer is what bounds the
    // text.
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    return std::string(text, end);
}

// The text for an identifier the catalogue does not know: the identifier and its arguments.
std::string genericText(const std::string& identifier, const std::vector<Argument>& arguments) {
    // With the identifier "a:b" and the arguments 3 and "x" the result is "Error a:b: 3, x.";
    // without arguments it is "Error a:b."
    std::string text = "Error " + identifier;
    for (size_t i = 0; i < arguments.size(); ++i) {
        text += i == 0 ? ": " : ", ";
        text += argumentText(arguments[i]);
    }
    return text + ".";
}

}  // namespace

// Turns one argument into text according to the type it holds.
std::string argumentText(const Argument& argument) {
    if (const auto* integer = std::get_if<int32_t>(&argument)) return std::to_string(*integer);
    if (const auto* real = std::get_if<double>(&argument)) return doubleText(*real);
    if (const auto* extents = std::get_if<Dims>(&argument)) return detail::dimsText(*extents);
    // Whatever the tests above did not match must be a string: for another type std::get throws
    // std::bad_variant_access, so a type added to Argument needs its own test before this line.
    return std::get<std::string>(argument);
}

// Fills the holes in a single pass over the catalogue text. Inserted arguments are not scanned
// again, so an argument that itself contains "{1}" appears as written. Holes may come in any
// order: "QUORX:runTime:WrongNumberOfInputs" with the arguments 3 and "f" gives "The function f
// takes exactly 3 inputs."
std::string formatMessage(const std::string& identifier, const std::vector<Argument>& arguments) {
    const auto found = catalogue().find(identifier);
    // An unknown identifier is no failure: the caller still gets a text that carries the
    // identifier and its arguments.
    if (found == catalogue().end()) return genericText(identifier, arguments);
    const std::string_view text = found->second;
    std::string message;
    for (size_t i = 0; i < text.size(); ++i) {
        // An opening brace that is never closed gives npos, just like an ordinary character, and
        // is copied as it stands.
        const size_t close = text[i] == '{' ? text.find('}', i) : std::string_view::npos;
        // Zero marks "no number": std::from_chars leaves it untouched for "{}" and for a number
        // too large for size_t, and the test for at least 1 then rejects both.
        size_t hole = 0;
        // The number must reach exactly to the closing brace, so "{1a}" is no hole. A number
        // beyond the argument list is not a hole either, which keeps the index below in range.
        if (close != std::string_view::npos &&
            std::from_chars(text.data() + i + 1, text.data() + close, hole).ptr == text.data() + close && hole >= 1 &&
            hole <= arguments.size()) {
            message += argumentText(arguments[hole - 1]);
            // Moves to the closing brace; the loop's increment then steps past it.
            i = close;
        } else {
            // For a rejected hole only the brace is copied here and the following rounds copy the
            // rest, so "{3}" with two arguments stays visible in the message.
            message += text[i];
        }
    }
    return message;
}

}  // namespace korvan
