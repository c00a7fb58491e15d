#include "codegen/applyMamdaniImplicationMethod.h"

#include <algorithm>
#include <cstddef>

#include "codegen/outputMFCache.h"
#include "gateway/hostValueExport.h"
#include "membership/charCopy.h"
#include "runtime/checks.h"
#include "runtime/heldHostValue.h"
#include "runtime/sites.h"

namespace {

constexpr const char* kMain = "applyMamdaniImplicationMethod";
constexpr const char* kImplication = "applyImplication";
constexpr const char* kFile = "codegen/applyMamdaniImplicationMethod";
constexpr const char* kRepmatFile = "elmat/repmat";

// The three arguments of the host method, built in temporaries that all (output, rule) pairs reuse.
struct HostArguments {
    DynamicArray<char>* name;
    DynamicArray<float>* column;
    DynamicArray<float>* strengths;
};

// One method applied over every (output, rule) pair, and the result it writes. Every column of out is
// written once: columns 1..ready hold their final values (a rule's, or their initial zeros); columns
// arrive in non-decreasing order, so every column after `ready` is still untouched and gets its zeros when
// it is opened or when the pass ends.
struct Implication {
    ImplicationMethod method;
    const FisRecord* fis;
    const DynamicArray<float>* antecedentOutputs;  // the rules' firing strengths
    const DynamicArray<float>* cache;              // what the bounds are tested against
    const DynamicArray<float>* byFunction;         // the cache transposed, what the values are read from
    DynamicArray<float>* out;
    int32_t ready;
    // Made only for the host method, and held apart: the host keeps the addresses of their slots, and a
    // record whose address the host may hold is read from memory again after every host call.
    HostArguments* arguments;
};

// ---- The result, written once ----

float* columnStart(const DynamicArray<float>* out, int32_t col) {
    return out->data + static_cast<ptrdiff_t>(col - 1) * out->size[0];
}

// Column col for a rule that writes its rows 1..written: when the column is opened, the columns before it
// and its rows after `written` get their zeros.
float* openColumn(Implication& implication, int32_t col, int32_t written) {
    DynamicArray<float>* out = implication.out;
    float* column = columnStart(out, col);
    if (col > implication.ready) {
        std::fill(columnStart(out, implication.ready + 1), column, 0.0f);
        std::fill(column + written, column + out->size[0], 0.0f);
        implication.ready = col;
    }
    return column;
}

void zeroColumn(Implication& implication, int32_t col) {
    const int32_t rows = implication.out->size[0];
    std::fill_n(openColumn(implication, col, rows), rows, 0.0f);
}

void zeroRemainingColumns(Implication& implication) {
    const DynamicArray<float>* out = implication.out;
    const int32_t cols = out->size[1];
    // The end is taken from the last column's start: cols + 1 overflows for 2147483647 empty columns.
    if (cols > implication.ready)
        std::fill(columnStart(out, implication.ready + 1), columnStart(out, cols) + out->size[0], 0.0f);
}

// ---- One column of membership values ----

// Rule r's output set for one output: cache row `row`, complemented when the consequent is negative.
struct RuleSet {
    int32_t r;
    int32_t row;
    bool complemented;
};

// 1 - v where that is above 0, else +0: NaN and values from 1 up give +0.
inline float complement(float v) {
    const float t = 1.0f - v;
    return t > 0.0f ? t : 0.0f;
}

// column(s) = limit(v) with v the function's value at sample s, complemented first when Complemented.
template <bool Complemented, typename Limit>
void fillColumn(float* column, const float* values, int32_t count, Limit limit) {
    for (int32_t s = 0; s < count; ++s) {
        float v = values[s];
        if constexpr (Complemented) v = complement(v);
        column[s] = limit(v);
    }
}

template <typename Limit>
void fillColumn(float* column, const DynamicArray<float>* byFunction, const RuleSet& set, int32_t count, Limit limit) {
    if (count < 1) return;
    const float* values = byFunction->data + static_cast<ptrdiff_t>(set.row - 1) * byFunction->size[0];
    if (set.complemented)
        fillColumn<true>(column, values, count, limit);
    else
        fillColumn<false>(column, values, count, limit);
}

// The cache transposed, so that each function's samples lie side by side and a column reads them in order.
void transposeCache(const StackFrame* frame, const DynamicArray<float>* cache, DynamicArray<float>* byFunction) {
    const int32_t functions = cache->size[0];
    const int32_t samples = cache->size[1];
    resize2D(frame, byFunction, samples, functions, KORVAN_CHECK_AT(kMain, kFile));
    // Without samples there is nothing to move, however many functions the record declares.
    if (samples == 0) return;
    for (int32_t row = 0; row < functions; ++row) {
        float* target = byFunction->data + static_cast<ptrdiff_t>(row) * samples;
        for (int32_t s = 0; s < samples; ++s) target[s] = cache->data[row + static_cast<ptrdiff_t>(s) * functions];
    }
}

// The tests of the first sample, in order: the offset, the cache element, the result element. Along the
// column only the sample subscript varies, so the rest of the range is tested once by checkSampleRange.
int32_t checkFirstSample(const StackFrame* frame, const Implication& implication, int32_t o, int32_t k, int32_t col) {
    const DynamicArray<int32_t>* offsets = implication.fis->numCumOutputMFs;
    const DynamicArray<float>* cache = implication.cache;
    const DynamicArray<float>* out = implication.out;
    checkUpper(o, offsets->size[1], KORVAN_BOUNDS_AT(kImplication, kFile), frame);
    const int32_t row = saturatingAdd(k, saturatingAbs(offsets->data[o - 1]));
    checkUpper(row, cache->size[0], KORVAN_BOUNDS_AT(kImplication, kFile), frame);
    checkUpper(1, cache->size[1], KORVAN_BOUNDS_AT(kImplication, kFile), frame);
    checkUpper(1, out->size[0], KORVAN_BOUNDS_AT(kImplication, kFile), frame);
    checkUpper(col, out->size[1], KORVAN_BOUNDS_AT(kImplication, kFile), frame);
    return row;
}

// Samples 2..count: at the first sample beyond either extent, the cache's column test comes first.
void checkSampleRange(const StackFrame* frame, const Implication& implication, int32_t count) {
    const int32_t cacheCols = implication.cache->size[1];
    const int32_t outRows = implication.out->size[0];
    if (cacheCols <= outRows)
        checkLoopUpper(count, cacheCols, KORVAN_BOUNDS_AT(kImplication, kFile), frame);
    else
        checkLoopUpper(count, outRows, KORVAN_BOUNDS_AT(kImplication, kFile), frame);
}

// ---- The host-named method ----

// count copies of w, as a vector.
void repmat(const StackFrame* frame, float w, int32_t count, DynamicArray<float>* copies) {
    checkNonNegative(count, KORVAN_NONNEGATIVE_AT("repmat", kRepmatFile), frame);
    const int32_t old = numelOf(copies);
    copies->size[0] = count;
    ensureCapacity(frame, copies, old, KORVAN_CHECK_AT("repmat", kRepmatFile));
    std::fill_n(copies->data, count, w);
}

void copyColumn(const StackFrame* frame, const float* column, int32_t rows, DynamicArray<float>* copy) {
    const int32_t old = numelOf(copy);
    copy->size[0] = rows;
    ensureCapacity(frame, copy, old, KORVAN_CHECK_AT(kMain, kFile));
    std::copy_n(column, rows, copy->data);
}

// feval(inputs) for one result, from the frame `call`. The call's site and its check site are written side by
// side where callFeval is called, so both entries that a failing host function leaves name that line.
HostArray callFeval(StackFrame* call, const StackSite* site, HostArray (&inputs)[3], const CheckSite* check) {
    return callHostFunction(at(call, site), 1, nullptr, 3, inputs, "feval", true, check);
}

// feval(impMethod, column, strengths). The inputs are held until the call, which consumes them.
HostArray callHostMethod(const StackFrame* frame, HostArguments& arguments) {
    HostArray name = exportCharRow(frame, arguments.name);
    holdHostValue(frame, &name);
    HostArray strengths = exportSingleVector(arguments.strengths);
    holdHostValue(frame, &strengths);
    HostArray column = exportSingleVector(arguments.column);
    holdHostValue(frame, &column);
    HostArray inputs[3] = {passHostValue(frame, &name), passHostValue(frame, &column),
                           passHostValue(frame, &strengths)};
    StackFrame call = childFrame(frame, nullptr);
    return callFeval(&call, KORVAN_STACK_AT(kImplication, kFile), inputs, KORVAN_CHECK_AT(kImplication, kFile));
}

// column(1..L) := the host method's vector for (the column as it stands, the rule's strengths); a vector
// longer than the column is rejected, a shorter one leaves the rows below it as they are.
void applyHostMethod(const StackFrame* frame, Implication& implication, const RuleSet& set, float* column) {
    const FisRecord* fis = implication.fis;
    const DynamicArray<float>* antecedentOutputs = implication.antecedentOutputs;
    HostArguments& arguments = *implication.arguments;
    const int32_t rows = implication.out->size[0];
    StackFrame call = childFrame(frame, nullptr);
    charCopy(at(&call, KORVAN_STACK_AT(kImplication, kFile)), fis->impMethod, arguments.name);
    checkUpper(set.r, antecedentOutputs->size[0], KORVAN_BOUNDS_AT(kImplication, kFile), frame);
    repmat(at(&call, KORVAN_STACK_AT(kImplication, kFile)), antecedentOutputs->data[set.r - 1], fis->numSamples,
           arguments.strengths);
    copyColumn(frame, column, rows, arguments.column);

    HostArray result = callHostMethod(frame, arguments);
    holdHostValue(frame, &result);
    HostArray values = coerceToClass(result, "single");
    holdHostValue(frame, &values);
    static constexpr ValuePath path{"<output of feval>", nullptr, false};
    const int32_t unbounded = -1;
    const bool variable = true;
    int32_t length = 0;
    checkVarSizeBuiltIn(frame, &path, values, "single", false, 1, &unbounded, &variable, &length);
    if (length > rows) {
        const int32_t slice[1] = {rows};
        const int32_t returned[1] = {length};
        subAssignSizeCheck(slice, 1, returned, 1, KORVAN_EXTENT_AT(kImplication, kFile), frame);
    }
    importArray(frame, values, column, 4, false);
    dropHostValue(frame, &values);
    dropHostValue(frame, &result);
}

void createHostArguments(const StackFrame* frame, HostArguments& arguments) {
    initArray(frame, &arguments.name, 2, KORVAN_CHECK_AT(kMain, kFile), true);
    initArray(frame, &arguments.column, 1, KORVAN_CHECK_AT(kMain, kFile), true);
    initArray(frame, &arguments.strengths, 1, KORVAN_CHECK_AT(kMain, kFile), true);
}

void freeHostArguments(const StackFrame* frame, HostArguments& arguments) {
    freeArray(frame, &arguments.name);
    freeArray(frame, &arguments.column);
    freeArray(frame, &arguments.strengths);
}

// ---- One (output, rule) column ----

// Column col(o, r) = base + r: the bounds are tested against the cache, the values read from its copy.
void applyRule(const StackFrame* frame, Implication& implication, int32_t o, int32_t r, int32_t base) {
    const FisRecord* fis = implication.fis;
    const DynamicArray<float>* consequent = fis->consequent;
    checkUpper(r, consequent->size[0], KORVAN_BOUNDS_AT(kImplication, kFile), frame);
    checkUpper(o, consequent->size[1], KORVAN_BOUNDS_AT(kImplication, kFile), frame);
    const float c = consequent->data[(r - 1) + static_cast<ptrdiff_t>(o - 1) * consequent->size[0]];
    const int32_t k = singleToInt32(scalarRound(scalarAbs(c)));
    const int32_t col = saturatingAdd(base, r);
    const DynamicArray<float>* out = implication.out;
    if (k == 0) {
        checkUpper(col, out->size[1], KORVAN_BOUNDS_AT(kImplication, kFile), frame);
        zeroColumn(implication, col);
        return;
    }

    const int32_t count = fis->numSamples;
    StackFrame call = childFrame(frame, nullptr);
    loopBoundCheck(at(&call, KORVAN_STACK_AT(kImplication, kFile)), count);
    RuleSet set{r, 0, c < 0.0f};
    if (count >= 1) set.row = checkFirstSample(frame, implication, o, k, col);

    const DynamicArray<float>* byFunction = implication.byFunction;
    if (implication.method == ImplicationMethod::HostFunction) {
        if (count >= 1) checkSampleRange(frame, implication, count);
        checkUpper(col, out->size[1], KORVAN_BOUNDS_AT(kImplication, kFile), frame);
        const int32_t written = count >= 1 ? count : 0;
        float* column = openColumn(implication, col, written);
        fillColumn(column, byFunction, set, written, [](float v) { return v; });
        applyHostMethod(frame, implication, set, column);
        return;
    }
    if (count < 1) return;
    const DynamicArray<float>* antecedentOutputs = implication.antecedentOutputs;
    checkUpper(r, antecedentOutputs->size[0], KORVAN_BOUNDS_AT(kImplication, kFile), frame);
    const float w = antecedentOutputs->data[r - 1];
    checkSampleRange(frame, implication, count);
    float* column = openColumn(implication, col, count);
    if (implication.method == ImplicationMethod::Product)
        fillColumn(column, byFunction, set, count, [w](float v) { return v * w; });
    else if (scalarIsNaN(w))
        fillColumn(column, byFunction, set, count, [](float v) { return v; });
    else
        // With w a number, "w when v > w or v is NaN" is "v unless v <= w".
        fillColumn(column, byFunction, set, count, [w](float v) { return v <= w ? v : w; });
}

}  // namespace

