/*
 * Draws fuzzy sets as SVG text: renderPlot stacks one panel per output with its membership
 * functions, implied sets and legend, and renderShapePicture draws a single curve with marks.
 * renderPlot works in two passes, because the document's size is written at its start but depends
 * on the legends. The first pass plans each panel's drawn rules and legend, and the second draws
 * from those plans. When crisp parts are given, each panel also shows the aggregated set and the
 * crisp value. Later elements cover earlier ones, so the order of the append calls decides what
 * stays visible.
 */
#include <korvan/frontend/svgPlot.h>

#include <korvan/frontend/aggregation.h>

#include "svgWriting.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace korvan::frontend {
namespace {

// Geometry in SVG user units.
constexpr double kMinWidth = 820.0;
constexpr double kPanelHeight = 320.0;
constexpr double kLeft = 70.0;
constexpr double kPlotWidth = 500.0;
constexpr double kTop = 46.0;
constexpr double kTitleHeight = 40.0;
constexpr double kPlotHeight = 220.0;
// The plot's right edge is at 570, so the legend starts at 594.
constexpr double kLegendLeft = kLeft + kPlotWidth + 24.0;
constexpr int kXTicks = 5;
constexpr double kMaxYTicks = 5.0;
// The legend: rows of kRowHeight from kLegendRowsTop below the panel's top, at least kBaseRows to a
// column (what a panel of kPanelHeight holds), more when kMaxColumns columns would not hold them all.
constexpr double kRowHeight = 18.0;
constexpr double kLegendRowsTop = 28.0;
constexpr size_t kBaseRows = 13;
constexpr size_t kMaxColumns = 3;
constexpr size_t kLabelLimit = 30;
// A generous width of a character of the 12-unit legend font, so that an estimated column holds its text.
constexpr double kCharacterWidth = 7.5;
constexpr double kSwatchWidth = 32.0;
constexpr double kColumnGap = 14.0;

constexpr std::array<const char*, 10> kColours{"#1f77b4", "#d62728", "#2ca02c", "#ff7f0e", "#9467bd",
                                               "#8c564b", "#e377c2", "#17becf", "#bcbd22", "#7f7f7f"};
// Shared by the function curves and their legend row, so the two look the same.
const std::string kFaint = "stroke=\"#888\" stroke-width=\"1\" stroke-dasharray=\"4 3\" opacity=\"0.7\"";
const std::string kAggregatedFill = "fill=\"#9ecae1\" fill-opacity=\"0.6\" stroke=\"none\"";

// Moves the bounds outwards and not inwards, and skips values that are not finite, so one NaN or
// infinity cannot spoil an axis.
void widen(double& low, double& high, const std::vector<float>& values) {
    for (const float v : values) {
        if (std::isfinite(v)) {
            low = std::min(low, static_cast<double>(v));
            high = std::max(high, static_cast<double>(v));
        }
    }
}

// A legend row: a line or a filled swatch (or none) and its text.
struct LegendEntry {
    std::string label;
    std::string stroke;  // a line swatch's style, empty for none
    std::string fill;    // a filled swatch's style, empty for none
    std::string textStyle = "font-size=\"12\"";
};

struct LegendLayout {
    size_t rows = kBaseRows;
    // One width per column in use, so it is empty for a legend without entries.
    std::vector<double> columnWidths;
    double width() const {
        double total = 0.0;
        for (const double w : columnWidths) total += w;
        return total;
    }
};

LegendLayout legendLayout(const std::vector<LegendEntry>& entries) {
    LegendLayout layout;
    // The division rounds up: 40 entries need 42 / 3 = 14 rows, filling columns of 14, 14 and 12.
    // Up to 39 entries keep the base of 13 rows.
    layout.rows = std::max(kBaseRows, (entries.size() + kMaxColumns - 1) / kMaxColumns);
    for (size_t e = 0; e < entries.size(); ++e) {
        if (e % layout.rows == 0) layout.columnWidths.push_back(0.0);
        // size() counts bytes, so a label with multi-byte characters gets a wider column than it
        // needs, not a narrower one. A label of 30 bytes takes 32 + 225 + 14 = 271 units.
        const double characters = static_cast<double>(entries[e].label.size());
        layout.columnWidths.back() =
            std::max(layout.columnWidths.back(), kSwatchWidth + characters * kCharacterWidth + kColumnGap);
    }
    return layout;
}

double panelHeight(const LegendLayout& layout) {
    // legendLayout keeps rows at kBaseRows or more, so the unsigned subtraction cannot wrap. With
    // 14 rows the panel is 338 high.
    return kPanelHeight + kRowHeight * static_cast<double>(layout.rows - kBaseRows);
}

void appendLegend(std::string& svg, const std::vector<LegendEntry>& entries, const LegendLayout& layout, double top,
                  size_t o) {
    svg += "<g id=\"legend-" + std::to_string(o + 1) + "\">\n";
    appendText(svg, kLegendLeft, top + 8.0, "rules (firing strength)", "font-size=\"12\" font-weight=\"bold\"");
    double left = kLegendLeft;
    for (size_t e = 0; e < entries.size(); ++e) {
        // At the first entry of a new column, moves right by the width of the column just
        // finished. The test e > 0 keeps the first entry from reading the column before column 0.
        if (e > 0 && e % layout.rows == 0) left += layout.columnWidths[e / layout.rows - 1];
        const double y = top + kLegendRowsTop + kRowHeight * static_cast<double>(e % layout.rows);
        const LegendEntry& entry = entries[e];
        if (!entry.stroke.empty()) appendLine(svg, left, y, left + 26.0, y, entry.stroke);
        if (!entry.fill.empty()) appendRect(svg, left, y - 5.0, 26.0, 10.0, entry.fill);
        appendText(svg, left + kSwatchWidth, y + 4.0, entry.label, entry.textStyle);
    }
    svg += "</g>\n";
}

void appendAxes(std::string& svg, const Frame& frame, double highestDrawn, const VariableSpec& output) {
    appendRect(svg, frame.left, frame.top, frame.width, frame.height,
               "fill=\"none\" stroke=\"#333\" stroke-width=\"1\"");
    // Six ticks at equal fifths, both ends included, so the limits of the range are labelled: 0 to
    // 10 gives 0, 2, 4, 6, 8, 10.
    for (int i = 0; i <= kXTicks; ++i) {
        const double value = frame.xLow + (frame.xHigh - frame.xLow) * i / kXTicks;
        const double x = frame.x(value);
        appendLine(svg, x, frame.bottom(), x, frame.bottom() + 5.0, "stroke=\"#333\"");
        appendText(svg, x, frame.bottom() + 18.0, tickText(value), "text-anchor=\"middle\" font-size=\"11\"");
    }
    // Ticks stop at the highest value drawn and not at frame.yHigh, which may include headroom for
    // labels.
    const Ticks ticks = niceTicks(frame.yLow, highestDrawn, kMaxYTicks);
    for (int i = 0; i < ticks.count; ++i) {
        const double value = ticks.first + ticks.step * i;
        const double y = frame.y(value);
        // Grid lines and y labels use kLeft and kPlotWidth, so the frame passed in must have that
        // left edge and width.
        appendLine(svg, kLeft, y, kLeft + kPlotWidth, y, "stroke=\"#ddd\" stroke-width=\"0.5\"");
        appendLine(svg, kLeft - 5.0, y, kLeft, y, "stroke=\"#333\"");
        appendText(svg, kLeft - 8.0, y + 4.0, tickText(value), "text-anchor=\"end\" font-size=\"11\"");
    }
    appendText(svg, kLeft + kPlotWidth / 2.0, frame.bottom() + 38.0,
               output.name + "   [" + tickText(static_cast<double>(output.low)) + ", " +
                   tickText(static_cast<double>(output.high)) + "]",
               "text-anchor=\"middle\" font-size=\"13\"");
    const double middle = frame.top + kPlotHeight / 2.0;
    appendText(svg, 22.0, middle, "membership",
               "text-anchor=\"middle\" font-size=\"12\" transform=\"rotate(-90 22 " + coordinate(middle) + ")\"");
}

// The crisp value as a vertical line with its number on a light box below the functions' names; a value
// the range does not hold only as text.
void appendCrispValue(std::string& svg, const Frame& frame, const VariableSpec& output, float value) {
    // A NaN fails both comparisons and is treated as outside the range, so no line is drawn at an
    // undefined place.
    const bool inRange = value >= output.low && value <= output.high;
    const std::string label =
        shortened(output.name, 20) + " = " + numberText(value) + (inRange ? "" : " (not in the range)");
    const double x = inRange ? frame.x(static_cast<double>(value)) : frame.left;
    if (inRange) appendLine(svg, x, frame.top, x, frame.bottom(), "stroke=\"#000\" stroke-width=\"1.5\"");
    const double width = kCharacterWidth * static_cast<double>(label.size()) + 8.0;
    // The box goes to the side with more room: right of a line in the left half, otherwise left of
    // it. A value out of range has no line, and its text starts at the plot's left edge.
    const bool right = !inRange || x < frame.left + frame.width / 2.0;
    const double boxLeft = right ? x + 3.0 : x - 3.0 - width;
    const double baseline = frame.top + 32.0;
    appendRect(svg, boxLeft, baseline - 13.0, width, 18.0, "fill=\"white\" fill-opacity=\"0.85\" stroke=\"none\"");
    appendText(svg, boxLeft + 4.0, baseline, label, "font-size=\"12\" font-weight=\"bold\"");
}

void appendFunctionCurves(std::string& svg, const Frame& frame, const VariableSpec& output,
                          const std::vector<float>& xs, const std::vector<std::vector<float>>& curves) {
    for (size_t k = 0; k < curves.size(); ++k) {
        appendCurve(svg, frame, xs, curves[k], kFaint);
        // Ranks every value that is not finite below every finite one, so NaN cannot upset the
        // search. The peak is not finite only when the whole curve is not. Among equal values the
        // first wins, so a plateau's name stands at its left end.
        const auto peak = std::max_element(curves[k].begin(), curves[k].end(), [](float a, float b) {
            return std::isfinite(b) && (!std::isfinite(a) || a < b);
        });
        if (peak != curves[k].end() && std::isfinite(*peak)) {
            const size_t s = static_cast<size_t>(peak - curves[k].begin());
            // Keeps the centred name at least 16 units inside the plot's sides when the peak is at
            // an end of the range.
            const double x = std::clamp(frame.x(static_cast<double>(xs[s])), kLeft + 16.0, kLeft + kPlotWidth - 16.0);
            appendText(svg, x, frame.y(static_cast<double>(*peak)) - 4.0, output.mfs[k].name,
                       "text-anchor=\"middle\" font-size=\"10\" fill=\"#777\"");
        }
    }
}

// One output's panel: what it draws and what its legend names.
struct PanelPlan {
    std::vector<std::vector<float>> implied;  // per rule
    std::vector<size_t> drawn;                // rules drawn, in rule order
    std::vector<LegendEntry> legend;
    LegendLayout layout;
};

PanelPlan planPanel(const SystemSpec& system, const CaseResult& result, size_t o, bool aggregated) {
    PanelPlan plan;
    const size_t numSamples = static_cast<size_t>(system.numSamples);
    size_t hidden = 0;
    for (size_t r = 0; r < system.rules.size(); ++r) {
        // Filled for every rule, drawn or not, so that implied can be indexed by rule number.
        plan.implied.emplace_back(numSamples);
        for (size_t s = 0; s < numSamples; ++s) plan.implied[r][s] = impliedValue(system, result, o, r, s);
        // A rule with zero strength gets no curve and no legend row of its own; it is counted in
        // the closing row.
        if (result.strengths[r] == 0.0f) {
            ++hidden;
            continue;
        }
        const std::string consequent = consequentText(system, r, o);
        const std::string label = ruleLabel(system, r) + " (" + numberText(result.strengths[r]) + ")";
        // A rule without a consequent for this output gets a grey legend row but no curve, and so
        // uses up no colour.
        if (consequent.empty()) {
            plan.legend.push_back(
                {shortened(label + ": no set", kLabelLimit), "", "", "font-size=\"12\" fill=\"#999\""});
            continue;
        }
        // The stroke must be taken before the rule is added to drawn: the size is then the rule's
        // position there, the same k that appendPanel passes to ruleStroke. If rule 1 of four has
        // zero strength, rules 0, 2 and 3 get strokes 0, 1 and 2.
        plan.legend.push_back({shortened(label + ": " + consequent, kLabelLimit), ruleStroke(plan.drawn.size()), ""});
        plan.drawn.push_back(r);
    }
    if (aggregated)
        plan.legend.push_back(
            {shortened("aggregated set (" + system.aggregation + ")", kLabelLimit), "", kAggregatedFill});
    plan.legend.push_back({"membership functions", kFaint, ""});
    if (hidden > 0) {
        plan.legend.push_back(
            {std::to_string(hidden) + (hidden == 1 ? " rule" : " rules") + " with zero strength not shown", "", "",
             "font-size=\"12\" fill=\"#666\""});
    }
    // Measured last, since every row counts towards the column widths and the panel's height.
    plan.layout = legendLayout(plan.legend);
    return plan;
}

void appendPanel(std::string& svg, const SystemSpec& system, const SamplePoints& points, const MembershipCurves& curves,
                 const std::optional<CrispPlotParts>& crisp, const PanelPlan& plan, size_t o, double top) {
    const VariableSpec& output = system.outputs[o];
    // The axis covers at least 0 to 1 and grows for values outside that. With nothing beyond 1,
    // the frame built below reaches 1.08.
    double yLow = 0.0;
    double yHigh = 1.0;
    for (const auto& curve : curves[o]) widen(yLow, yHigh, curve);
    for (const size_t r : plan.drawn) widen(yLow, yHigh, plan.implied[r]);
    if (crisp) widen(yLow, yHigh, crisp->aggregated[o]);
    // The axis goes a little beyond the highest value drawn, to leave room for labels.
    const Frame frame{kLeft,
                      top,
                      kPlotWidth,
                      kPlotHeight,
                      static_cast<double>(output.low),
                      static_cast<double>(output.high),
                      yLow,
                      yHigh + 0.08 * (yHigh - yLow)};

    appendText(svg, kLeft, top - 12.0, "output " + output.name, "font-size=\"14\" font-weight=\"bold\"");
    // The filled area goes in first so that the axes, curves and labels lie on top of it.
    if (crisp) appendArea(svg, frame, points[o], crisp->aggregated[o], kAggregatedFill);
    appendAxes(svg, frame, yHigh, output);
    appendFunctionCurves(svg, frame, output, points[o], curves[o]);
    for (size_t k = 0; k < plan.drawn.size(); ++k)
        appendCurve(svg, frame, points[o], plan.implied[plan.drawn[k]], ruleStroke(k));
    // Drawn after the curves so that its line and box stay readable over them.
    if (crisp) appendCrispValue(svg, frame, output, crisp->outputs[o]);
    appendLegend(svg, plan.legend, plan.layout, top, o);
}

std::string inputsText(const SystemSpec& system, const std::vector<float>& inputs) {
    std::string text = "inputs:";
    // inputs must hold a value for every input of the system, in the same order.
    for (size_t i = 0; i < system.inputs.size(); ++i)
        text += std::string(i == 0 ? " " : ", ") + system.inputs[i].name + " = " + numberText(inputs[i]);
    return text;
}

}  // namespace

