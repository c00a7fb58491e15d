// The module's two exported functions and the lifecycle of one call: context, guarded region, argument
// counts, hand-back of the result, and the unload callback.
#include <stdexcept>

#include "gateway/argumentLayer.h"
#include "gateway/moduleState.h"
#include "runtime/stackFrame.h"

namespace {

constexpr const char* kFunctionName = "applyMamdaniImplicationMethod";
constexpr const char* kEncoding = "windows-1252";
constexpr uint32_t kInterfaceVersion = 131643u;
constexpr uint32_t kInterfaceFeatures = 134217728u;

// Handed to the host, never read here.
HostModuleInfo ModuleInfo = {true,  false, kInterfaceVersion, nullptr, kFunctionName, nullptr,
                             false, {0x8c1f2a47u, 0x5e93d0b6u, 0x1a7c4e29u, 0xd36b0f85u}, nullptr};

// Every host error reaches the module's code as this exception, which unwinds to the guarded region.
[[noreturn]] void errorBridge() { throw std::runtime_error(""); }

void initializeCall() {
    createRootContext(&moduleContextSlot, &ModuleInfo, nullptr, 1, &errorBridge, kEncoding, true);
    const StackFrame root = rootFrame(moduleContextSlot);
    clearAllocCount(&root, false, 0, nullptr);
    enterRuntimeStack(&root);
}

void dispatchCall(int32_t outputCount, HostArray* outputs, int32_t inputCount, HostArray* inputs) {
    const StackFrame root = rootFrame(moduleContextSlot);
    if (inputCount != 3)
        raiseErrorText(&root, "QUORX:runTime:WrongNumberOfInputs", 5, 12, 3, 4, 29, kFunctionName);
    if (outputCount > 1) raiseErrorText(&root, "QUORX:runTime:TooManyOutputArguments", 3, 4, 29, kFunctionName);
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
        cleanupOnException(moduleContextSlot);
        throw;
    }
}

KORVAN_API void zeffilerequiredapiversion(uint32_t* interfaceVersion, uint32_t* interfaceFeatures) {
    *interfaceVersion = kInterfaceVersion;
    *interfaceFeatures = kInterfaceFeatures;
}

}  // extern "C"