void applyMamdaniImplicationMethod(const StackFrame* frame, DynamicArray<float>* antecedentOutputs, FisRecord* fis,
                                   DynamicArray<float>* outputSamplePoints, DynamicArray<float>* out) {
    heapRefEnter(frame);
    DynamicArray<float>* cache = nullptr;
    initArray(frame, &cache, 2, KORVAN_CHECK_AT(kMain, kFile), true);
    StackFrame call = childFrame(frame, nullptr);
    createMamdaniOutputMFCache(at(&call, KORVAN_STACK_AT(kMain, kFile)), fis->outputMF, fis->numSamples,
                               fis->numOutputs, fis->numOutputMFs, fis->numCumOutputMFs, outputSamplePoints, cache);
    if (equalsLiteral(fis->impMethod, "min", 3))
        applyImplication(at(&call, KORVAN_STACK_AT(kMain, kFile)), ImplicationMethod::Minimum, antecedentOutputs, fis,
                         cache, out);
    else if (equalsLiteral(fis->impMethod, "prod", 4))
        applyImplication(at(&call, KORVAN_STACK_AT(kMain, kFile)), ImplicationMethod::Product, antecedentOutputs, fis,
                         cache, out);
    else
        applyImplication(at(&call, KORVAN_STACK_AT(kMain, kFile)), ImplicationMethod::HostFunction, antecedentOutputs,
                         fis, cache, out);
    freeArray(frame, &cache);
    heapRefLeave(frame);
}