CrispPlotParts crispPlotParts(const SystemSpec& system, const CrispCase& crisp) {
    CrispPlotParts parts{crisp.inputs, crisp.aggregated, crisp.outputs};
    // Aggregated sets that the case already carries are used as they are; otherwise they are
    // computed here from its implied sets, one per output.
    if (!parts.aggregated.empty()) return parts;
    const Method aggregation = resolveMethods(system).aggregation;
    for (size_t o = 0; o < system.outputs.size(); ++o)
        parts.aggregated.push_back(aggregate(system, aggregation, crisp.implication, o));
    return parts;
}

std::string ruleStroke(size_t k) {
    std::string stroke = "stroke=\"" + std::string(kColours[k % kColours.size()]) + "\" stroke-width=\"2\"";
    // The first ten strokes are solid, and each further round of the colours gets longer dashes.
    // For k = 23 the colour is number 3, #ff7f0e, and the pattern is 2, giving dashes of 7 with
    // gaps of 3.
    const size_t pattern = k / kColours.size();
    if (pattern > 0) stroke += " stroke-dasharray=\"" + std::to_string(1 + 3 * pattern) + " 3\"";
    return stroke;
}

std::string renderPlot(const SystemSpec& system, const SamplePoints& points, const CaseResult& result,
                       const MembershipCurves& curves, const std::optional<CrispPlotParts>& crisp) {
    std::vector<PanelPlan> plans;
    double width = kMinWidth;
    double height = kTitleHeight;
    for (size_t o = 0; o < system.outputs.size(); ++o) {
        plans.push_back(planPanel(system, result, o, crisp.has_value()));
        // The document is as wide as the widest legend needs, with 10 units to spare, and no
        // narrower than kMinWidth.
        width = std::max(width, kLegendLeft + plans.back().layout.width() + 10.0);
        height += panelHeight(plans.back().layout);
    }
    std::string svg = svgDocumentStart(width, height);
    appendText(svg, kLeft, 24.0,
               "implied output sets, case " + std::to_string(result.number) + ", implication " + system.implication,
               "font-size=\"15\"");
    if (crisp) {
        // Cuts the line to what fits between the side margins: at the least width of 820, 680 /
        // 7.5 gives 90 characters.
        const auto characters = static_cast<size_t>((width - 2.0 * kLeft) / kCharacterWidth);
        appendText(svg, kLeft, 44.0, shortened(inputsText(system, crisp->inputs), characters), "font-size=\"13\"");
    }
    // top is the upper edge of the plot's frame, not of the panel. The 46 units above it hold the
    // panel's heading.
    double top = kTitleHeight + kTop;
    for (size_t o = 0; o < system.outputs.size(); ++o) {
        appendPanel(svg, system, points, curves, crisp, plans[o], o, top);
        // Must add the same heights as the first pass, or the panels would not fit the document's
        // height.
        top += panelHeight(plans[o].layout);
    }
    svg += kSvgDocumentEnd;
    return svg;
}

