/*
 * Builds a picture as SVG text, each step adding to the end of a string the caller owns. Curve
 * samples are thinned, cut at gaps and mapped to frame coordinates by one shared step, so an
 * outline and its filled area follow the same points. Nothing is kept between calls, so the caller
 * sets the order: document start, then elements from back to front, since SVG paints later ones
 * over earlier ones, then the closing tag.
 */
#include "svgWriting.h"

#include "text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

namespace korvan::frontend {
namespace {

// A curve with more samples than this is drawn through the lowest and highest value of each of this
// many runs of samples: about one per unit of plot width, which keeps its shape and bounds its size.
constexpr size_t kCurveRuns = 500;

// What XML 1.0 text may hold: tab, newline, carriage return and the characters from U+0020 on, less the
// surrogates and U+FFFE, U+FFFF.
bool xmlCharacter(char32_t code) {
    return code == 0x9 || code == 0xA || code == 0xD || (code >= 0x20 && code <= 0xD7FF) ||
           (code >= 0xE000 && code <= 0xFFFD) || (code >= 0x10000 && code <= 0x10FFFF);
}

using Stretch = std::vector<std::pair<double, double>>;

// The finite stretches of a curve in frame coordinates (see appendCurve).
std::vector<Stretch> stretches(const Frame& frame, const std::vector<float>& xs, const std::vector<float>& ys) {
    std::vector<Stretch> found(1);
    const auto add = [&](size_t s) {
        found.back().emplace_back(frame.x(static_cast<double>(xs[s])), frame.y(static_cast<double>(ys[s])));
    };
    const size_t count = xs.size();
    const size_t runs = std::min(count, kCurveRuns);
    for (size_t run = 0; run < runs; ++run) {
        // Integer division spreads the remainder without gaps or overlaps: of 1001 samples, run 0
        // takes samples 0 and 1, and run 499 takes 998 to 1000. Up to 500 samples, each run is a
        // single sample.
        const size_t begin = run * count / runs;
        const size_t end = (run + 1) * count / runs;
        // An index equal to end means no finite value yet. Strict comparisons keep the earliest of
        // equal values, so a flat run has low == high and gives one point.
        size_t low = end;
        size_t high = end;
        for (size_t s = begin; s < end; ++s) {
            if (!std::isfinite(ys[s])) continue;
            if (low == end || ys[s] < ys[low]) low = s;
            if (high == end || ys[s] > ys[high]) high = s;
        }
        if (low == end) {
            if (!found.back().empty()) found.emplace_back();
            continue;
        }
        const size_t first = std::min(low, high);
        const size_t second = std::max(low, high);
        add(first);
        if (second != first) add(second);
    }
    // A trailing gap, or no samples at all, leaves an empty stretch. Without it each stretch has a
    // point, which appendArea needs for front() and back().
    if (found.back().empty()) found.pop_back();
    return found;
}

std::string pointsText(const Stretch& points) {
    std::string text;
    for (const auto& [x, y] : points) {
        if (!text.empty()) text += ' ';
        text += coordinate(x) + ',' + coordinate(y);
    }
    return text;
}

}  // namespace

std::string svgEscaped(const std::string& text) {
    std::string out;
    for (size_t at = 0; at < text.size();) {
        const Utf8Character character = utf8CharacterAt(text, at);
        switch (character.code) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default:
                if (character.valid && xmlCharacter(character.code))
                    out.append(text, at, character.size);
                else
                    out += "\uFFFD";
        }
        at += character.size;
    }
    return out;
}

std::string coordinate(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", value);
    return text;
}

std::string tickText(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.4g", value);
    return text;
}

std::string shortened(const std::string& text, size_t limit) {
    size_t kept = 0;
    size_t at = 0;
    for (size_t count = 0; at < text.size() && count < limit; ++count) {
        // kept is the byte offset after limit - 3 characters, leaving room for the dots. With
        // limit 8, "temperature" gives "tempe...", while a text of exactly 8 characters reaches
        // its end and is returned whole.
        if (count == limit - 3) kept = at;
        at += utf8CharacterAt(text, at).size;
    }
    return at >= text.size() ? text : text.substr(0, kept) + "...";
}

void appendText(std::string& svg, double x, double y, const std::string& text, const std::string& attributes) {
    svg += "<text x=\"" + coordinate(x) + "\" y=\"" + coordinate(y) + "\" " + attributes + ">" + svgEscaped(text) +
           "</text>\n";
}

void appendLine(std::string& svg, double x1, double y1, double x2, double y2, const std::string& style) {
    svg += "<line x1=\"" + coordinate(x1) + "\" y1=\"" + coordinate(y1) + "\" x2=\"" + coordinate(x2) + "\" y2=\"" +
           coordinate(y2) + "\" " + style + "/>\n";
}

void appendRect(std::string& svg, double x, double y, double width, double height, const std::string& style) {
    svg += "<rect x=\"" + coordinate(x) + "\" y=\"" + coordinate(y) + "\" width=\"" + coordinate(width) +
           "\" height=\"" + coordinate(height) + "\" " + style + "/>\n";
}

std::string svgDocumentStart(double width, double height) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
           coordinate(width) + "\" height=\"" + coordinate(height) + "\" viewBox=\"0 0 " + coordinate(width) + " " +
           coordinate(height) +
           "\" font-family=\"sans-serif\">\n"
           "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
}

Ticks niceTicks(double low, double high, double maxSteps) {
    // From 3 to 47 in at most 6 steps, rough is about 7.33 and power 1. Factors 1, 2 and 5 fall
    // short, so step stays 10, first is 10, span is floor(3.7) = 3, and the ticks are 10, 20, 30,
    // 40.
    const double rough = (high - low) / maxSteps;
    const double power = std::pow(10.0, std::floor(std::log10(rough)));
    double step = 10.0 * power;
    for (const double factor : {1.0, 2.0, 5.0}) {
        if (factor * power >= rough) {
            step = factor * power;
            break;
        }
    }
    const double first = std::ceil(low / step) * step;
    // The small addition keeps a tick at high when rounding puts the quotient just below a whole
    // number. A first multiple beyond high gives span -1 and so count 0.
    const double span = std::floor((high - first) / step + 1e-9);
    return Ticks{first, step, static_cast<int>(std::clamp(span, -1.0, maxSteps)) + 1};
}

void appendCurve(std::string& svg, const Frame& frame, const std::vector<float>& xs, const std::vector<float>& ys,
                 const std::string& style) {
    for (const Stretch& points : stretches(frame, xs, ys))
        svg += "<polyline fill=\"none\" " + style + " points=\"" + pointsText(points) + "\"/>\n";
}

void appendArea(std::string& svg, const Frame& frame, const std::vector<float>& xs, const std::vector<float>& ys,
                const std::string& style) {
    // Picture y grows downwards: for values from 5 to 10, zero lies below the frame and base
    // becomes its bottom edge; for -10 to -5 it becomes the top edge.
    const double base = std::clamp(frame.y(0.0), frame.top, frame.bottom());
    for (Stretch points : stretches(frame, xs, ys)) {
        const double first = points.front().first;
        points.emplace_back(points.back().first, base);
        points.emplace_back(first, base);
        svg += "<polygon " + style + " points=\"" + pointsText(points) + "\"/>\n";
    }
}

}  // namespace korvan::frontend
