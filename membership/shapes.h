// The built-in membership-function shapes and their parameter validators.
// Every shape takes the sample points x (1 x n), the parameter row params (1 x m) and the result y, which
// it validates params for, sizes to 1 x n and fills. Arithmetic is single precision in the order each
// unit states; comparisons are plain IEEE comparisons, so NaN fails every ordered test.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <string_view>

#include "membership/shapeCatalogue.h"
#include "runtime/dynamicArray.h"
#include "runtime/sites.h"

// ---- Validators: too few parameters, then contradictory values, raise; surplus ones warn. ----

void validateTriMFParameterValues(const StackFrame* frame, const DynamicArray<float>* params);
void validateTrapMFParameterValues(const StackFrame* frame, const DynamicArray<float>* params);
void validateGaussMFParameterValues(const StackFrame* frame, const DynamicArray<float>* params);
void validateGBellMFParameterValues(const StackFrame* frame, const DynamicArray<float>* params);
void validateSigMFParameterValues(const StackFrame* frame, const DynamicArray<float>* params);
void validateSMFParameterValues(const StackFrame* frame, const DynamicArray<float>* params);
void validateZMFParameterValues(const StackFrame* frame, const DynamicArray<float>* params);
void validateLinSMFParameterValues(const StackFrame* frame, const DynamicArray<float>* params);
void validateLinZMFParameterValues(const StackFrame* frame, const DynamicArray<float>* params);
void validateGauss2MFParameterValues(const StackFrame* frame, const DynamicArray<float>* params);
void validateDSigMFParameterValues(const StackFrame* frame, const DynamicArray<float>* params);
void validatePSigMFParameterValues(const StackFrame* frame, const DynamicArray<float>* params);
void validatePiMFParameterValues(const StackFrame* frame, const DynamicArray<float>* params);

// The warning that parameters beyond the first usedCount are ignored: "message" builds it from the
// identifier, the shape's description and the count, "warning" issues it. The two sites name the
// validator's calls of those host functions.
void warnRedundantParamValues(const StackFrame* frame, std::string_view description, double usedCount,
                              const CheckSite* messageSite, const CheckSite* warningSite);

// The host function "message" with (identifier, description, count); consumes them, returns the message.
HostArray hostMessage(const StackFrame* frame, HostArray identifier, HostArray description, HostArray count,
                      const CheckSite* site);
// The host function "warning" with the message; consumes it.
void hostWarning(const StackFrame* frame, HostArray message, const CheckSite* site);

// ---- Shapes ----

void trimf(const StackFrame* frame, const DynamicArray<float>* x, const DynamicArray<float>* params,
           DynamicArray<float>* y);
void trapmf(const StackFrame* frame, const DynamicArray<float>* x, const DynamicArray<float>* params,
            DynamicArray<float>* y);
void gaussmf(const StackFrame* frame, const DynamicArray<float>* x, const DynamicArray<float>* params,
             DynamicArray<float>* y);
void sigmf(const StackFrame* frame, const DynamicArray<float>* x, const DynamicArray<float>* params,
           DynamicArray<float>* y);
// The second factor goes to secondFactor, a temporary row of the caller.
void psigmf(const StackFrame* frame, const DynamicArray<float>* x, const DynamicArray<float>* params,
            DynamicArray<float>* y, DynamicArray<float>* secondFactor);
void linsmf(const StackFrame* frame, const DynamicArray<float>* x, const DynamicArray<float>* params,
            DynamicArray<float>* y);
void linzmf(const StackFrame* frame, const DynamicArray<float>* x, const DynamicArray<float>* params,
            DynamicArray<float>* y);
void dsigmf(const StackFrame* frame, const DynamicArray<float>* x, const DynamicArray<float>* params,
            DynamicArray<float>* y);
void gauss2mf(const StackFrame* frame, const DynamicArray<float>* x, const DynamicArray<float>* params,
              DynamicArray<float>* y);
void gbellmf(const StackFrame* frame, const DynamicArray<float>* x, const DynamicArray<float>* params,
             DynamicArray<float>* y);
void smf(const StackFrame* frame, const DynamicArray<float>* x, const DynamicArray<float>* params,
         DynamicArray<float>* y);
void zmf(const StackFrame* frame, const DynamicArray<float>* x, const DynamicArray<float>* params,
         DynamicArray<float>* y);
void pimf(const StackFrame* frame, const DynamicArray<float>* x, const DynamicArray<float>* params,
          DynamicArray<float>* y);

// A shape as the dispatcher calls it: temporary is a row of the dispatcher's that only psigmf uses.
using ShapeRoutine = void (*)(const StackFrame* frame, const DynamicArray<float>* x, const DynamicArray<float>* params,
                              DynamicArray<float>* y, DynamicArray<float>* temporary);

// A shape of the plain form (frame, x, params, y) as a ShapeRoutine.
template <void (*shape)(const StackFrame*, const DynamicArray<float>*, const DynamicArray<float>*,
                        DynamicArray<float>*)>
void withoutTemporary(const StackFrame* frame, const DynamicArray<float>* x, const DynamicArray<float>* params,
                      DynamicArray<float>* y, DynamicArray<float>*) {
    shape(frame, x, params, y);
}

