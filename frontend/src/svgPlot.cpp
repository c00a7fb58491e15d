#include <korvan/frontend/svgPlot.h>

#include "text.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

namespace korvan::frontend {
namespace {

// Geometry in SVG user units.
constexpr double kWidth = 820.0;
constexpr double kPanelHeight = 320.0;
constexpr double kLeft = 70.0;
constexpr double kPlotWidth = 500.0;
constexpr double kTop = 46.0;
constexpr double kPlotHeight = 220.0;
constexpr double kLegendLeft = kLeft + kPlotWidth + 24.0;
constexpr int kXTicks = 5;
constexpr double kMaxYTicks = 5.0;
// A curve with more samples than this is drawn through the lowest and highest value of each of this
// many runs of samples: about one per unit of plot width, which keeps its shape and bounds its size.
constexpr size_t kCurveRuns = 500;

constexpr std::array<const char*, 10> kColours{"#1f77b4", "#d62728", "#2ca02c", "#ff7f0e", "#9467bd",
                                               "#8c564b", "#e377c2", "#17becf", "#bcbd22", "#7f7f7f"};

// What XML 1.0 text may hold: tab, newline, carriage return and the characters from U+0020 on, less the
// surrogates and U+FFFE, U+FFFF.
bool xmlCharacter(char32_t code) {
    return code == 0x9 || code == 0xA || code == 0xD || (code >= 0x20 && code <= 0xD7FF) ||
           (code >= 0xE000 && code <= 0xFFFD) || (code >= 0x10000 && code <= 0x10FFFF);
}

// Text for the document: markup characters as entities, anything XML cannot hold (or bytes that are not
// UTF-8) as U+FFFD.
std::string escaped(const std::string& text) {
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

// Tick labels: four significant digits are plenty for a picture.
std::string tickText(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.4g", value);
    return text;
}

// At most 30 characters, cut between characters.
std::string shortened(const std::string& text) {
    constexpr size_t kLimit = 30;
    size_t kept = 0;
    size_t at = 0;
    for (size_t count = 0; at < text.size() && count < kLimit; ++count) {
        if (count == kLimit - 3) kept = at;
        at += utf8CharacterAt(text, at).size;
    }
    return at >= text.size() ? text : text.substr(0, kept) + "...";
}

struct Panel {
    double top = 0.0;  // of the plot area
    double xLow = 0.0;
    double xHigh = 1.0;
    double yLow = 0.0;
    double yHigh = 1.0;  // the highest value drawn; the axis goes a little beyond, to leave room for labels
    double headroom() const { return yHigh + 0.08 * (yHigh - yLow); }

    double x(double value) const { return kLeft + (value - xLow) / (xHigh - xLow) * kPlotWidth; }
    double y(double value) const { return top + kPlotHeight - (value - yLow) / (headroom() - yLow) * kPlotHeight; }
};

void widen(double& low, double& high, const std::vector<float>& values) {
    for (const float v : values) {
        if (std::isfinite(v)) {
            low = std::min(low, static_cast<double>(v));
            high = std::max(high, static_cast<double>(v));
        }
    }
}

// A polyline's points, written out whenever a NaN or infinite value breaks the line.
struct Polyline {
    std::string& svg;
    const Panel& panel;
    const std::string& style;
    std::string points;

    void add(float x, float y) {
        if (!points.empty()) points += ' ';
        points += coordinate(panel.x(static_cast<double>(x)));
        points += ',';
        points += coordinate(panel.y(static_cast<double>(y)));
    }
    void flush() {
        if (!points.empty()) svg += "<polyline fill=\"none\" " + style + " points=\"" + points + "\"/>\n";
        points.clear();
    }
};

// The finite stretches of a curve as polylines, each run of samples (one sample when they are few) by its
// lowest and highest finite value in the order they come. A run with no finite value breaks the line.
void appendCurve(std::string& svg, const Panel& panel, const std::vector<float>& xs, const std::vector<float>& ys,
                 const std::string& style) {
    Polyline line{svg, panel, style, {}};
    const size_t count = xs.size();
    const size_t runs = std::min(count, kCurveRuns);
    for (size_t run = 0; run < runs; ++run) {
        const size_t begin = run * count / runs;
        const size_t end = (run + 1) * count / runs;
        size_t low = end;
        size_t high = end;
        for (size_t s = begin; s < end; ++s) {
            if (!std::isfinite(ys[s])) continue;
            if (low == end || ys[s] < ys[low]) low = s;
            if (high == end || ys[s] > ys[high]) high = s;
        }
        if (low == end) {
            line.flush();
            continue;
        }
        const size_t first = std::min(low, high);
        const size_t second = std::max(low, high);
        line.add(xs[first], ys[first]);
        if (second != first) line.add(xs[second], ys[second]);
    }
    line.flush();
}

void appendText(std::string& svg, double x, double y, const std::string& text, const std::string& attributes) {
    svg += "<text x=\"" + coordinate(x) + "\" y=\"" + coordinate(y) + "\" " + attributes + ">" + escaped(text) +
           "</text>\n";
}

void appendLine(std::string& svg, double x1, double y1, double x2, double y2, const std::string& style) {
    svg += "<line x1=\"" + coordinate(x1) + "\" y1=\"" + coordinate(y1) + "\" x2=\"" + coordinate(x2) + "\" y2=\"" +
           coordinate(y2) + "\" " + style + "/>\n";
}

struct YTicks {
    double first = 0.0;
    double step = 1.0;
    int count = 0;
};

// Ticks at the multiples of a step of 1, 2 or 5 times a power of ten that fall in [low, high] (finite,
// low < high): at most kMaxYTicks steps whatever the range.
YTicks yTicks(double low, double high) {
    const double rough = (high - low) / kMaxYTicks;
    const double power = std::pow(10.0, std::floor(std::log10(rough)));
    double step = 10.0 * power;
    for (const double factor : {1.0, 2.0, 5.0}) {
        if (factor * power >= rough) {
            step = factor * power;
            break;
        }
    }
    const double first = std::ceil(low / step) * step;
    const double span = std::floor((high - first) / step + 1e-9);
    return YTicks{first, step, static_cast<int>(std::clamp(span, -1.0, kMaxYTicks)) + 1};
}

void appendAxes(std::string& svg, const Panel& panel, const VariableSpec& output) {
    const double bottom = panel.top + kPlotHeight;
    svg += "<rect x=\"" + coordinate(kLeft) + "\" y=\"" + coordinate(panel.top) + "\" width=\"" +
           coordinate(kPlotWidth) + "\" height=\"" + coordinate(kPlotHeight) +
           "\" fill=\"none\" stroke=\"#333\" stroke-width=\"1\"/>\n";
    for (int i = 0; i <= kXTicks; ++i) {
        const double value = panel.xLow + (panel.xHigh - panel.xLow) * i / kXTicks;
        const double x = panel.x(value);
        appendLine(svg, x, bottom, x, bottom + 5.0, "stroke=\"#333\"");
        appendText(svg, x, bottom + 18.0, tickText(value), "text-anchor=\"middle\" font-size=\"11\"");
    }
    const YTicks ticks = yTicks(panel.yLow, panel.yHigh);
    for (int i = 0; i < ticks.count; ++i) {
        const double value = ticks.first + ticks.step * i;
        const double y = panel.y(value);
        appendLine(svg, kLeft, y, kLeft + kPlotWidth, y, "stroke=\"#ddd\" stroke-width=\"0.5\"");
        appendLine(svg, kLeft - 5.0, y, kLeft, y, "stroke=\"#333\"");
        appendText(svg, kLeft - 8.0, y + 4.0, tickText(value), "text-anchor=\"end\" font-size=\"11\"");
    }
    appendText(svg, kLeft + kPlotWidth / 2.0, bottom + 38.0,
               output.name + "   [" + tickText(static_cast<double>(output.low)) + ", " +
                   tickText(static_cast<double>(output.high)) + "]",
               "text-anchor=\"middle\" font-size=\"13\"");
    const double middle = panel.top + kPlotHeight / 2.0;
    appendText(svg, 22.0, middle, "membership",
               "text-anchor=\"middle\" font-size=\"12\" transform=\"rotate(-90 22 " + coordinate(middle) + ")\"");
}

void appendLegendEntry(std::string& svg, double y, const std::string& label, const std::string& style) {
    appendLine(svg, kLegendLeft, y, kLegendLeft + 26.0, y, style);
    appendText(svg, kLegendLeft + 32.0, y + 4.0, shortened(label), "font-size=\"12\"");
}

void appendPanel(std::string& svg, const SystemSpec& system, const SamplePoints& points, const CaseResult& result,
                 const MembershipCurves& curves, size_t o, double top) {
    const VariableSpec& output = system.outputs[o];
    const size_t numSamples = points[o].size();
    std::vector<std::vector<float>> implied(system.rules.size(), std::vector<float>(numSamples));
    for (size_t r = 0; r < system.rules.size(); ++r) {
        for (size_t s = 0; s < numSamples; ++s) implied[r][s] = impliedValue(system, result, o, r, s);
    }
    Panel panel{top, static_cast<double>(output.low), static_cast<double>(output.high), 0.0, 1.0};
    for (const auto& curve : curves[o]) widen(panel.yLow, panel.yHigh, curve);
    for (const auto& values : implied) widen(panel.yLow, panel.yHigh, values);

    appendText(svg, kLeft, top - 12.0, "output " + output.name, "font-size=\"14\" font-weight=\"bold\"");
    appendAxes(svg, panel, output);
    const std::string faint = "stroke=\"#888\" stroke-width=\"1\" stroke-dasharray=\"4 3\" opacity=\"0.7\"";
    for (size_t k = 0; k < curves[o].size(); ++k) {
        appendCurve(svg, panel, points[o], curves[o][k], faint);
        const auto peak = std::max_element(curves[o][k].begin(), curves[o][k].end(), [](float a, float b) {
            return std::isfinite(b) && (!std::isfinite(a) || a < b);
        });
        if (peak != curves[o][k].end() && std::isfinite(*peak)) {
            const size_t s = static_cast<size_t>(peak - curves[o][k].begin());
            const double x =
                std::clamp(panel.x(static_cast<double>(points[o][s])), kLeft + 16.0, kLeft + kPlotWidth - 16.0);
            appendText(svg, x, panel.y(static_cast<double>(*peak)) - 4.0, output.mfs[k].name,
                       "text-anchor=\"middle\" font-size=\"10\" fill=\"#777\"");
        }
    }
    double legendY = top + 8.0;
    appendText(svg, kLegendLeft, legendY, "rules (firing strength)", "font-size=\"12\" font-weight=\"bold\"");
    legendY += 20.0;
    for (size_t r = 0; r < system.rules.size(); ++r) {
        const std::string consequent = consequentText(system, r, o);
        const std::string colour = kColours[r % kColours.size()];
        const std::string strength = numberText(result.strengths[r]);
        if (consequent.empty()) {
            appendText(svg, kLegendLeft + 32.0, legendY + 4.0, shortened(ruleLabel(system, r)) + ": no set",
                       "font-size=\"12\" fill=\"#999\"");
        } else {
            appendCurve(svg, panel, points[o], implied[r], "stroke=\"" + colour + "\" stroke-width=\"2\"");
            appendLegendEntry(svg, legendY, ruleLabel(system, r) + " (" + strength + "): " + consequent,
                              "stroke=\"" + colour + "\" stroke-width=\"2\"");
        }
        legendY += 18.0;
    }
    appendLegendEntry(svg, legendY, "membership functions", faint);
}

// The XML declaration, the opening of the svg element of that size and a white background.
std::string documentStart(double width, double height) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
           coordinate(width) + "\" height=\"" + coordinate(height) + "\" viewBox=\"0 0 " + coordinate(width) + " " +
           coordinate(height) +
           "\" font-family=\"sans-serif\">\n"
           "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
}

}  // namespace

std::string renderPlot(const SystemSpec& system, const SamplePoints& points, const CaseResult& result,
                       const MembershipCurves& curves) {
    const double height = 40.0 + kPanelHeight * static_cast<double>(system.outputs.size());
    std::string svg = documentStart(kWidth, height);
    appendText(svg, kLeft, 24.0,
               "implied output sets, case " + std::to_string(result.number) + ", implication " + system.implication,
               "font-size=\"15\"");
    for (size_t o = 0; o < system.outputs.size(); ++o)
        appendPanel(svg, system, points, result, curves, o, 40.0 + kTop + kPanelHeight * static_cast<double>(o));
    svg += "</svg>\n";
    return svg;
}

std::string renderShapePicture(const std::string& title, const VariableSpec& axis, const std::vector<float>& points,
                               const std::vector<float>& values, const std::vector<PictureMark>& marks) {
    constexpr double kPictureWidth = kLeft + kPlotWidth + 30.0;
    constexpr double kPictureHeight = kTop + kPlotHeight + 56.0;
    std::string svg = documentStart(kPictureWidth, kPictureHeight);
    appendText(svg, kLeft, 22.0, title, "font-size=\"14\"");
    Panel panel{kTop, static_cast<double>(axis.low), static_cast<double>(axis.high), 0.0, 1.0};
    widen(panel.yLow, panel.yHigh, values);
    appendAxes(svg, panel, axis);
    for (const PictureMark& mark : marks) {
        if (!(mark.x >= axis.low && mark.x <= axis.high)) continue;
        const double x = panel.x(static_cast<double>(mark.x));
        appendLine(svg, x, panel.top, x, panel.top + kPlotHeight, "stroke=\"#999\" stroke-dasharray=\"4 3\"");
        appendText(svg, x, panel.top - 4.0, mark.label, "text-anchor=\"middle\" font-size=\"11\" fill=\"#555\"");
    }
    appendCurve(svg, panel, points, values, "stroke=\"" + std::string(kColours[0]) + "\" stroke-width=\"2\"");
    svg += "</svg>\n";
    return svg;
}

}  // namespace korvan::frontend