std::string renderShapePicture(const std::string& title, const VariableSpec& axis, const std::vector<float>& points,
                               const std::vector<float>& values, const std::vector<PictureMark>& marks) {
    // Comes to 600 by 322 units, with room on the right for the last tick label and below for the
    // axis text.
    constexpr double kPictureWidth = kLeft + kPlotWidth + 30.0;
    constexpr double kPictureHeight = kTop + kPlotHeight + 56.0;
    std::string svg = svgDocumentStart(kPictureWidth, kPictureHeight);
    appendText(svg, kLeft, 22.0, title, "font-size=\"14\"");
    double yLow = 0.0;
    double yHigh = 1.0;
    widen(yLow, yHigh, values);
    // Unlike a panel's frame this one has no headroom: the marks' labels stand above the frame,
    // and the curve may touch its top.
    const Frame frame{
        kLeft, kTop, kPlotWidth, kPlotHeight, static_cast<double>(axis.low), static_cast<double>(axis.high),
        yLow,  yHigh};
    appendAxes(svg, frame, yHigh, axis);
    for (const PictureMark& mark : marks) {
        // Written as a negated test so that a mark at NaN is skipped along with those outside the
        // axis.
        if (!(mark.x >= axis.low && mark.x <= axis.high)) continue;
        const double x = frame.x(static_cast<double>(mark.x));
        appendLine(svg, x, frame.top, x, frame.bottom(), "stroke=\"#999\" stroke-dasharray=\"4 3\"");
        appendText(svg, x, frame.top - 4.0, mark.label, "text-anchor=\"middle\" font-size=\"11\" fill=\"#555\"");
    }
    // Drawn after the marks, so the curve lies over their dashed lines.
    appendCurve(svg, frame, points, values, ruleStroke(0));
    svg += kSvgDocumentEnd;
    return svg;
}

}  // namespace korvan::frontend
