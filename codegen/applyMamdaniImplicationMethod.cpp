#include "codegen/applyMamdaniImplicationMethod.h"

#include <algorithm>
#include <cstddef>

#include "codegen/outputMFCache.h"
#include "gateway/hostValueExport.h"
#include "runtime/heldHostValue.h"
#include "membership/charCopy.h"
#include "runtime/checks.h"

namespace {

constexpr const char* kMain = "applyMamdaniImplicationMethod";
constexpr const char* kImplication = "applyImplication";
constexpr const char* kFile = "codegen/applyMamdaniImplicationMethod";
constexpr const char* kRepmatFile = "elmat/repmat";

constexpr CheckSite kCacheSite = KORVAN_CHECK_SITE(kMain, kFile);
constexpr StackSite kCacheCall = KORVAN_STACK_SITE(kMain, kFile);
constexpr StackSite kMinimumCall = KORVAN_STACK_SITE(kMain, kFile);
constexpr StackSite kProductCall = KORVAN_STACK_SITE(kMain, kFile);
constexpr StackSite kHostMethodCall = KORVAN_STACK_SITE(kMain, kFile);

constexpr ValueCheckSite kResultSizeSite = KORVAN_NONNEGATIVE_SITE(kImplication, kFile);
constexpr CheckSite kResultSite = KORVAN_CHECK_SITE(kMain, kFile);
constexpr CheckSite kArgumentsSite = KORVAN_CHECK_SITE(kMain, kFile);
constexpr CheckSite kByFunctionSite = KORVAN_CHECK_SITE(kMain, kFile);
constexpr StackSite kOutputLoop = KORVAN_STACK_SITE(kImplication, kFile);
constexpr StackSite kRuleLoop = KORVAN_STACK_SITE(kImplication, kFile);
constexpr BoundsCheckSite kConsequentSite = KORVAN_BOUNDS_SITE(kImplication, kFile);
constexpr BoundsCheckSite kEmptyColumnSite = KORVAN_BOUNDS_SITE(kImplication, kFile);
constexpr StackSite kSampleLoop = KORVAN_STACK_SITE(kImplication, kFile);
constexpr BoundsCheckSite kOffsetSite = KORVAN_BOUNDS_SITE(kImplication, kFile);
constexpr BoundsCheckSite kCacheReadSite = KORVAN_BOUNDS_SITE(kImplication, kFile);
constexpr BoundsCheckSite kResultWriteSite = KORVAN_BOUNDS_SITE(kImplication, kFile);
constexpr BoundsCheckSite kStrengthSite = KORVAN_BOUNDS_SITE(kImplication, kFile);
constexpr BoundsCheckSite kHostColumnSite = KORVAN_BOUNDS_SITE(kImplication, kFile);
constexpr StackSite kCharCall = KORVAN_STACK_SITE(kImplication, kFile);
constexpr BoundsCheckSite kHostStrengthSite = KORVAN_BOUNDS_SITE(kImplication, kFile);
constexpr StackSite kRepmatCall = KORVAN_STACK_SITE(kImplication, kFile);
constexpr CheckSite kColumnCopySite = KORVAN_CHECK_SITE(kMain, kFile);
constexpr StackSite kFevalCall = KORVAN_STACK_SITE(kImplication, kFile);
constexpr CheckSite kFevalSite = KORVAN_CHECK_SITE(kImplication, kFile);
constexpr ExtentCheckSite kReturnedLengthSite = KORVAN_EXTENT_SITE(kImplication, kFile);

constexpr ValueCheckSite kRepmatCountSite = KORVAN_NONNEGATIVE_SITE("repmat", kRepmatFile);
constexpr CheckSite kRepmatSite = KORVAN_CHECK_SITE("repmat", kRepmatFile);

// ---- The result, written once ----

// Columns 1..ready of out have been written (by a rule, or with their initial zeros). Columns arrive in
// non-decreasing order, so every column after `ready` is still untouched and needs its zeros only once.
struct ColumnCursor {
    DynamicArray<float>* out;
    int32_t ready;
};

float* columnStart(const DynamicArray<float>* out, int32_t col) {
    return out->data + static_cast<ptrdiff_t>(col - 1) * out->size[0];
}

// Column col (within out) for a rule that writes its rows 1..written: the untouched columns before it and,
// when it is untouched itself, its rows after `written` get their initial zeros.
float* openColumn(ColumnCursor& cursor, int32_t col, int32_t written) {
    float* column = columnStart(cursor.out, col);
    if (col > cursor.ready) {
        std::fill(columnStart(cursor.out, cursor.ready + 1), column, 0.0f);
        std::fill(column + written, column + cursor.out->size[0], 0.0f);
        cursor.ready = col;
    }
    return column;
}

void zeroColumn(ColumnCursor& cursor, int32_t col) {
    const int32_t rows = cursor.out->size[0];
    std::fill_n(openColumn(cursor, col, rows), rows, 0.0f);
}

// The columns that no rule reached keep their initial zeros.
void zeroRemainingColumns(ColumnCursor& cursor) {
    const int32_t cols = cursor.out->size[1];
    // The end is taken from the last column's start: cols + 1 overflows for 2147483647 empty columns.
    if (cols > cursor.ready)
        std::fill(columnStart(cursor.out, cursor.ready + 1), columnStart(cursor.out, cols) + cursor.out->size[0],
                  0.0f);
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
void fillColumn(float* column, const DynamicArray<float>* byFunction, const RuleSet& set, int32_t count,
                Limit limit) {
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
    resize2D(frame, byFunction, samples, functions, &kByFunctionSite);
    // Without samples there is nothing to move, however many functions the record declares.
    if (samples == 0) return;
    for (int32_t row = 0; row < functions; ++row) {
        float* target = byFunction->data + static_cast<ptrdiff_t>(row) * samples;
        for (int32_t s = 0; s < samples; ++s) target[s] = cache->data[row + static_cast<ptrdiff_t>(s) * functions];
    }
}

// The tests of the first sample, in order: the offset, the cache element, the result element. Along the
// column only the sample subscript varies, so the rest of the range is tested once by checkSampleRange.
int32_t checkFirstSample(const StackFrame* frame, const FisRecord* fis, const DynamicArray<float>* cache,
                         const DynamicArray<float>* out, int32_t o, int32_t k, int32_t col) {
    checkUpper(o, fis->numCumOutputMFs->size[1], &kOffsetSite, frame);
    const int32_t row = saturatingAdd(k, saturatingAbs(fis->numCumOutputMFs->data[o - 1]));
    checkUpper(row, cache->size[0], &kCacheReadSite, frame);
    checkUpper(1, cache->size[1], &kCacheReadSite, frame);
    checkUpper(1, out->size[0], &kResultWriteSite, frame);
    checkUpper(col, out->size[1], &kResultWriteSite, frame);
    return row;
}

// Samples 2..count: at the first sample beyond either extent, the cache's column test comes first.
void checkSampleRange(const StackFrame* frame, const DynamicArray<float>* cache, const DynamicArray<float>* out,
                      int32_t count) {
    const int32_t cacheCols = cache->size[1];
    const int32_t outRows = out->size[0];
    if (cacheCols <= outRows)
        checkLoopUpper(count, cacheCols, &kCacheReadSite, frame);
    else
        checkLoopUpper(count, outRows, &kResultWriteSite, frame);
}

// ---- The host-named method ----

// The three arguments of the host method, built in temporaries that all (output, rule) pairs reuse.
struct HostArguments {
    DynamicArray<char>* name;
    DynamicArray<float>* column;
    DynamicArray<float>* strengths;
};

// count copies of w, as a vector.
void repmat(const StackFrame* frame, float w, int32_t count, DynamicArray<float>* copies) {
    checkNonNegative(count, &kRepmatCountSite, frame);
    const int32_t old = numelOf(copies);
    copies->size[0] = count;
    ensureCapacity(frame, copies, old, &kRepmatSite);
    std::fill_n(copies->data, count, w);
}

void copyColumn(const StackFrame* frame, const float* column, int32_t rows, DynamicArray<float>* copy) {
    const int32_t old = numelOf(copy);
    copy->size[0] = rows;
    ensureCapacity(frame, copy, old, &kColumnCopySite);
    std::copy_n(column, rows, copy->data);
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
    const StackFrame child = childFrame(frame, &kFevalCall);
    return callHostFunction(&child, 1, nullptr, 3, inputs, "feval", true, &kFevalSite);
}

// column(1..L) := the host method's vector for (the column as it stands, the rule's strengths); a vector
// longer than the column is rejected, a shorter one leaves the rows below it as they are.
void applyHostMethod(const StackFrame* frame, HostArguments& arguments, const FisRecord* fis,
                     const DynamicArray<float>* antecedentOutputs, const RuleSet& set, float* column, int32_t rows) {
    StackFrame child = childFrame(frame, &kCharCall);
    charCopy(&child, fis->impMethod, arguments.name);
    checkUpper(set.r, antecedentOutputs->size[0], &kHostStrengthSite, frame);
    child.site = &kRepmatCall;
    repmat(&child, antecedentOutputs->data[set.r - 1], fis->numSamples, arguments.strengths);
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
        subAssignSizeCheck(slice, 1, returned, 1, &kReturnedLengthSite, frame);
    }
    importArray(frame, values, column, 4, false);
    dropHostValue(frame, &values);
    dropHostValue(frame, &result);
}

void createHostArguments(const StackFrame* frame, HostArguments& arguments) {
    initArray(frame, &arguments.name, 2, &kArgumentsSite, true);
    initArray(frame, &arguments.column, 1, &kArgumentsSite, true);
    initArray(frame, &arguments.strengths, 1, &kArgumentsSite, true);
}

void freeHostArguments(const StackFrame* frame, HostArguments& arguments) {
    freeArray(frame, &arguments.name);
    freeArray(frame, &arguments.column);
    freeArray(frame, &arguments.strengths);
}

// ---- One (output, rule) column ----

// Column col(o, r): the bounds are tested against the cache, the values read from its transposed copy.
void applyRule(const StackFrame* frame, ImplicationMethod method, HostArguments& arguments,
               const DynamicArray<float>* antecedentOutputs, const FisRecord* fis, const DynamicArray<float>* cache,
               const DynamicArray<float>* byFunction, ColumnCursor& cursor, int32_t o, int32_t r, int32_t base) {
    const DynamicArray<float>* consequent = fis->consequent;
    checkUpper(r, consequent->size[0], &kConsequentSite, frame);
    checkUpper(o, consequent->size[1], &kConsequentSite, frame);
    const float c = consequent->data[(r - 1) + static_cast<ptrdiff_t>(o - 1) * consequent->size[0]];
    const int32_t k = singleToInt32(scalarRound(scalarAbs(c)));
    const int32_t col = saturatingAdd(base, r);
    DynamicArray<float>* out = cursor.out;
    if (k == 0) {
        checkUpper(col, out->size[1], &kEmptyColumnSite, frame);
        zeroColumn(cursor, col);
        return;
    }

    const int32_t count = fis->numSamples;
    const StackFrame child = childFrame(frame, &kSampleLoop);
    loopBoundCheck(&child, count);
    RuleSet set{r, 0, c < 0.0f};
    if (count >= 1) set.row = checkFirstSample(frame, fis, cache, out, o, k, col);

    if (method == ImplicationMethod::HostFunction) {
        if (count >= 1) checkSampleRange(frame, cache, out, count);
        checkUpper(col, out->size[1], &kHostColumnSite, frame);
        const int32_t written = count >= 1 ? count : 0;
        float* column = openColumn(cursor, col, written);
        fillColumn(column, byFunction, set, written, [](float v) { return v; });
        applyHostMethod(frame, arguments, fis, antecedentOutputs, set, column, out->size[0]);
        return;
    }
    if (count < 1) return;
    checkUpper(r, antecedentOutputs->size[0], &kStrengthSite, frame);
    const float w = antecedentOutputs->data[r - 1];
    checkSampleRange(frame, cache, out, count);
    float* column = openColumn(cursor, col, count);
    if (method == ImplicationMethod::Product)
        fillColumn(column, byFunction, set, count, [w](float v) { return v * w; });
    else if (scalarIsNaN(w))
        fillColumn(column, byFunction, set, count, [](float v) { return v; });
    else
        // With w a number, "w when v > w or v is NaN" is "v unless v <= w".
        fillColumn(column, byFunction, set, count, [w](float v) { return v <= w ? v : w; });
}

}  // namespace

