// Evaluation of a membership function by its type name: the thirteen built-in shapes by exact name, any
// other name as a host function called through "feval" with (x, params).
#include "membership/evaluateCommonMembershipFcn.h"

#include <cstring>
#include <initializer_list>
#include <string_view>

#include "gateway/hostValueExport.h"
#include "membership/charCopy.h"
#include "membership/shapeCatalogue.h"
#include "membership/shapes.h"
#include "runtime/heldHostValue.h"
#include "runtime/sites.h"
#include "runtime/stackFrame.h"

namespace {

constexpr const char* kName = "evaluateCommonMembershipFcn";
constexpr const char* kFile = "membership/evaluateCommonMembershipFcn";

// The routine of the first catalogue entry whose name the type name equals exactly, or null. A name matches
// only with its exact length, so no name matches a prefix or an extension of another ("gaussmf" is not
// "gauss2mf", "smf" is not "psigmf").
ShapeRoutine builtinRoutine(const DynamicArray<uint8_t>* type) {
    const size_t n = static_cast<size_t>(type->size[1]);
    for (size_t k = 0; k < kShapeCatalogue.size(); ++k) {
        const std::string_view name = kShapeCatalogue[k].name;
        if (n == name.size() && std::memcmp(type->data, name.data(), n) == 0) return kShapeRoutines[k];
    }
    return nullptr;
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
    for (HostArray* slot : {&nameValue, &pointsValue, &paramsValue, &result, &converted}) holdHostValue(frame, slot);
    DynamicArray<char>* name = nullptr;
    initArray(frame, &name, 2, KORVAN_CHECK_AT(kName, kFile), true);
    StackFrame call = childFrame(frame, nullptr);
    charCopy(at(&call, KORVAN_STACK_AT(kName, kFile)), type, name);
    nameValue = exportCharRow(at(&call, KORVAN_STACK_AT(kName, kFile)), name);
    freeArray(frame, &name);
    paramsValue = exportSingleRow(params);
    pointsValue = exportSingleRow(x);
    HostArray nameInput = passHostValue(frame, &nameValue);
    HostArray pointsInput = passHostValue(frame, &pointsValue);
    HostArray paramsInput = passHostValue(frame, &paramsValue);
    result = hostFeval(at(&call, KORVAN_STACK_AT(kName, kFile)), nameInput, pointsInput, paramsInput,
                       KORVAN_CHECK_AT(kName, kFile));
    converted = coerceToClass(result, "single");
    static const ValuePath path = {"<output of feval>", nullptr, false};
    static const int32_t upperBounds[2] = {1, -1};
    static const bool isVariable[2] = {false, true};
    int32_t extents[2];
    checkVarSizeBuiltIn(frame, &path, converted, "single", false, 2, upperBounds, isVariable, extents);
    resize2D(frame, y, extents[0], extents[1], KORVAN_CHECK_AT(kName, kFile));
    importArray(frame, converted, y->data, 4, false);
    dropHostValue(frame, &converted);
    dropHostValue(frame, &result);
}

}  // namespace

void evaluateCommonMembershipFcn(const StackFrame* frame, DynamicArray<uint8_t>* type, DynamicArray<float>* x,
                                 DynamicArray<float>* params, DynamicArray<float>* y) {
    heapRefEnter(frame);
    const ShapeRoutine routine = builtinRoutine(type);
    // Only psigmf uses the temporary row: the other shapes and a host function go without.
    DynamicArray<float>* temporary = nullptr;
    if (routine == &psigmf) initArray(frame, &temporary, 2, KORVAN_CHECK_AT(kName, kFile), true);
    resize2D(frame, y, y->size[0], x->size[1], KORVAN_CHECK_AT(kName, kFile));
    if (routine != nullptr) {
        StackFrame call = childFrame(frame, nullptr);
        routine(at(&call, KORVAN_STACK_AT(kName, kFile)), x, params, y, temporary);
    } else {
        evaluateByHost(frame, type, x, params, y);
    }
    freeArray(frame, &temporary);
    heapRefLeave(frame);
}
