/*
 * Translates between korvan's system parts and the vocabulary of FLL and FCL. Two constant tables,
 * one for term shapes and one for method names, are searched in both directions, so reading and
 * writing agree as long as a row is right. Text is first cut into lines and words that carry their
 * place, and faults found while reading are raised through failAt with that place. Faults found
 * while writing have no place and name the variable, term or method instead. Output ranges are
 * converted in double, and peerRange checks its result with the same formula that applyResolution
 * uses for reading.
 */
#include "exchangeFormat.h"

#include <korvan/frontend/inputText.h>
#include <korvan/frontend/jsonReader.h>
#include <korvan/frontend/systemFormats.h>
#include <korvan/frontend/valueFile.h>

#include "membership/shapeCatalogue.h"
#include "numberReader.h"
#include "text.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace korvan::frontend {
namespace {

std::string placeText(size_t line, size_t column) {
    return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

// A term of fuzzylite with the shape of ours it computes: theirs[i] is our parameter order[i].
struct TermForm {
    std::string_view shape;
    std::string_view className;
    // Only the first parameterCount entries are used, and the zeros after them are filler. For
    // gbellmf the order 2, 0, 1 turns "Bell 5 2 4" into our parameters 2, 4, 5.
    std::array<size_t, 4> order;
};

// Ramp has two rows, and a search by class name stops at the first, linsmf. termOf relies on this
// and switches to linzmf itself when the ramp falls.
constexpr std::array<TermForm, 13> kTermForms{{
    {"trimf", "Triangle", {0, 1, 2, 0}},
    {"trapmf", "Trapezoid", {0, 1, 2, 3}},
    {"gaussmf", "Gaussian", {1, 0, 0, 0}},
    {"gbellmf", "Bell", {2, 0, 1, 0}},
    {"sigmf", "Sigmoid", {1, 0, 0, 0}},
    {"smf", "SShape", {0, 1, 0, 0}},
    {"zmf", "ZShape", {0, 1, 0, 0}},
    // A ramp rises from its start to its end, and falls when its start lies above its end.
    {"linsmf", "Ramp", {0, 1, 0, 0}},
    {"linzmf", "Ramp", {1, 0, 0, 0}},
    {"gauss2mf", "GaussianProduct", {1, 0, 3, 2}},
    {"dsigmf", "SigmoidDifference", {1, 0, 2, 3}},
    {"psigmf", "SigmoidProduct", {1, 0, 2, 3}},
    {"pimf", "PiShape", {0, 1, 2, 3}},
}};

// The result of the search is dereferenced unchecked, so the shape must have a row. termText
// passes in whatever shape findShape knows, so a shape added to the catalogue needs a row in
// kTermForms too.
const TermForm& formOf(std::string_view shape) {
    return *std::find_if(kTermForms.begin(), kTermForms.end(), [&](const TermForm& f) { return f.shape == shape; });
}

template <typename T>
T readNumberWord(const Word& word) {
    // The formats write special values in any case, while readNumberText is given the one spelling
    // NaN, Inf or -Inf. Other text goes through unchanged, so a fault message quotes the word as
    // the file has it.
    const std::string lower = lowerText(word.text);
    std::string text = word.text;
    if (lower == "nan") text = "NaN";
    if (lower == "inf" || lower == "+inf") text = "Inf";
    if (lower == "-inf") text = "-Inf";
    T value{};
    const NumberStatus status = readNumberText(text, NumberStrings::SpecialOrDecimal, value);
    if (status == NumberStatus::Read) return value;
    if (status == NumberStatus::NotANumber) failAt(word, "expected a number, got " + quotedText(word.text));
    failAt(word, numberFaultText<T>(status, word.text));
}

template <typename T>
std::string peerNumberOf(T number) {
    std::string text;
    appendNumber(text, number);
    // A special value comes from appendNumber in quotes. They are cut off and the rest is
    // lower-cased, so "-Inf" in quotes becomes -inf.
    return text.front() == '"' ? lowerText(text.substr(1, text.size() - 2)) : text;
}

// Ours and the formats' names of one method.
struct MethodName {
    MethodKind kind;
    std::string_view ours;
    std::string_view fll;
    std::string_view fcl;
};

// One name can serve several kinds: min is both a conjunction and an implication. Lookups must
// therefore compare the kind as well as the name.
constexpr std::array<MethodName, 14> kMethodNames{{
    {MethodKind::Conjunction, "min", "Minimum", "MIN"},
    {MethodKind::Conjunction, "prod", "AlgebraicProduct", "PROD"},
    {MethodKind::Disjunction, "max", "Maximum", "MAX"},
    {MethodKind::Disjunction, "probor", "AlgebraicSum", "ASUM"},
    {MethodKind::Implication, "min", "Minimum", "MIN"},
    {MethodKind::Implication, "prod", "AlgebraicProduct", "PROD"},
    {MethodKind::Aggregation, "max", "Maximum", "MAX"},
    {MethodKind::Aggregation, "probor", "AlgebraicSum", "ASUM"},
    {MethodKind::Aggregation, "sum", "UnboundedSum", "UnboundedSum"},
    {MethodKind::Defuzzifier, "centroid", "Centroid", "COG"},
    {MethodKind::Defuzzifier, "bisector", "Bisector", "COA"},
    {MethodKind::Defuzzifier, "mom", "MeanOfMaximum", "MM"},
    {MethodKind::Defuzzifier, "som", "SmallestOfMaximum", "LM"},
    {MethodKind::Defuzzifier, "lom", "LargestOfMaximum", "RM"},
}};

std::string_view dialectName(const MethodName& method, Dialect dialect) {
    return dialect == Dialect::Fll ? method.fll : method.fcl;
}

// Our range of an output from the format's, in double: the middles of the first and the last slice.
PeerRange samplesRange(const PeerRange& range, int32_t resolution) {
    // A range of 0 to 10 at resolution 5 has slices of 2, so our samples run from 1 to 9.
    // peerRange goes the opposite way: 1 to 9 with 5 samples has a step of 2 and gives 0 to 10
    // again.
    const double slice = (range.high - range.low) / static_cast<double>(resolution);
    return {range.low + slice / 2.0, range.high - slice / 2.0};
}

// By the bits: a range from -0 must read back from -0.
bool sameSingle(double value, float single) {
    return std::bit_cast<uint32_t>(static_cast<float>(value)) == std::bit_cast<uint32_t>(single);
}

// The neighbour of `value` one double step towards what moves `reached` to `wanted`.
double stepTowards(double value, float reached, float wanted) {
    return std::nextafter(
        value, reached > wanted ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity());
}

// Held in lower case because checkPeerName lower-cases a name before it searches here, so "Then"
// is refused like "then".
constexpr std::array<std::string_view, 13> kKeywords{"if",  "is",   "then",     "and",    "or",        "with", "not",
                                                     "any", "very", "somewhat", "seldom", "extremely", "none"};

}  // namespace

const char* formatName(Dialect dialect) { return dialect == Dialect::Fll ? "FLL" : "FCL"; }

const char* methodNoun(MethodKind kind) {
    switch (kind) {
        case MethodKind::Conjunction: return "conjunction (and)";
        case MethodKind::Disjunction: return "disjunction (or)";
        case MethodKind::Implication: return "implication";
        case MethodKind::Aggregation: return "aggregation";
        case MethodKind::Defuzzifier: return "defuzzifier";
    }
    return "method";
}

[[noreturn]] void failAt(size_t line, size_t column, const std::string& text) {
    throw SystemFileError(placeText(line, column) + ": " + text);
}

[[noreturn]] void failAt(const Word& word, const std::string& text) { failAt(word.line, word.column, text); }

std::vector<CodeLine> codeLines(std::string_view text, std::string_view lineMarker, bool blockComments) {
    std::string blanked(text);
    if (blockComments) {
        // Blanking comes before the search for the line marker, so a marker inside a block comment
        // starts no line comment. The search for the close begins after both characters of the
        // open, so "(*)" does not close itself. A comment that is never closed blanks the rest of
        // the text.
        for (size_t open = blanked.find("(*"); open != std::string::npos; open = blanked.find("(*", open)) {
            const size_t close = blanked.find("*)", open + 2);
            const size_t stop = close == std::string::npos ? blanked.size() : close + 2;
            for (size_t i = open; i < stop; ++i)
                if (blanked[i] != '\n') blanked[i] = ' ';
            open = stop;
        }
    }
    std::vector<CodeLine> lines;
    size_t start = 0;
    // The bound includes the size itself, so empty text still gives one line and text that ends in
    // a newline gives a last empty one. Callers can thus take the last line without asking whether
    // there is one.
    for (size_t number = 1; start <= blanked.size(); ++number) {
        size_t stop = blanked.find('\n', start);
        if (stop == std::string::npos) stop = blanked.size();
        std::string_view line(blanked.data() + start, stop - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        CodeLine code;
        code.number = number;
        // Without a marker the position is npos, and substr then takes the whole line as code.
        const size_t marker = line.find(lineMarker);
        code.code = std::string(line.substr(0, marker));
        if (marker != std::string_view::npos) code.comment = std::string(line.substr(marker + lineMarker.size()));
        lines.push_back(std::move(code));
        start = stop + 1;
    }
    return lines;
}

std::vector<Word> wordsOf(std::string_view text, size_t line, size_t column) {
    std::vector<Word> words;
    size_t at = 0;
    while (at < text.size()) {
        if (text[at] == ' ' || text[at] == '\t') {
            ++at;
            continue;
        }
        // The last word has no blank after it, so the search gives npos and the minimum turns that
        // into the end of the text. With column 5, "ab cd" gives words at columns 5 and 8.
        const size_t stop = std::min(text.find_first_of(" \t", at), text.size());
        words.push_back({std::string(text.substr(at, stop - at)), line, column + at});
        at = stop;
    }
    return words;
}

std::string lowerText(std::string_view text) {
    std::string lower(text);
    // Changes the letters A to Z alone, whatever the locale, and leaves bytes outside ASCII as
    // they are. The length stays the same.
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return lower;
}

float readSingle(const Word& word) { return readNumberWord<float>(word); }
double readDouble(const Word& word) { return readNumberWord<double>(word); }
std::string peerNumber(float number) { return peerNumberOf(number); }
std::string peerNumber(double number) { return peerNumberOf(number); }

MembershipFunctionSpec termOfPoints(const Word& name, const Word& at, const std::vector<Word>& coordinates) {
    // An odd count would make the loop below read past the last coordinate.
    if (coordinates.size() % 2 != 0) failAt(at, "points come in pairs of x and y");
    std::vector<float> xs;
    std::string levels;
    for (size_t i = 0; i < coordinates.size(); i += 2) {
        xs.push_back(readSingle(coordinates[i]));
        const float y = readSingle(coordinates[i + 1]);
        if (y != 0.0f && y != 1.0f) failAt(coordinates[i + 1], "points between 0 and 1 have no korvan counterpart");
        // Spells the outline as one digit per point. The points (1, 0) (2, 1) (3, 0) give "010",
        // which is trimf with the parameters 1, 2, 3.
        levels += y == 0.0f ? '0' : '1';
        if (!std::isfinite(xs.back()) || (xs.size() > 1 && !(xs[xs.size() - 2] < xs.back())))
            failAt(coordinates[i], "the points' x must be finite and rise");
    }
    // Linear between the points and level beyond them: a ramp, a triangle or a trapezoid.
    const std::array<std::pair<std::string_view, std::string_view>, 4> shapes{
        {{"01", "linsmf"}, {"10", "linzmf"}, {"010", "trimf"}, {"0110", "trapmf"}}};
    // The whole pattern must match, so a flat stretch at either end, such as "0010", is refused.
    // The x values serve as parameters in the order they were read, because these four shapes list
    // their corners from left to right.
    for (const auto& [pattern, shape] : shapes)
        if (levels == pattern) return {name.text, std::string(shape), xs};
    failAt(at, "points that draw no ramp, triangle or trapezoid have no korvan counterpart");
}

// Finds the row by class name, reads the parameters in fuzzylite's order and then places each at
// our index. The class name must match in case. Discrete has no row and goes to termOfPoints,
// since its parameter count varies.
MembershipFunctionSpec termOf(const Word& name, const Word& className, const std::vector<Word>& params) {
    if (className.text == "Discrete") return termOfPoints(name, className, params);
    const auto form = std::find_if(kTermForms.begin(), kTermForms.end(),
                                   [&](const TermForm& f) { return f.className == className.text; });
    if (form == kTermForms.end())
        failAt(className, "the term class " + quotedText(className.text) + " has no korvan counterpart");
    const ShapeInfo& shape = *findShape(form->shape);
    const auto count = static_cast<size_t>(shape.parameterCount);
    // One parameter more than the shape takes is a height. "Triangle 1 2 3 1" therefore passes
    // this test, and the next one looks at the last 1.
    if (params.size() != count && params.size() != count + 1) {
        failAt(params.empty() ? className : params.front(), className.text + " takes " + std::to_string(count) +
                                                                " parameters (and an optional height), got " +
                                                                std::to_string(params.size()));
    }
    // Read in double, because 1.00000001 would round to 1 in single precision and slip through as
    // a height of 1.
    if (params.size() == count + 1 && readDouble(params.back()) != 1.0)
        failAt(params.back(), "a term height other than 1 has no korvan counterpart");
    std::vector<float> theirs;
    for (size_t i = 0; i < count; ++i) theirs.push_back(readSingle(params[i]));
    MembershipFunctionSpec mf{name.text, std::string(form->shape), std::vector<float>(count)};
    if (form->className == "Ramp") {
        if (!(theirs[0] != theirs[1])) failAt(params[0], "a Ramp whose start is its end has no korvan counterpart");
        // For "Ramp 5 2" the type becomes linzmf, whose order 1, 0 then stores the parameters as
        // 2, 5. The order must be looked up after this change, not taken from the row found above.
        if (theirs[0] > theirs[1]) mf.type = "linzmf";
    }
    const TermForm& ours = formOf(mf.type);
    for (size_t i = 0; i < count; ++i) mf.params[ours.order[i]] = theirs[i];
    return mf;
}

std::string termText(const MembershipFunctionSpec& mf, const std::string& where) {
    const ShapeInfo* shape = findShape(mf.type);
    if (shape == nullptr)
        throw SystemFileError(where + ": the host function " + quotedText(mf.type) + " has no fuzzylite term");
    const auto count = static_cast<size_t>(shape->parameterCount);
    // The count must match exactly, since a parameter too many would be read back as a height and
    // one too few would make the loop below read past the end.
    if (mf.params.size() != count)
        throw SystemFileError(where +
                              ": surplus parameters have no fuzzylite counterpart (a trailing one is a "
                              "height there)");
    const bool ramp = mf.type == "linsmf" || mf.type == "linzmf";
    // A Ramp tells its direction by the order of its ends alone. linsmf with 5, 2 would be written
    // as "Ramp 5 2" and read back as linzmf. The negated comparison refuses NaN as well.
    if (ramp && !(mf.params[0] < mf.params[1]))
        throw SystemFileError(where + ": a ramp needs its first parameter below its second to keep its direction");
    const TermForm& form = formOf(mf.type);
    std::string text(form.className);
    // Inverts the placement in termOf by reading through the same order. gaussmf with 0.5, 3
    // becomes "Gaussian 3 0.5".
    for (size_t i = 0; i < count; ++i) {
        text += ' ';
        text += peerNumber(mf.params[form.order[i]]);
    }
    return text;
}

std::string methodText(MethodKind kind, const std::string& ours, Dialect dialect) {
    for (const MethodName& method : kMethodNames)
        if (method.kind == kind && method.ours == ours) return std::string(dialectName(method, dialect));
    throw SystemFileError(std::string("the ") + methodNoun(kind) + " " + quotedText(ours) + " has no counterpart in " +
                          formatName(dialect));
}

// FLL names must match in case and FCL names may come in any case. Names that fail to match are
// gathered on the way, so the message can list what would have been accepted.
std::string methodOf(MethodKind kind, const Word& theirs, Dialect dialect) {
    std::string known;
    for (const MethodName& method : kMethodNames) {
        if (method.kind != kind) continue;
        const std::string_view name = dialectName(method, dialect);
        const bool same = dialect == Dialect::Fll ? name == theirs.text : lowerText(name) == lowerText(theirs.text);
        if (same) return std::string(method.ours);
        known += (known.empty() ? "" : ", ") + std::string(name);
    }
    failAt(theirs, std::string("the ") + methodNoun(kind) + " " + quotedText(theirs.text) +
                       " has no korvan counterpart (korvan has " + known + ")");
}

PeerRange peerRange(const VariableSpec& output, int32_t samples) {
    // A single sample would make the step below a division by zero.
    if (samples < 2)
        throw SystemFileError("samples " + std::to_string(samples) +
                              ": a resolution needs at least 2 samples to keep the range of output " +
                              quotedText(output.name));
    const auto low = static_cast<double>(output.low);
    const auto high = static_cast<double>(output.high);
    const double step = (high - low) / static_cast<double>(samples - 1);
    PeerRange range{low - step / 2.0, high + step / 2.0};
    // Reading computes in double: nudge the written ends until it gives back our singles exactly.
    for (int attempt = 0; attempt < 64; ++attempt) {
        // The slice width depends on both ends, so moving one can shift what the other gives back.
        // Both are therefore computed and compared anew on each round, and an end that already
        // fits is left alone.
        const PeerRange back = samplesRange(range, samples);
        const bool lowBack = sameSingle(back.low, output.low);
        const bool highBack = sameSingle(back.high, output.high);
        if (lowBack && highBack) return range;
        if (!lowBack) range.low = stepTowards(range.low, static_cast<float>(back.low), output.low);
        if (!highBack) range.high = stepTowards(range.high, static_cast<float>(back.high), output.high);
    }
    throw SystemFileError("the range of output " + quotedText(output.name) +
                          " has no resolution range that reads back exactly");
}

void applyResolution(VariableSpec& output, const PeerRange& range, int32_t resolution, const Word& at) {
    if (resolution < 2) failAt(at, "a resolution below 2 has no korvan counterpart (samples span a range)");
    // Written as a negation so that NaN, which fails each comparison, is refused too.
    if (!(std::isfinite(range.low) && std::isfinite(range.high) && range.low < range.high))
        failAt(at, "an output needs a finite range with low < high");
    const PeerRange ours = samplesRange(range, resolution);
    const auto largest = static_cast<double>(std::numeric_limits<float>::max());
    // Tested in double before the casts below, because converting a double beyond the range of
    // float is undefined. The middles are what must fit, not the written ends. An infinity from an
    // overflowing high - low fails here as well.
    if (!(std::fabs(ours.low) <= largest && std::fabs(ours.high) <= largest))
        failAt(at, "the range is beyond single precision");
    output.low = static_cast<float>(ours.low);
    output.high = static_cast<float>(ours.high);
}

void checkPeerName(const std::string& name, const std::string& what) {
    const auto ok = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.';
    };
    // The test for an empty name comes first, as name[0] is read only after it. Bytes outside
    // ASCII fail the character test.
    const bool word = !name.empty() && std::all_of(name.begin(), name.end(), ok) && !(name[0] >= '0' && name[0] <= '9');
    if (!word)
        throw SystemFileError(what + ": a name there is a word of letters, digits, _ and . that starts with no digit");
    if (std::find(kKeywords.begin(), kKeywords.end(), lowerText(name)) != kKeywords.end())
        throw SystemFileError(what + ": a keyword of the rules cannot be a name there");
}

// Writes the system as JSON and parses it again, so it meets the checks a system file meets
// without a second copy of them. The caller gets the parsed system, not the one passed in.
SystemSpec checkedSystem(const SystemSpec& system) {
    const JsonDocument document = parseJson(writeSystemJson(system));
    return parseSystem(document);
}

}  // namespace korvan::frontend
