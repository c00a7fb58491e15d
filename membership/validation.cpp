// Parameter validators of the built-in shapes and the redundant-parameter warning.
// Each validator tests the length first, then the values in order, then warns about surplus parameters;
// errors carry no arguments. The length rule, the length error, the value tests' errors and the warning
// come from the shape catalogue; value tests are ordered comparisons, so NaN parameters pass them.
#include <initializer_list>
#include <span>
#include <string_view>

#include "membership/shapeCatalogue.h"
#include "membership/shapes.h"
#include "runtime/heldHostValue.h"
#include "runtime/sites.h"
#include "runtime/stackFrame.h"

namespace {

constexpr const char* kFile = "membership/validation";
// Held with its full length: a shorter row would cut its last character.
constexpr std::string_view kRedundantId = "sorvel:general:warnFismf_RedundantParamValues";

// The conditions of the value tests, on the leading parameters p(1), p(2), ...
constexpr bool firstAboveSecond(const float* p) { return p[0] > p[1]; }
constexpr bool secondAboveThird(const float* p) { return p[1] > p[2]; }
constexpr bool thirdAboveFourth(const float* p) { return p[2] > p[3]; }
constexpr bool firstNotPositive(const float* p) { return p[0] <= 0.0f; }
constexpr bool firstZero(const float* p) { return p[0] == 0.0f; }
constexpr bool firstOrThirdNotPositive(const float* p) { return p[0] <= 0.0f || p[2] <= 0.0f; }

// The conditions under which each validator's value tests fail, in the order of the shape's value rules in
// the catalogue, which give their errors.
using FailCondition = bool (*)(const float* p);

constexpr FailCondition kTrimfChecks[] = {&firstAboveSecond, &secondAboveThird};
// The shoulders are not ordered against each other: b > c cuts the top below 1.
constexpr FailCondition kTrapmfChecks[] = {&firstAboveSecond, &thirdAboveFourth};
constexpr FailCondition kGaussmfChecks[] = {&firstNotPositive};
constexpr FailCondition kGbellmfChecks[] = {&firstZero};
constexpr FailCondition kLinsmfChecks[] = {&firstAboveSecond};
constexpr FailCondition kLinzmfChecks[] = {&firstAboveSecond};
constexpr FailCondition kGauss2mfChecks[] = {&firstOrThirdNotPositive};

// A validator: its name (the one its errors and its warning name), its shape in the catalogue and the
// conditions of its value tests in order.
struct ValidatorRow {
    const char* name;
    const ShapeInfo* shape;
    std::span<const FailCondition> checks;
};

constexpr ValidatorRow kTriMF{"validateTriMFParameterValues", findShape("trimf"), kTrimfChecks};
constexpr ValidatorRow kTrapMF{"validateTrapMFParameterValues", findShape("trapmf"), kTrapmfChecks};
constexpr ValidatorRow kGaussMF{"validateGaussMFParameterValues", findShape("gaussmf"), kGaussmfChecks};
constexpr ValidatorRow kGBellMF{"validateGBellMFParameterValues", findShape("gbellmf"), kGbellmfChecks};
constexpr ValidatorRow kSigMF{"validateSigMFParameterValues", findShape("sigmf"), {}};
constexpr ValidatorRow kSMF{"validateSMFParameterValues", findShape("smf"), {}};
constexpr ValidatorRow kZMF{"validateZMFParameterValues", findShape("zmf"), {}};
constexpr ValidatorRow kLinSMF{"validateLinSMFParameterValues", findShape("linsmf"), kLinsmfChecks};
constexpr ValidatorRow kLinZMF{"validateLinZMFParameterValues", findShape("linzmf"), kLinzmfChecks};
constexpr ValidatorRow kGauss2MF{"validateGauss2MFParameterValues", findShape("gauss2mf"), kGauss2mfChecks};
constexpr ValidatorRow kDSigMF{"validateDSigMFParameterValues", findShape("dsigmf"), {}};
constexpr ValidatorRow kPSigMF{"validatePSigMFParameterValues", findShape("psigmf"), {}};
constexpr ValidatorRow kPiMF{"validatePiMFParameterValues", findShape("pimf"), {}};

[[noreturn]] void raiseParamError(const StackFrame* frame, const CheckSite* site, const char* identifier) {
    raiseErrorId(frame, site, identifier, identifier, 0);
}

// The validator of row: every site names it.
template <const ValidatorRow& row>
void validateShape(const StackFrame* frame, const DynamicArray<float>* params) {
    constexpr const ShapeInfo& shape = *row.shape;
    const int32_t m = params->size[1];
    // Catalogue strings are literals, so their data is terminated.
    if (shape.exactCount ? m != shape.parameterCount : m < shape.parameterCount)
        raiseParamError(frame, KORVAN_CHECK_AT(row.name, kFile), shape.lengthErrorId.data());
    static_assert(row.checks.size() == valueRuleCount(shape), "one condition per value rule of the shape");
    for (size_t k = 0; k < row.checks.size(); ++k)
        if (row.checks[k](params->data))
            raiseParamError(frame, KORVAN_CHECK_AT(row.name, kFile), shape.valueRules[k].errorId.data());
    if constexpr (!shape.exactCount) {
        if (m > shape.parameterCount) {
            StackFrame call = childFrame(frame, nullptr);
            warnRedundantParamValues(at(&call, KORVAN_STACK_AT(row.name, kFile)), shape.description,
                                     static_cast<double>(shape.parameterCount), KORVAN_CHECK_AT(row.name, kFile),
                                     KORVAN_CHECK_AT(row.name, kFile));
        }
    }
}

// A new 1 x (text's length) host character row, held in a slot as the host calls expect.
HostArray charValue(const StackFrame* frame, std::string_view text) {
    HostArray slot = nullptr;
    const int32_t length = static_cast<int32_t>(text.size());
    const int32_t extents[2] = {1, length};
    HostArray value = createCharArray(2, extents);
    initCharArray(frame, length, value, text.data());
    assignArray(&slot, value);
    return slot;
}

}  // namespace