void applyMamdaniImplicationMethod(const StackFrame* frame, DynamicArray<float>* antecedentOutputs,
                                   FisRecord* fis, DynamicArray<float>* outputSamplePoints,
                                   DynamicArray<float>* out) {
    heapRefEnter(frame);
    DynamicArray<float>* cache = nullptr;
    initArray(frame, &cache, 2, &kCacheSite, true);
    StackFrame child = childFrame(frame, &kCacheCall);
    createMamdaniOutputMFCache(&child, fis->outputMF, fis->numSamples, fis->numOutputs, fis->numOutputMFs,
                               fis->numCumOutputMFs, outputSamplePoints, cache);
    if (equalsLiteral(fis->impMethod, "min", 3)) {
        child.site = &kMinimumCall;
        applyImplication(&child, ImplicationMethod::Minimum, antecedentOutputs, fis, cache, out);
    } else if (equalsLiteral(fis->impMethod, "prod", 4)) {
        child.site = &kProductCall;
        applyImplication(&child, ImplicationMethod::Product, antecedentOutputs, fis, cache, out);
    } else {
        child.site = &kHostMethodCall;
        applyImplication(&child, ImplicationMethod::HostFunction, antecedentOutputs, fis, cache, out);
    }
    freeArray(frame, &cache);
    heapRefLeave(frame);
}

