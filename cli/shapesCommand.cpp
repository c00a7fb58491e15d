/*
 * Prints the catalogue of built-in shapes, as a table or one entry in full, and can draw one entry
 * as an SVG. The text is put together from kShapeCatalogue by small string builders and needs no
 * module. Drawing wraps the shape in a system with one output and one membership function, has the
 * loaded module evaluate it at the sample points, and renders the curve. runShapes relies on the
 * option rules set in addShapesCommand: a plot path comes with a known shape name. The text is
 * written before drawing starts, so it is already out when the drawing fails.
 */
#include "cli/shapesCommand.h"

#include <korvan/frontend/callReport.h>
#include <korvan/frontend/caseEvaluation.h>
#include <korvan/frontend/inputText.h>
#include <korvan/frontend/output.h>
#include <korvan/frontend/resultFormat.h>
#include <korvan/frontend/strengthCases.h>
#include <korvan/frontend/svgPlot.h>
#include <korvan/frontend/systemFile.h>
#include <korvan/frontend/systemRecord.h>

#include <korvan/host.hpp>

#include "cli/activity.h"
#include "cli/runCommand.h"
#include "membership/shapeCatalogue.h"

#include <algorithm>
#include <cmath>
#include <span>

namespace korvan::cli {

using namespace frontend;

namespace {

// Enough points that the curve is smooth at the picture's width, 0.05 apart over the default range.
constexpr int32_t kPictureSamples = 201;
// The help text of --range states these two defaults as literal text, so a change here must be
// made there as well.
constexpr float kPictureLow = 0.0f;
constexpr float kPictureHigh = 10.0f;
// The table's indent: the longest name and room to spare.
constexpr size_t kNameWidth = 10;

// A view into the catalogue entry, not a copy. parameterCount must lie between 0 and the capacity
// of the storage, because first() does not check it.
std::span<const ParameterInfo> parametersOf(const ShapeInfo& shape) {
    return std::span(shape.parameters).first(static_cast<size_t>(shape.parameterCount));
}

// At least one space follows the text even when it fills the width: 10 characters padded to 10
// come out as 11, so the next column never touches it.
std::string padded(std::string_view text, size_t width) {
    std::string out(text);
    out.resize(std::max(width, out.size() + 1), ' ');
    return out;
}

// "[sigma, c]"
std::string symbolList(const ShapeInfo& shape) {
    std::string text;
    for (const ParameterInfo& parameter : parametersOf(shape))
        text += (text.empty() ? "" : ", ") + std::string(parameter.symbol);
    return "[" + text + "]";
}

// "[1.5, 5]"
std::string numberList(std::span<const float> values) {
    // The text built so far tells whether a separator is due: it is empty before the first number
    // only.
    std::string text;
    for (const float value : values) text += (text.empty() ? "" : ", ") + numberText(value);
    return "[" + text + "]";
}

// The length rule, then the value tests in the validator's order.
std::string ruleText(const ShapeInfo& shape) {
    const std::string count = std::to_string(shape.parameterCount);
    std::string text = shape.exactCount ? "exactly " + count + " parameters"
                                        : "at least " + count + " parameters (more are ignored, with a warning)";
    // The first condition is set off from the count by a semicolon, later ones by commas: "exactly
    // 2 parameters; A, B". A shape without value rules ends after the count.
    for (size_t k = 0; k < valueRuleCount(shape); ++k)
        text += (k == 0 ? "; " : ", ") + std::string(shape.valueRules[k].condition);
    return text;
}

// The example holds one value per required parameter, so parameterCount bounds it too.
std::span<const float> exampleOf(const ShapeInfo& shape) {
    return std::span(shape.example).first(static_cast<size_t>(shape.parameterCount));
}

// Four lines: the name with the parameters in order, their meanings, the rule and the formula.
std::string summary(const ShapeInfo& shape) {
    const std::string indent(kNameWidth, ' ');
    std::string meanings;
    for (const ParameterInfo& parameter : parametersOf(shape))
        meanings +=
            (meanings.empty() ? "" : ", ") + std::string(parameter.symbol) + ": " + std::string(parameter.meaning);
    return padded(shape.name, kNameWidth) + std::string(shape.description) + " " + symbolList(shape) + "\n" + indent +
           meanings + "\n" + indent + "rule: " + ruleText(shape) + "\n" + indent + "y = " + std::string(shape.formula) +
           "\n";
}

std::string details(const ShapeInfo& shape) {
    const std::string name(shape.name);
    std::string text =
        name + ": " + std::string(shape.description) + "\nparameters, in this order: " + symbolList(shape) + "\n";
    // The longest symbol plus two spaces: with a longest symbol of 5 characters the column is 7
    // wide, and the meanings line up.
    size_t symbolWidth = 0;
    for (const ParameterInfo& parameter : parametersOf(shape))
        symbolWidth = std::max(symbolWidth, parameter.symbol.size() + 2);
    int position = 1;
    for (const ParameterInfo& parameter : parametersOf(shape))
        text += "  " + std::to_string(position++) + "  " + padded(parameter.symbol, symbolWidth) +
                std::string(parameter.meaning) + "\n";
    // The example is written as the JSON members a system file takes, and the link uses the
    // shape's name as its anchor, so the headings in docs/shapes.md must match the names.
    return text + "rule:     " + ruleText(shape) + "\nformula:  y = " + std::string(shape.formula) +
           "\nexample:  \"type\": \"" + name + "\", \"params\": " + numberList(exampleOf(shape)) +
           "\nmore:     docs/shapes.md#" + name + "\n";
}

std::string table() {
    std::string text =
        "Built-in membership function shapes, their parameters in the order \"params\" lists them.\n"
        "`korvan shapes NAME` shows one in full; docs/shapes.md draws each and gives its special cases.\n";
    for (const ShapeInfo& shape : kShapeCatalogue) text += "\n" + summary(shape);
    return text;
}

std::string shapeNames() {
    std::string names;
    for (const ShapeInfo& shape : kShapeCatalogue) names += (names.empty() ? "" : ", ") + std::string(shape.name);
    return names;
}

// "1,2.5,3" as singles, converted as the system file converts numbers.
std::vector<float> numbersOf(const std::string& text, const std::string& option) {
    const std::vector<std::string> fields = splitList(text);
    std::vector<float> numbers;
    // Each field is labelled with its option and its position counted from 1: the second field of
    // --params is "--params: value 2".
    for (size_t i = 0; i < fields.size(); ++i)
        numbers.push_back(parseSingleText(fields[i], option + ": value " + std::to_string(i + 1)));
    return numbers;
}

// The picture's x axis: --range, or 0 to 10.
VariableSpec pictureAxis(const std::string& range) {
    VariableSpec axis{"x", kPictureLow, kPictureHigh, {}, {}};
    if (range.empty()) return axis;
    // A range can fail on its width alone: -3e38,3e38 has finite ends, but their distance of 6e38
    // overflows a single to infinity. Equal ends and NaN fail the LOW < HIGH test.
    const std::vector<float> ends = numbersOf(range, "--range");
    // The sample points step from low by fractions of the width: finite exactly when the width is.
    if (ends.size() != 2 || !(std::isfinite(ends[0]) && std::isfinite(ends[1]) && ends[0] < ends[1]) ||
        !std::isfinite(ends[1] - ends[0]))
        throw SystemFileError("--range " + quotedText(range) + ": expected LOW,HIGH, finite with LOW < HIGH");
    axis.low = ends[0];
    axis.high = ends[1];
    return axis;
}

// A dashed mark at every parameter that is a point on the x axis.
std::vector<PictureMark> positionMarks(const ShapeInfo& shape, const std::vector<float>& params) {
    std::vector<PictureMark> marks;
    // --params may give more or fewer values than the shape has parameters. The smaller count
    // keeps both lookups in range, and surplus values get no mark.
    for (size_t k = 0; k < std::min(params.size(), parametersOf(shape).size()); ++k) {
        if (shape.parameters[k].position && std::isfinite(params[k]))
            marks.push_back({std::string(shape.parameters[k].symbol) + " = " + numberText(params[k]), params[k]});
    }
    return marks;
}

// --plot: the shape sampled through the module, as the run's plot samples membership functions.
CallOutcome drawShape(const ShapesOptions& options, const ShapeInfo& shape, std::ostream& err) {
    const std::string name(shape.name);
    const std::vector<float> params = options.params.empty()
                                          ? std::vector<float>(exampleOf(shape).begin(), exampleOf(shape).end())
                                          : numbersOf(options.params, "--params");
    VariableSpec axis = pictureAxis(options.range);
    // The shape's name serves as both the function's name and its type. This must be set before
    // the axis is copied into system.outputs below, or the module would get an output without a
    // function.
    axis.mfs = {MembershipFunctionSpec{name, name, params}};
    SystemSpec system;
    system.numSamples = kPictureSamples;
    system.outputs = {axis};
    const std::string modulePath = options.modulePath.empty() ? defaultModulePath() : options.modulePath;
    setActivity("loading " + modulePath);
    const std::shared_ptr<LoadedModule> module = loadModule(modulePath);
    setActivity("drawing " + options.plotPath);
    MembershipCurves curves;
    // Only errors the module raises while evaluating become Raised; a failure to load it or to
    // write the file leaves as its own exception. Returning here also means that no picture is
    // written for refused parameters.
    try {
        curves = membershipCurves(*module, system);
    } catch (const HostError& raised) {
        err << "korvan shapes: " << name << " " << numberList(params) << ": the module raised an error\n";
        printError(err, raised.record());
        return CallOutcome::Raised;
    }
    const std::string title = name + " " + symbolList(shape) + " = " + numberList(params);
    // Index 0 is the single output and its single function. Points and curve both come from the
    // same system, so they agree in number and position.
    writeOutputFile(options.plotPath, renderShapePicture(title, axis, samplePoints(system)[0], curves[0][0],
                                                         positionMarks(shape, params)));
    return CallOutcome::Returned;
}

}  // namespace

CLI::App* addShapesCommand(CLI::App& app, ShapesOptions& options) {
    CLI::App* command = app.add_subcommand(
        "shapes",
        "List the built-in membership function shapes: each one's parameters in order with their meanings, the "
        "rule its validation applies and its formula; with NAME, that shape in full.");
    command->footer("The pictures and every special case: docs/shapes.md.");
    // CLI11 takes an empty string from a validator as acceptance and any other as the usage
    // error's message.
    const CLI::Validator known(
        [](std::string& name) {
            return findShape(name) != nullptr
                       ? std::string()
                       : "unknown shape " + quotedText(name) + "; the built-in shapes are " + shapeNames();
        },
        "SHAPE");
    CLI::Option* name = command->add_option("NAME", options.name, "The shape to show in full")->check(known);
    // The needs() calls form a chain: --params, --range and --module require --plot, which
    // requires NAME, which the check has matched to a shape. runShapes dereferences the shape on
    // the strength of this.
    CLI::Option* plot = command
                            ->add_option("--plot", options.plotPath,
                                         "Also draw the shape NAME into this SVG file, sampled through the module")
                            ->needs(name);
    command
        ->add_option("--params", options.params,
                     "The parameters to draw, in the shape's order, separated by commas (default: the example)")
        ->needs(plot);
    command->add_option("--range", options.range, "The x range drawn, LOW,HIGH (default: 0,10)")->needs(plot);
    command
        ->add_option("--module", options.modulePath,
                     std::string("The module file that evaluates the shape (default: ") + kDefaultModuleHelp + ")")
        ->needs(plot);
    return command;
}

CallOutcome runShapes(const ShapesOptions& options, std::ostream& out, std::ostream& err) {
    // An empty name finds no shape, which selects the table.
    const ShapeInfo* shape = findShape(options.name);
    out << (shape == nullptr ? table() : details(*shape));
    if (options.plotPath.empty()) return CallOutcome::Returned;
    // The shape is not null here, as parsing refuses --plot without a known NAME. A caller that
    // fills ShapesOptions by hand must keep to the same rule.
    return drawShape(options, *shape, err);
}

}  // namespace korvan::cli
