// Evaluation of a membership function by its type name: the thirteen built-in shapes by exact name, any
// other name as a host function called through "feval" with (x, params).
#include "membership/evaluateCommonMembershipFcn.h"

#include <cstring>

#include "gateway/hostValueExport.h"
#include "runtime/heldHostValue.h"
#include "membership/charCopy.h"
#include "membership/shapes.h"
#include "runtime/checks.h"

namespace {

constexpr const char* kName = "evaluateCommonMembershipFcn";
constexpr const char* kFile = "membership/evaluateCommonMembershipFcn";

// Built-in names as bare bytes with their lengths: a name matches only with its exact length, so no name
// matches a prefix or an extension of another ("gaussmf" is not "gauss2mf", "smf" is not "psigmf").
constexpr char kTrimf[] = {'t', 'r', 'i', 'm', 'f'};
constexpr char kTrapmf[] = {'t', 'r', 'a', 'p', 'm', 'f'};
constexpr char kGaussmf[] = {'g', 'a', 'u', 's', 's', 'm', 'f'};
constexpr char kGbellmf[] = {'g', 'b', 'e', 'l', 'l', 'm', 'f'};
constexpr char kSigmf[] = {'s', 'i', 'g', 'm', 'f'};
constexpr char kSmf[] = {'s', 'm', 'f'};
constexpr char kZmf[] = {'z', 'm', 'f'};
constexpr char kLinsmf[] = {'l', 'i', 'n', 's', 'm', 'f'};
constexpr char kLinzmf[] = {'l', 'i', 'n', 'z', 'm', 'f'};
constexpr char kGauss2mf[] = {'g', 'a', 'u', 's', 's', '2', 'm', 'f'};
constexpr char kDsigmf[] = {'d', 's', 'i', 'g', 'm', 'f'};
constexpr char kPsigmf[] = {'p', 's', 'i', 'g', 'm', 'f'};
constexpr char kPimf[] = {'p', 'i', 'm', 'f'};

struct BuiltinMFName {
    const char* bytes;
    int32_t length;
};

// In case order: case k is entry k - 1.
constexpr BuiltinMFName kBuiltinMFNames[] = {
    {kTrimf, 5},   {kTrapmf, 6}, {kGaussmf, 7}, {kGbellmf, 7},  {kSigmf, 5},  {kSmf, 3},    {kZmf, 3},
    {kLinsmf, 6},  {kLinzmf, 6}, {kGauss2mf, 8}, {kDsigmf, 6}, {kPsigmf, 6}, {kPimf, 4},
};
constexpr int32_t kBuiltinCount = 13;
constexpr int32_t kCustom = 0;

// The case of the first entry the name equals exactly, or kCustom.
int32_t matchBuiltinName(const DynamicArray<uint8_t>* type) {
    const int32_t n = type->size[1];
    for (int32_t k = 0; k < kBuiltinCount; ++k) {
        const BuiltinMFName& entry = kBuiltinMFNames[k];
        if (n == entry.length && std::memcmp(type->data, entry.bytes, static_cast<size_t>(n)) == 0) return k + 1;
    }
    return kCustom;
}

// The host function "feval" with (name, points, parameters), one output; consumes the inputs.
HostArray hostFeval(const StackFrame* frame, HostArray name, HostArray points, HostArray parameters,
                    const CheckSite* site) {
    HostArray inputs[3] = {name, points, parameters};
    return callHostFunction(frame, 1, nullptr, 3, inputs, "feval", true, site);
}

// y := the host function named by type at (x, params): its result converted to single, 1 x k. Every host
// value is held in the cleanup scope until the call consumes it or it is released.
void evaluateByHost(const StackFrame* frame, const DynamicArray<uint8_t>* type, const DynamicArray<float>* x,
                    const DynamicArray<float>* params, DynamicArray<float>* y) {
    HostArray nameValue = nullptr;
    HostArray pointsValue = nullptr;
    HostArray paramsValue = nullptr;
    HostArray result = nullptr;
    HostArray converted = nullptr;
    holdHostValue(frame, &nameValue);
    holdHostValue(frame, &pointsValue);
    holdHostValue(frame, &paramsValue);
    holdHostValue(frame, &result);
    holdHostValue(frame, &converted);
    DynamicArray<char>* name = nullptr;
    static const CheckSite nameSite = KORVAN_CHECK_SITE(kName, kFile);
    initArray(frame, &name, 2, &nameSite, true);
    static const StackSite charCall = KORVAN_STACK_SITE(kName, kFile);
    StackFrame child = childFrame(frame, &charCall);
    charCopy(&child, type, name);
    static const StackSite exportCall = KORVAN_STACK_SITE(kName, kFile);
    child.site = &exportCall;
    nameValue = exportCharRow(&child, name);
    freeArray(frame, &name);
    paramsValue = exportSingleRow(params);
    pointsValue = exportSingleRow(x);
    static const StackSite fevalCall = KORVAN_STACK_SITE(kName, kFile);
    child.site = &fevalCall;
    static const CheckSite fevalSite = KORVAN_CHECK_SITE(kName, kFile);
    HostArray nameInput = passHostValue(frame, &nameValue);
    HostArray pointsInput = passHostValue(frame, &pointsValue);
    HostArray paramsInput = passHostValue(frame, &paramsValue);
    result = hostFeval(&child, nameInput, pointsInput, paramsInput, &fevalSite);
    converted = coerceToClass(result, "single");
    static const ValuePath path = {"<output of feval>", nullptr, false};
    static const int32_t upperBounds[2] = {1, -1};
    static const bool isVariable[2] = {false, true};
    int32_t extents[2];
    checkVarSizeBuiltIn(frame, &path, converted, "single", false, 2, upperBounds, isVariable, extents);
    static const CheckSite resultSite = KORVAN_CHECK_SITE(kName, kFile);
    resize2D(frame, y, extents[0], extents[1], &resultSite);
    importArray(frame, converted, y->data, 4, false);
    dropHostValue(frame, &converted);
    dropHostValue(frame, &result);
}

}  // namespace