void applyImplication(const StackFrame* frame, ImplicationMethod method, DynamicArray<float>* antecedentOutputs,
                      FisRecord* fis, DynamicArray<float>* cache, DynamicArray<float>* out) {
    checkNonNegative(fis->orrSize[0], KORVAN_NONNEGATIVE_AT(kImplication, kFile), frame);
    checkNonNegative(fis->orrSize[1], KORVAN_NONNEGATIVE_AT(kImplication, kFile), frame);
    resize2D(frame, out, fis->orrSize[0], fis->orrSize[1], KORVAN_CHECK_AT(kMain, kFile));
    DynamicArray<float>* byFunction = nullptr;
    initArray(frame, &byFunction, 2, KORVAN_CHECK_AT(kMain, kFile), true);
    transposeCache(frame, cache, byFunction);
    HostArguments arguments{};
    Implication implication{method, fis, antecedentOutputs, cache, byFunction, out, 0, &arguments};

    StackFrame call = childFrame(frame, nullptr);
    loopBoundCheck(at(&call, KORVAN_STACK_AT(kImplication, kFile)), fis->numOutputs);
    const bool hostMethod = method == ImplicationMethod::HostFunction;
    if (hostMethod) createHostArguments(frame, arguments);
    for (int32_t o = 1; o <= fis->numOutputs; ++o) {
        const int32_t base = saturatingMultiply(o - 1, fis->numRules);
        loopBoundCheck(at(&call, KORVAN_STACK_AT(kImplication, kFile)), fis->numRules);
        for (int32_t r = 1; r <= fis->numRules; ++r) applyRule(frame, implication, o, r, base);
    }
    zeroRemainingColumns(implication);
    if (hostMethod) freeHostArguments(frame, arguments);
    freeArray(frame, &byFunction);
}
