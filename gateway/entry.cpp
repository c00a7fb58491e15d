// The module's two exported functions and the lifecycle of one call: context, guarded region, argument
// counts, hand-back of the result, and the unload callback.
#include <string_view>

#include "gateway/argumentLayer.h"
#include "gateway/moduleState.h"
#include "runtime/stackFrame.h"

namespace {

constexpr const char* kFunctionName = "applyMamdaniImplicationMethod";
constexpr auto kFunctionNameLength = static_cast<int32_t>(std::string_view(kFunctionName).size());
constexpr int32_t kInputCount = 3;
constexpr const char* kEncoding = "windows-1252";
constexpr uint32_t kInterfaceVersion = 131643u;
constexpr uint32_t kInterfaceFeatures = 134217728u;

// Handed to the host, never read here.
HostModuleInfo ModuleInfo = {true,
                             false,
                             kInterfaceVersion,
                             nullptr,
                             kFunctionName,
                             nullptr,
                             false,
                             {0x8c1f2a47u, 0x5e93d0b6u, 0x1a7c4e29u, 0xd36b0f85u},
                             nullptr};

// What a host error unwinds the module's code with, up to the guarded region and on to the host. The host
// has recorded the error before it calls the bridge, so the unwind carries nothing. It is no std::exception:
// no handler for errors of another kind can take it for one of its own.
struct ModuleUnwind {};

[[noreturn]] void errorBridge() { throw ModuleUnwind{}; }

void initializeCall() {
    createRootContext(&moduleContextSlot, &ModuleInfo, nullptr, 1, &errorBridge, kEncoding, true);
    const StackFrame root = rootFrame(moduleContextSlot);
    clearAllocCount(&root, false, 0, nullptr);
    enterRuntimeStack(&root);
}

void dispatchCall(int32_t outputCount, HostArray* outputs, int32_t inputCount, HostArray* inputs) {
    const StackFrame root = rootFrame(moduleContextSlot);
    if (inputCount != kInputCount)
        raiseErrorText(&root, "QUORX:runTime:WrongNumberOfInputs", kInt32ArgumentItems + kTextArgumentItems,
                       KORVAN_CLASS_INT32, kInputCount, KORVAN_CLASS_CHAR, kFunctionNameLength, kFunctionName);
    if (outputCount > 1)
        raiseErrorText(&root, "QUORX:runTime:TooManyOutputArguments", kTextArgumentItems, KORVAN_CLASS_CHAR,
                       kFunctionNameLength, kFunctionName);
    HostArray result = nullptr;
    _tovik_applyMamdaniImplicationMethod_api(inputs, &result);
    // The one result goes back even when none was asked for.
    returnArrays(1, outputs, &result);
}

void terminateCall() { destroyRootContext(&moduleContextSlot); }

void unloadCallback() {
    createRootContext(&moduleContextSlot, &ModuleInfo, nullptr, 1, &errorBridge, kEncoding, true);
    const StackFrame root = rootFrame(moduleContextSlot);
    enterRuntimeStack(&root);
    destroyRootContext(&moduleContextSlot);
    exitTimeCleanup(&ModuleInfo);
}

}  // namespace

extern "C" {

KORVAN_API void zefFunction(int32_t outputCount, HostArray* outputs, int32_t inputCount, HostArray* inputs) {
    registerAtExit(&unloadCallback);
    initializeCall();
    try {
        dispatchCall(outputCount, outputs, inputCount, inputs);
        terminateCall();
    } catch (...) {
        // The module's unwind above all, but whatever else leaves a host operation gets the same cleanup;
        // each goes on to the host as it came.
        cleanupOnException(moduleContextSlot);
        throw;
    }
}

KORVAN_API void zeffilerequiredapiversion(uint32_t* interfaceVersion, uint32_t* interfaceFeatures) {
    *interfaceVersion = kInterfaceVersion;
    *interfaceFeatures = kInterfaceFeatures;
}

}  // extern "C"