void evaluateCommonMembershipFcn(const StackFrame* frame, DynamicArray<uint8_t>* type, DynamicArray<float>* x,
                                 DynamicArray<float>* params, DynamicArray<float>* y) {
    heapRefEnter(frame);
    DynamicArray<float>* temporary = nullptr;
    static const CheckSite temporarySite = KORVAN_CHECK_SITE(kName, kFile);
    initArray(frame, &temporary, 2, &temporarySite, true);
    static const CheckSite resizeSite = KORVAN_CHECK_SITE(kName, kFile);
    resize2D(frame, y, y->size[0], x->size[1], &resizeSite);
    StackFrame child = childFrame(frame, nullptr);
    switch (matchBuiltinName(type)) {
    case 1: {
        static const StackSite call = KORVAN_STACK_SITE(kName, kFile);
        child.site = &call;
        trimf(&child, x, params, y);
        break;
    }
    case 2: {
        static const StackSite call = KORVAN_STACK_SITE(kName, kFile);
        child.site = &call;
        trapmf(&child, x, params, y);
        break;
    }
    case 3: {
        static const StackSite call = KORVAN_STACK_SITE(kName, kFile);
        child.site = &call;
        gaussmf(&child, x, params, y);
        break;
    }
    case 4: {
        static const StackSite call = KORVAN_STACK_SITE(kName, kFile);
        child.site = &call;
        gbellmf(&child, x, params, y);
        break;
    }
    case 5: {
        static const StackSite call = KORVAN_STACK_SITE(kName, kFile);
        child.site = &call;
        sigmf(&child, x, params, y);
        break;
    }
    case 6: {
        static const StackSite call = KORVAN_STACK_SITE(kName, kFile);
        child.site = &call;
        smf(&child, x, params, y);
        break;
    }
    case 7: {
        static const StackSite call = KORVAN_STACK_SITE(kName, kFile);
        child.site = &call;
        zmf(&child, x, params, y);
        break;
    }
    case 8: {
        static const StackSite call = KORVAN_STACK_SITE(kName, kFile);
        child.site = &call;
        linsmf(&child, x, params, y);
        break;
    }
    case 9: {
        static const StackSite call = KORVAN_STACK_SITE(kName, kFile);
        child.site = &call;
        linzmf(&child, x, params, y);
        break;
    }
    case 10: {
        static const StackSite call = KORVAN_STACK_SITE(kName, kFile);
        child.site = &call;
        gauss2mf(&child, x, params, y);
        break;
    }
    case 11: {
        static const StackSite call = KORVAN_STACK_SITE(kName, kFile);
        child.site = &call;
        dsigmf(&child, x, params, y);
        break;
    }
    case 12: {
        static const StackSite call = KORVAN_STACK_SITE(kName, kFile);
        child.site = &call;
        psigmf(&child, x, params, y, temporary);
        break;
    }
    case 13: {
        static const StackSite call = KORVAN_STACK_SITE(kName, kFile);
        child.site = &call;
        pimf(&child, x, params, y);
        break;
    }
    default:
        evaluateByHost(frame, type, x, params, y);
        break;
    }
    freeArray(frame, &temporary);
    heapRefLeave(frame);
}
