// Evaluation of one membership function by type name inside a call context, and tables of cases.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "membership/evaluateCommonMembershipFcn.h"
#include "support/testSupport.h"

namespace membership_test {

inline constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
inline constexpr float kInf = std::numeric_limits<float>::infinity();

struct Evaluation {
    std::vector<int32_t> size;  // the extents of y
    std::vector<float> y;
};

struct Outcome {
    Evaluation value;
    std::vector<korvan::WarningRecord> warnings;
};

// Creates a registered 1 x n row in *slot, which must outlive the registration, holding the n values.
template <typename T>
void makeRow(const StackFrame* frame, DynamicArray<T>** slot, const T* values, int32_t n) {
    initArray(frame, slot, 2, nullptr, true);
    resize2D(frame, *slot, 1, n, nullptr);
    if (n > 0) std::memcpy((*slot)->data, values, static_cast<size_t>(n) * sizeof(T));
}

// Builds the name, x, params and an empty y in a scope of frame, evaluates, frees them and returns y.
inline Evaluation evaluateIn(const StackFrame* frame, const std::string& type, const std::vector<float>& params,
                             const std::vector<float>& x) {
    heapRefEnter(frame);
    DynamicArray<uint8_t>* name = nullptr;
    DynamicArray<float>* p = nullptr;
    DynamicArray<float>* points = nullptr;
    DynamicArray<float>* y = nullptr;
    makeRow(frame, &name, reinterpret_cast<const uint8_t*>(type.data()), static_cast<int32_t>(type.size()));
    makeRow(frame, &p, params.data(), static_cast<int32_t>(params.size()));
    makeRow(frame, &points, x.data(), static_cast<int32_t>(x.size()));
    initArray(frame, &y, 2, nullptr, true);
    evaluateCommonMembershipFcn(frame, name, points, p, y);
    Evaluation result{{y->size[0], y->size[1]}, testing_support::elementsOf(y)};
    freeArray(frame, &y);
    freeArray(frame, &points);
    freeArray(frame, &p);
    freeArray(frame, &name);
    heapRefLeave(frame);
    return result;
}

// One evaluation in a fresh call context, with the warnings it issued.
inline Outcome evaluate(const std::string& type, const std::vector<float>& params, const std::vector<float>& x) {
    Outcome outcome;
    outcome.warnings =
        korvan::runInContext([&](const StackFrame* root) { outcome.value = evaluateIn(root, type, params, x); });
    return outcome;
}

struct ShapeCase {
    std::vector<float> params;
    std::vector<float> x;
    std::vector<float> expected;
};

// Every case gives a 1 x n row equal to its expectation bit for bit, without warnings.
inline void expectCases(const std::string& type, std::span<const ShapeCase> cases) {
    for (size_t k = 0; k < cases.size(); ++k) {
        const ShapeCase& c = cases[k];
        SCOPED_TRACE(type + " case " + std::to_string(k));
        const Outcome outcome = evaluate(type, c.params, c.x);
        EXPECT_EQ(outcome.value.size, (std::vector<int32_t>{1, static_cast<int32_t>(c.x.size())}));
        EXPECT_TRUE(testing_support::sameBits(c.expected, outcome.value.y));
        EXPECT_TRUE(outcome.warnings.empty());
    }
}

// count points from `from` in steps of `step`, each computed as from + k * step in single precision.
inline std::vector<float> pointsFrom(float from, float step, int32_t count) {
    std::vector<float> points;
    for (int32_t k = 0; k < count; ++k) points.push_back(from + static_cast<float>(k) * step);
    return points;
}

// The Gaussian and the sigmoid at x, step by step in the module's order.
inline float gaussAt(float sigma, float c, float x) {
    volatile float den = sigma * sigma;
    den = den + den;
    volatile float t = x - c;
    t = t * t;
    t = -t;
    return expf(t / den);
}

inline float sigmoidAt(float a, float c, float x) {
    volatile float na = -a;
    volatile float e = (x - c) * na;
    e = expf(e);
    e = 1.0f + e;
    return 1.0f / e;
}

template <typename Formula>
std::vector<float> mapPoints(const std::vector<float>& x, Formula formula) {
    std::vector<float> values;
    for (const float xi : x) values.push_back(formula(xi));
    return values;
}

// The lines of the module unit that a site's file names ("membership/triangular"), read from the source
// tree (KORVAN_SOURCE_DIR, set by the build: __FILE__ may be relative under a compiler cache).
inline std::vector<std::string> sourceLines(const std::string& file) {
    const std::filesystem::path path = std::filesystem::path(KORVAN_SOURCE_DIR) / (file + ".cpp");
    std::ifstream in(path);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Whether a line closes a statement, opens or closes a block, or stands apart (blank or a comment).
inline bool endsStatement(const std::string& line) {
    const size_t first = line.find_first_not_of(' ');
    if (first == std::string::npos || line.compare(first, 2, "//") == 0) return true;
    const char last = line[line.find_last_not_of(' ')];
    return last == ';' || last == '{' || last == '}';
}

// The statement that the 1-based line belongs to, followed by the statement after it: a site stands in the
// call it describes or, for a frame, in the statement that makes the frame just before the call.
inline std::string callAround(const std::vector<std::string>& lines, int32_t line) {
    const int32_t count = static_cast<int32_t>(lines.size());
    if (line < 1 || line > count) return {};
    int32_t first = line - 1;
    while (first > 0 && !endsStatement(lines[static_cast<size_t>(first - 1)])) --first;
    int32_t last = line - 1;
    for (int32_t ends = 0; last < count && ends < 2; ++last)
        if (endsStatement(lines[static_cast<size_t>(last)])) ++ends;
    std::string text;
    for (int32_t i = first; i < last; ++i) text += lines[static_cast<size_t>(i)] + "\n";
    return text;
}

// Every frame of the error in a membership unit names a line that holds a site macro (a site written where
// it is used, not a constant elsewhere in the file).
inline void expectSitesInTheirLines(const korvan::ErrorRecord& error) {
    for (const korvan::FrameEntry& frame : error.stack) {
        if (frame.file.rfind("membership/", 0) != 0) continue;
        const std::vector<std::string> lines = sourceLines(frame.file);
        ASSERT_FALSE(lines.empty()) << frame.file;
        ASSERT_GE(frame.line, 1);
        ASSERT_LE(frame.line, static_cast<int32_t>(lines.size())) << frame.file;
        const std::string& text = lines[static_cast<size_t>(frame.line - 1)];
        EXPECT_NE(text.find("KORVAN_"), std::string::npos) << frame.function << " " << frame.file << ":" << frame.line;
        EXPECT_NE(text.find("_AT("), std::string::npos) << frame.function << " " << frame.file << ":" << frame.line;
    }
}

}  // namespace membership_test