void applyImplication(const StackFrame* frame, ImplicationMethod method, DynamicArray<float>* antecedentOutputs,
                      FisRecord* fis, DynamicArray<float>* cache, DynamicArray<float>* out) {
    checkNonNegative(fis->orrSize[0], &kResultSizeSite, frame);
    checkNonNegative(fis->orrSize[1], &kResultSizeSite, frame);
    resize2D(frame, out, fis->orrSize[0], fis->orrSize[1], &kResultSite);
    ColumnCursor cursor{out, 0};
    DynamicArray<float>* byFunction = nullptr;
    initArray(frame, &byFunction, 2, &kByFunctionSite, true);
    transposeCache(frame, cache, byFunction);

    StackFrame child = childFrame(frame, &kOutputLoop);
    loopBoundCheck(&child, fis->numOutputs);
    const bool hostMethod = method == ImplicationMethod::HostFunction;
    HostArguments arguments{};
    if (hostMethod) createHostArguments(frame, arguments);
    for (int32_t o = 1; o <= fis->numOutputs; ++o) {
        const int32_t base = saturatingMultiply(o - 1, fis->numRules);
        child.site = &kRuleLoop;
        loopBoundCheck(&child, fis->numRules);
        for (int32_t r = 1; r <= fis->numRules; ++r)
            applyRule(frame, method, arguments, antecedentOutputs, fis, cache, byFunction, cursor, o, r, base);
    }
    zeroRemainingColumns(cursor);
    if (hostMethod) freeHostArguments(frame, arguments);
    freeArray(frame, &byFunction);
}