HostArray hostMessage(const StackFrame* frame, HostArray identifier, HostArray description, HostArray count,
                      const CheckSite* site) {
    HostArray inputs[3] = {identifier, description, count};
    return callHostFunction(frame, 1, nullptr, 3, inputs, "message", true, site);
}

void hostWarning(const StackFrame* frame, HostArray message, const CheckSite* site) {
    HostArray inputs[1] = {message};
    callHostFunction(frame, 0, nullptr, 1, inputs, "warning", true, site);
}

void warnRedundantParamValues(const StackFrame* frame, std::string_view description, double usedCount,
                              const CheckSite* messageSite, const CheckSite* warningSite) {
    heapRefEnter(frame);
    HostArray identifier = nullptr;
    HostArray text = nullptr;
    HostArray count = nullptr;
    for (HostArray* slot : {&identifier, &text, &count}) holdHostValue(frame, slot);
    identifier = charValue(frame, kRedundantId);
    text = charValue(frame, description);
    assignArray(&count, createDoubleScalar(usedCount));
    // The host calls run in the frame whose site names the validator's call, at the validator's sites.
    HostArray identifierInput = passHostValue(frame, &identifier);
    HostArray textInput = passHostValue(frame, &text);
    HostArray countInput = passHostValue(frame, &count);
    HostArray message = hostMessage(frame, identifierInput, textInput, countInput, messageSite);
    hostWarning(frame, message, warningSite);
    heapRefLeave(frame);
}

void validateTriMFParameterValues(const StackFrame* frame, const DynamicArray<float>* params) {
    validateShape<kTriMF>(frame, params);
}

void validateTrapMFParameterValues(const StackFrame* frame, const DynamicArray<float>* params) {
    validateShape<kTrapMF>(frame, params);
}

void validateGaussMFParameterValues(const StackFrame* frame, const DynamicArray<float>* params) {
    validateShape<kGaussMF>(frame, params);
}

void validateGBellMFParameterValues(const StackFrame* frame, const DynamicArray<float>* params) {
    validateShape<kGBellMF>(frame, params);
}

void validateSigMFParameterValues(const StackFrame* frame, const DynamicArray<float>* params) {
    validateShape<kSigMF>(frame, params);
}

void validateSMFParameterValues(const StackFrame* frame, const DynamicArray<float>* params) {
    validateShape<kSMF>(frame, params);
}

void validateZMFParameterValues(const StackFrame* frame, const DynamicArray<float>* params) {
    validateShape<kZMF>(frame, params);
}

// The linear ramps take exactly two parameters: a third is an error, not a warning.
void validateLinSMFParameterValues(const StackFrame* frame, const DynamicArray<float>* params) {
    validateShape<kLinSMF>(frame, params);
}

void validateLinZMFParameterValues(const StackFrame* frame, const DynamicArray<float>* params) {
    validateShape<kLinZMF>(frame, params);
}

void validateGauss2MFParameterValues(const StackFrame* frame, const DynamicArray<float>* params) {
    validateShape<kGauss2MF>(frame, params);
}

void validateDSigMFParameterValues(const StackFrame* frame, const DynamicArray<float>* params) {
    validateShape<kDSigMF>(frame, params);
}

void validatePSigMFParameterValues(const StackFrame* frame, const DynamicArray<float>* params) {
    validateShape<kPSigMF>(frame, params);
}

void validatePiMFParameterValues(const StackFrame* frame, const DynamicArray<float>* params) {
    validateShape<kPiMF>(frame, params);
}
