// The pieces every SVG picture of the front end is written with: text escaped for XML, coordinates with
// two decimals, tick positions, and curves over a rectangular frame that NaN and infinities break.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace korvan::frontend {

// Text for the document: markup characters as entities, anything XML cannot hold (or bytes that are not
// UTF-8) as U+FFFD.
std::string svgEscaped(const std::string& text);

// A coordinate with two decimals.
std::string coordinate(double value);

// A tick label: four significant digits are plenty for a picture.
std::string tickText(double value);

// At most `limit` characters (limit > 3), cut between characters and ended with "..." when cut.
std::string shortened(const std::string& text, size_t limit);

void appendText(std::string& svg, double x, double y, const std::string& text, const std::string& attributes);
void appendLine(std::string& svg, double x1, double y1, double x2, double y2, const std::string& style);
void appendRect(std::string& svg, double x, double y, double width, double height, const std::string& style);

// The opening of a document of the given size, on a white background, and its end.
std::string svgDocumentStart(double width, double height);
inline constexpr const char* kSvgDocumentEnd = "</svg>\n";

struct Ticks {
    double first = 0.0;
    double step = 1.0;
    int count = 0;
};

// Ticks at the multiples of a step of 1, 2 or 5 times a power of ten that fall in [low, high] (finite,
// low < high): at most maxSteps steps whatever the range.
Ticks niceTicks(double low, double high, double maxSteps);

// A plot area and the value ranges it shows; low < high on both axes.
struct Frame {
    double left = 0.0;
    double top = 0.0;
    double width = 1.0;
    double height = 1.0;
    double xLow = 0.0;
    double xHigh = 1.0;
    double yLow = 0.0;
    double yHigh = 1.0;

    double x(double value) const { return left + (value - xLow) / (xHigh - xLow) * width; }
    double y(double value) const { return top + height - (value - yLow) / (yHigh - yLow) * height; }
    double bottom() const { return top + height; }
};

// The finite stretches of a curve as polylines, each run of samples (one sample when they are few) by its
// lowest and highest finite value in the order they come. A run with no finite value breaks the line.
void appendCurve(std::string& svg, const Frame& frame, const std::vector<float>& xs, const std::vector<float>& ys,
                 const std::string& style);

// The same stretches as filled areas down to the value 0 (kept inside the frame).
void appendArea(std::string& svg, const Frame& frame, const std::vector<float>& xs, const std::vector<float>& ys,
                const std::string& style);

}  // namespace korvan::frontend