// The routine of each kShapeCatalogue entry, in its order.
inline constexpr std::array<ShapeRoutine, kShapeCatalogue.size()> kShapeRoutines{
    &withoutTemporary<&trimf>,  &withoutTemporary<&trapmf>,   &withoutTemporary<&gaussmf>, &withoutTemporary<&gbellmf>,
    &withoutTemporary<&sigmf>,  &withoutTemporary<&smf>,      &withoutTemporary<&zmf>,     &withoutTemporary<&linsmf>,
    &withoutTemporary<&linzmf>, &withoutTemporary<&gauss2mf>, &withoutTemporary<&dsigmf>,  &psigmf,
    &withoutTemporary<&pimf>,
};

// ---- Pieces shared by the shapes ----

// whenTrue if condition holds, else whenFalse, bit for bit. Both operands are always computed, so a loop
// of piecewise formulas has no branch and vectorises. With blend instructions (SSE4.1 and later) the
// compiler turns the plain choice into one blend; without them it keeps a branch unless the choice is
// made on the bits.
inline float selectValue(bool condition, float whenTrue, float whenFalse) {
#if defined(__SSE4_1__)
    return condition ? whenTrue : whenFalse;
#else
    const uint32_t mask = 0u - static_cast<uint32_t>(condition);
    return std::bit_cast<float>((std::bit_cast<uint32_t>(whenTrue) & mask) |
                                (std::bit_cast<uint32_t>(whenFalse) & ~mask));
#endif
}

// A parameter validator of the list above.
using ParameterValidator = void (*)(const StackFrame* frame, const DynamicArray<float>* params);

// The openings below take the shape's sites first after the frame, so that the site macros stand in the
// first line of the shape's call.

// validate(params) in a frame below frame at validateCall, then y sized to 1 x n for the n points of x
// (at resizeSite); returns n.
int32_t validatedRow(const StackFrame* frame, const StackSite* validateCall, const CheckSite* resizeSite,
                     ParameterValidator validate, const DynamicArray<float>* x, const DynamicArray<float>* params,
                     DynamicArray<float>* y);

// The sites of a shape's opening steps, the shape's own: its call of the validator, the sizing of y and
// the loop-bound tests against x and y.
struct LoopRowSites {
    const StackSite* validateCall;
    const CheckSite* resize;
    const BoundsCheckSite* xLoop;
    const BoundsCheckSite* yLoop;
};

// The LoopRowSites of the shape `function`, stamped with the line where the macro stands: the line of the
// call that takes them.
#define KORVAN_LOOP_ROW_SITES_AT(function, file)                                                                      \
    (LoopRowSites{KORVAN_STACK_AT(function, file), KORVAN_CHECK_AT(function, file), KORVAN_BOUNDS_AT(function, file), \
                  KORVAN_BOUNDS_AT(function, file)})

// validatedRow, then the loop bound n tested against the columns of x and of y: the opening of a shape
// whose loop reads x and writes y alone. Returns n.
int32_t validatedLoopRow(const StackFrame* frame, const LoopRowSites& sites, ParameterValidator validate,
                         const DynamicArray<float>* x, const DynamicArray<float>* params, DynamicArray<float>* y);

// *row := a new two-dimensional row registered in frame's cleanup scope (at createSite), sized 1 x n (at
// resizeSite).
template <typename T>
void createRow(const StackFrame* frame, DynamicArray<T>** row, int32_t n, const CheckSite* createSite,
               const CheckSite* resizeSite) {
    initArray(frame, row, 2, createSite, true);
    resize2D(frame, *row, 1, n, resizeSite);
}

// The loop bound n tested against the columns of x (at xSite), then of row (at rowSite).
void checkRowLoops(const StackFrame* frame, int32_t n, const DynamicArray<float>* x, const DynamicArray<float>* row,
                   const BoundsCheckSite* xSite, const BoundsCheckSite* rowSite);

// row(j) := exp(row(j)) for every element, by the host's single-precision exponential.
void expInPlace(const StackFrame* frame, DynamicArray<float>* row);

// row := 1 x n with row(i) = -((x(i) - c) * (x(i) - c)) / ((sigma * sigma) + (sigma * sigma)): the
// Gaussian's exponent, negated before the one division.
void gaussianExponent(const StackFrame* frame, const DynamicArray<float>* x, float sigma, float c,
                      DynamicArray<float>* row);

// row := 1 x n with row(i) = 1 / (1 + exp((x(i) - c) * (-a))).
void sigmoidCurve(const StackFrame* frame, const DynamicArray<float>* x, float a, float c, DynamicArray<float>* row);

// The calls of a two-sigmoid shape: its validator, its first sigmoid and its second.
struct SigmoidPairSites {
    const StackSite* validateCall;
    const StackSite* firstCall;
    const StackSite* secondCall;
};

// The SigmoidPairSites of the shape `function`, stamped with the line of the call that takes them.
#define KORVAN_SIGMOID_PAIR_SITES_AT(function, file)                                    \
    (SigmoidPairSites{KORVAN_STACK_AT(function, file), KORVAN_STACK_AT(function, file), \
                      KORVAN_STACK_AT(function, file)})

// validate(params) below frame, then first := the sigmoid (p(1), p(2)) and second := the sigmoid
// (p(3), p(4)).
void validatedSigmoidPair(const StackFrame* frame, const SigmoidPairSites& sites, ParameterValidator validate,
                          const DynamicArray<float>* x, const DynamicArray<float>* params, DynamicArray<float>* first,
                          DynamicArray<float>* second);
