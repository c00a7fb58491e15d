// A small module file for the loader tests: it follows the entry protocol of a real module (context per
// call, guarded region, unload callback). Input: one double x. Output: x times 2 through the host
// function "times". x < 0 also warns; NaN raises an index error with a temporary registered. Build variants
// drop an entry point, ask for another interface, or unwind a raise otherwise.
#include <korvan/host_api.h>

#include <cmath>
#include <stdexcept>

namespace {

HostContext context = nullptr;
HostModuleInfo moduleInfo{true,         false,  KORVAN_INTERFACE_VERSION, nullptr, "probe", nullptr, false,
                          {1, 2, 3, 4}, nullptr};

const StackSite computeCall{20, "zefFunction", "probe/entry"};
const StackSite unloadCall{30, "unloadCallback", "probe/entry"};
const CheckSite allocation{41, 5, "probeCompute", "probe/compute"};
const CheckSite hostCall{42, 5, "probeCompute", "probe/compute"};
const BoundsCheckSite bounds{-1, -1, 43, 5, "", "probeCompute", "probe/compute", 0};

// A raise unwinds with an exception of the probe's own type, as a real module's does; the variants unwind
// with a standard exception, or have no error callback, so that the host unwinds with its own.
#if defined(PROBE_UNWIND_STANDARD)
void unwind() { throw std::runtime_error(""); }
constexpr HostErrorCallback errorBridge = unwind;
#elif defined(PROBE_UNWIND_BY_HOST)
constexpr HostErrorCallback errorBridge = nullptr;
#else
struct ProbeUnwind {};
void unwind() { throw ProbeUnwind{}; }
constexpr HostErrorCallback errorBridge = unwind;
#endif

void freeTemporary(const StackFrame* frame, void* slot) {
    heapRefRemove(frame, slot);
    hostFree(*static_cast<void**>(slot));
    *static_cast<void**>(slot) = nullptr;
}

HostArray charRow(const char* text, int32_t length) {
    const int32_t extents[] = {1, length};
    HostArray value = createCharArray(2, extents);
    initCharArray(nullptr, length, value, text);
    return value;
}

void warnNegative(const StackFrame* frame) {
    HostArray inputs[3] = {charRow("sorvel:general:warnFismf_RedundantParamValues", 44), charRow("Probe", 5),
                           createDoubleScalar(2.0)};
    HostArray warningInput[1] = {callHostFunction(frame, 1, nullptr, 3, inputs, "message", true, &hostCall)};
    callHostFunction(frame, 0, nullptr, 1, warningInput, "warning", true, &hostCall);
}

HostArray probeCompute(const StackFrame* frame, HostArray input) {
    heapRefEnter(frame);
    void* temporary = hostMalloc(64);
    if (temporary == nullptr) heapAllocationError(&allocation, frame);
    heapRefPushArray(frame, true, &temporary, freeTemporary, nullptr, nullptr, nullptr);
    const double x = *static_cast<const double*>(getData(input));
    if (std::isnan(x)) dynamicBoundsCheck(0, 1, 3, &bounds, frame);
    if (x < 0) warnNegative(frame);
    HostArray inputs[2] = {aliasArray(input), createDoubleScalar(2.0)};
    HostArray result = callHostFunction(frame, 1, nullptr, 2, inputs, "times", true, &hostCall);
    freeTemporary(frame, &temporary);
    heapRefLeave(frame);
    return result;
}

void unloadCallback() {
    createRootContext(&context, &moduleInfo, nullptr, 1, errorBridge, "windows-1252", true);
    const StackFrame root{nullptr, context, nullptr};
    enterRuntimeStack(&root);
    const StackFrame frame{&unloadCall, context, &root};
    HostArray none[1] = {nullptr};
    callHostFunction(&frame, 0, nullptr, 0, none, "probeUnloaded", true, nullptr);
    destroyRootContext(&context);
    exitTimeCleanup(&moduleInfo);
}

}  // namespace

extern "C" {

// The variant without the entry exports the same code under another name.
#ifdef PROBE_WITHOUT_ENTRY
#define PROBE_ENTRY_NAME probeEntry
#else
#define PROBE_ENTRY_NAME zefFunction
#endif

KORVAN_API void PROBE_ENTRY_NAME(int32_t outputCount, HostArray* outputs, int32_t inputCount, HostArray* inputs) {
    registerAtExit(unloadCallback);
    createRootContext(&context, &moduleInfo, nullptr, 1, errorBridge, "windows-1252", true);
    const StackFrame root{nullptr, context, nullptr};
    clearAllocCount(&root, false, 0, nullptr);
    enterRuntimeStack(&root);
    try {
        if (inputCount != 1) raiseErrorText(&root, "QUORX:runTime:WrongNumberOfInputs", 5, 12, 1, 4, 5, "probe");
        if (outputCount > 1) raiseErrorText(&root, "QUORX:runTime:TooManyOutputArguments", 3, 4, 5, "probe");
        const StackFrame frame{&computeCall, context, &root};
        HostArray result = probeCompute(&frame, inputs[0]);
        returnArrays(1, outputs, &result);
        destroyRootContext(&context);
    } catch (...) {
        cleanupOnException(context);
        throw;
    }
}

#ifndef PROBE_WITHOUT_VERSION
KORVAN_API void zeffilerequiredapiversion(uint32_t* interfaceVersion, uint32_t* reserved) {
    *interfaceVersion = PROBE_INTERFACE_VERSION;
    *reserved = 134217728u;
}
#endif

}  // extern "C"
