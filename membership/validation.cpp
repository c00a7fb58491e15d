// Parameter validators of the built-in shapes and the redundant-parameter warning.
// Each validator tests the length first, then the values in order, then warns about surplus parameters;
// errors carry no arguments. Value tests are ordered comparisons, so NaN parameters pass them.
#include <cstring>

#include "runtime/heldHostValue.h"
#include "membership/shapes.h"
#include "runtime/checks.h"

namespace {

constexpr const char* kFile = "membership/validation";
constexpr char kRedundantId[] = "sorvel:general:warnFismf_RedundantParamValues";
// The identifier's full length: a shorter row would cut its last character.
constexpr int32_t kRedundantIdLength = sizeof kRedundantId - 1;

// The call of warnRedundantParamValues in a validator, and that validator's calls of "message" and "warning".
struct WarningSites {
    StackSite call;
    CheckSite message;
    CheckSite warning;
};

#define KORVAN_WARNING_SITES(function)                                          \
    WarningSites {                                                              \
        KORVAN_STACK_SITE(function, kFile), KORVAN_CHECK_SITE(function, kFile), \
            KORVAN_CHECK_SITE(function, kFile)                                  \
    }

[[noreturn]] void raiseParamError(const StackFrame* frame, const CheckSite* site, const char* identifier) {
    raiseErrorId(frame, site, identifier, identifier, 0);
}

int32_t countOf(const DynamicArray<float>* params) { return params->size[1]; }

void warnFromValidator(const StackFrame* frame, const WarningSites* sites, const char* description,
                       double usedCount) {
    const StackFrame child = childFrame(frame, &sites->call);
    warnRedundantParamValues(&child, description, usedCount, &sites->message, &sites->warning);
}

// The whole of a validator that tests no values: fewer than count parameters raise lengthId at lengthSite,
// more warn at sites.
void validateCount(const StackFrame* frame, const DynamicArray<float>* params, int32_t count,
                   const CheckSite* lengthSite, const char* lengthId, const WarningSites* sites,
                   const char* description) {
    const int32_t m = countOf(params);
    if (m < count) raiseParamError(frame, lengthSite, lengthId);
    if (m > count) warnFromValidator(frame, sites, description, static_cast<double>(count));
}

// A new 1 x length host character row, held in a slot as the host calls expect.
HostArray charValue(const StackFrame* frame, const char* text, int32_t length) {
    HostArray slot = nullptr;
    const int32_t extents[2] = {1, length};
    HostArray value = createCharArray(2, extents);
    initCharArray(frame, length, value, text);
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

void warnRedundantParamValues(const StackFrame* frame, const char* description, double usedCount,
                              const CheckSite* messageSite, const CheckSite* warningSite) {
    heapRefEnter(frame);
    HostArray identifier = nullptr;
    HostArray text = nullptr;
    HostArray count = nullptr;
    holdHostValue(frame, &identifier);
    holdHostValue(frame, &text);
    holdHostValue(frame, &count);
    identifier = charValue(frame, kRedundantId, kRedundantIdLength);
    text = charValue(frame, description, static_cast<int32_t>(std::strlen(description)));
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
    static constexpr const char* kName = "validateTriMFParameterValues";
    const int32_t m = countOf(params);
    if (m < 3) {
        static const CheckSite site = KORVAN_CHECK_SITE(kName, kFile);
        raiseParamError(frame, &site, "sorvel:general:errTrimf_InvalidParamLength");
    }
    const float* p = params->data;
    if (p[0] > p[1]) {
        static const CheckSite site = KORVAN_CHECK_SITE(kName, kFile);
        raiseParamError(frame, &site, "sorvel:general:errTrimf_InvalidParamA");
    }
    if (p[1] > p[2]) {
        static const CheckSite site = KORVAN_CHECK_SITE(kName, kFile);
        raiseParamError(frame, &site, "sorvel:general:errTrimf_InvalidParamB");
    }
    if (m > 3) {
        static const WarningSites sites = KORVAN_WARNING_SITES(kName);
        warnFromValidator(frame, &sites, "Triangular", 3.0);
    }
}

void validateTrapMFParameterValues(const StackFrame* frame, const DynamicArray<float>* params) {
    static constexpr const char* kName = "validateTrapMFParameterValues";
    const int32_t m = countOf(params);
    if (m < 4) {
        static const CheckSite site = KORVAN_CHECK_SITE(kName, kFile);
        raiseParamError(frame, &site, "sorvel:general:errTrapmf_InvalidParamLength");
    }
    const float* p = params->data;
    if (p[0] > p[1]) {
        static const CheckSite site = KORVAN_CHECK_SITE(kName, kFile);
        raiseParamError(frame, &site, "sorvel:general:errTrapmf_InvalidParamA");
    }
    // The shoulders are not ordered against each other: b > c cuts the top below 1.
    if (p[2] > p[3]) {
        static const CheckSite site = KORVAN_CHECK_SITE(kName, kFile);
        raiseParamError(frame, &site, "sorvel:general:errTrapmf_InvalidParamC");
    }
    if (m > 4) {
        static const WarningSites sites = KORVAN_WARNING_SITES(kName);
        warnFromValidator(frame, &sites, "Trapezoidal", 4.0);
    }
}

void validateGaussMFParameterValues(const StackFrame* frame, const DynamicArray<float>* params) {
    static constexpr const char* kName = "validateGaussMFParameterValues";
    const int32_t m = countOf(params);
    if (m < 2) {
        static const CheckSite site = KORVAN_CHECK_SITE(kName, kFile);
        raiseParamError(frame, &site, "sorvel:general:errGaussmf_InvalidParamLength");
    }
    if (params->data[0] <= 0.0f) {
        static const CheckSite site = KORVAN_CHECK_SITE(kName, kFile);
        raiseParamError(frame, &site, "sorvel:general:errGaussmf_InvalidParamValue");
    }
    if (m > 2) {
        static const WarningSites sites = KORVAN_WARNING_SITES(kName);
        warnFromValidator(frame, &sites, "Gaussian", 2.0);
    }
}

void validateGBellMFParameterValues(const StackFrame* frame, const DynamicArray<float>* params) {
    static constexpr const char* kName = "validateGBellMFParameterValues";
    const int32_t m = countOf(params);
    if (m < 3) {
        static const CheckSite site = KORVAN_CHECK_SITE(kName, kFile);
        raiseParamError(frame, &site, "sorvel:general:errGbellmf_InvalidParamLength");
    }
    if (params->data[0] == 0.0f) {
        static const CheckSite site = KORVAN_CHECK_SITE(kName, kFile);
        raiseParamError(frame, &site, "sorvel:general:errGbellmf_InvalidParamValue");
    }
    if (m > 3) {
        static const WarningSites sites = KORVAN_WARNING_SITES(kName);
        warnFromValidator(frame, &sites, "Generalized bell curve", 3.0);
    }
}

void validateSigMFParameterValues(const StackFrame* frame, const DynamicArray<float>* params) {
    static constexpr const char* kName = "validateSigMFParameterValues";
    static const CheckSite lengthSite = KORVAN_CHECK_SITE(kName, kFile);
    static const WarningSites sites = KORVAN_WARNING_SITES(kName);
    validateCount(frame, params, 2, &lengthSite, "sorvel:general:errSigmf_InvalidParamLength", &sites,
                  "Sigmoid");
}

void validateSMFParameterValues(const StackFrame* frame, const DynamicArray<float>* params) {
    static constexpr const char* kName = "validateSMFParameterValues";
    static const CheckSite lengthSite = KORVAN_CHECK_SITE(kName, kFile);
    static const WarningSites sites = KORVAN_WARNING_SITES(kName);
    validateCount(frame, params, 2, &lengthSite, "sorvel:general:errSmf_InvalidParamLength", &sites,
                  "S-shaped curve");
}

void validateZMFParameterValues(const StackFrame* frame, const DynamicArray<float>* params) {
    static constexpr const char* kName = "validateZMFParameterValues";
    static const CheckSite lengthSite = KORVAN_CHECK_SITE(kName, kFile);
    static const WarningSites sites = KORVAN_WARNING_SITES(kName);
    validateCount(frame, params, 2, &lengthSite, "sorvel:general:errZmf_InvalidParamLength", &sites,
                  "Z-shaped curve");
}

// The linear ramps take exactly two parameters: a third is an error, not a warning.
void validateLinSMFParameterValues(const StackFrame* frame, const DynamicArray<float>* params) {
    static constexpr const char* kName = "validateLinSMFParameterValues";
    if (countOf(params) != 2) {
        static const CheckSite site = KORVAN_CHECK_SITE(kName, kFile);
        raiseParamError(frame, &site, "sorvel:general:errLinsmf_InvalidParamLength");
    }
    if (params->data[0] > params->data[1]) {
        static const CheckSite site = KORVAN_CHECK_SITE(kName, kFile);
        raiseParamError(frame, &site, "sorvel:general:errLinsmf_InvalidParamA");
    }
}

void validateLinZMFParameterValues(const StackFrame* frame, const DynamicArray<float>* params) {
    static constexpr const char* kName = "validateLinZMFParameterValues";
    if (countOf(params) != 2) {
        static const CheckSite site = KORVAN_CHECK_SITE(kName, kFile);
        raiseParamError(frame, &site, "sorvel:general:errLinzmf_InvalidParamLength");
    }
    if (params->data[0] > params->data[1]) {
        static const CheckSite site = KORVAN_CHECK_SITE(kName, kFile);
        raiseParamError(frame, &site, "sorvel:general:errLinzmf_InvalidParamA");
    }
}

void validateGauss2MFParameterValues(const StackFrame* frame, const DynamicArray<float>* params) {
    static constexpr const char* kName = "validateGauss2MFParameterValues";
    const int32_t m = countOf(params);
    if (m < 4) {
        static const CheckSite site = KORVAN_CHECK_SITE(kName, kFile);
        raiseParamError(frame, &site, "sorvel:general:errGauss2mf_InvalidParamLength");
    }
    if (params->data[0] <= 0.0f || params->data[2] <= 0.0f) {
        static const CheckSite site = KORVAN_CHECK_SITE(kName, kFile);
        raiseParamError(frame, &site, "sorvel:general:errGauss2mf_InvalidParamValue");
    }
    if (m > 4) {
        static const WarningSites sites = KORVAN_WARNING_SITES(kName);
        warnFromValidator(frame, &sites, "Two sided Gaussian", 4.0);
    }
}

void validateDSigMFParameterValues(const StackFrame* frame, const DynamicArray<float>* params) {
    static constexpr const char* kName = "validateDSigMFParameterValues";
    static const CheckSite lengthSite = KORVAN_CHECK_SITE(kName, kFile);
    static const WarningSites sites = KORVAN_WARNING_SITES(kName);
    validateCount(frame, params, 4, &lengthSite, "sorvel:general:errDsigmf_InvalidParamLength", &sites,
                  "Sigmoid difference");
}

void validatePSigMFParameterValues(const StackFrame* frame, const DynamicArray<float>* params) {
    static constexpr const char* kName = "validatePSigMFParameterValues";
    static const CheckSite lengthSite = KORVAN_CHECK_SITE(kName, kFile);
    static const WarningSites sites = KORVAN_WARNING_SITES(kName);
    validateCount(frame, params, 4, &lengthSite, "sorvel:general:errPsigmf_InvalidParamLength", &sites,
                  "Sigmoid product");
}

void validatePiMFParameterValues(const StackFrame* frame, const DynamicArray<float>* params) {
    static constexpr const char* kName = "validatePiMFParameterValues";
    static const CheckSite lengthSite = KORVAN_CHECK_SITE(kName, kFile);
    static const WarningSites sites = KORVAN_WARNING_SITES(kName);
    validateCount(frame, params, 4, &lengthSite, "sorvel:general:errPimf_InvalidParamLength", &sites,
                  "Pi-shaped curve");
}
