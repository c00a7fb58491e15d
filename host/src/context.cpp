// Call contexts, the thread's current call, and the cleanup scopes in which the module registers the
// arrays the host must free when an error unwinds the call.
#include "internal.h"

#include <algorithm>

namespace korvan::detail {

constinit thread_local ThreadState threadState{nullptr, nullptr, 0, nullptr};

CallScope::CallScope(CallState* call)
    : call_(call),
      savedCall_(threadState.call),
      savedContext_(threadState.context),
      savedDepth_(threadState.hostFunctionDepth) {
    threadState.call = call;
    threadState.context = nullptr;
    threadState.hostFunctionDepth = 0;
}

CallScope::~CallScope() {
    while (!call_->contexts.empty()) destroyContext(call_->contexts.back());
    threadState.call = savedCall_;
    threadState.context = savedContext_;
    threadState.hostFunctionDepth = savedDepth_;
}

namespace {

// The call state of this thread's last module call, cleared: every call needs one, and a fresh one
// reserves its error storage anew.
thread_local std::unique_ptr<CallState> spareCall;

}  // namespace

PooledCall::PooledCall() : state_(spareCall != nullptr ? std::move(spareCall) : std::make_unique<CallState>()) {}

PooledCall::~PooledCall() {
    if (spareCall != nullptr) return;
    PendingError& error = state_->error;
    error.raised = false;
    error.identifier.clear();
    error.arguments.clear();
    error.frameCount = 0;
    state_->warnings.clear();
    state_->contexts.clear();
    spareCall = std::move(state_);
}

namespace {

// The context a call of this thread left, kept with the capacity of its lists: every module call makes
// one, and a fresh one would cost four allocations.
thread_local std::unique_ptr<KorvanContext> spareContext;

KorvanContext* freshContext() {
    if (spareContext != nullptr) return spareContext.release();
    auto* context = new KorvanContext;
    context->entries.reserve(64);
    context->scopeStarts.reserve(32);
    context->temporaries.reserve(16);
    return context;
}

// Under AddressSanitizer nothing is kept, so that a use of a destroyed context is still caught.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool keepSpare = false;
#else
constexpr bool keepSpare = true;
#endif

void retireContext(KorvanContext* context) {
    if (!keepSpare || spareContext != nullptr) {
        delete context;
        return;
    }
    context->onError = nullptr;
    context->call = nullptr;
    context->ownCall.reset();
    context->entries.clear();
    context->scopeStarts.clear();
    context->temporaries.clear();
    context->registeredSlots = {};
    context->checkedStructs = {};
    context->checkedClassNames = {};
    spareContext.reset(context);
}

}  // namespace

KorvanContext* createContext(HostErrorCallback onError) {
    KorvanContext* context = freshContext();
    context->onError = onError;
    if (threadState.call != nullptr) {
        context->call = threadState.call;
        threadState.call->contexts.push_back(context);
    } else {
        context->ownCall = std::make_unique<CallState>();
        context->call = context->ownCall.get();
    }
    return context;
}

void destroyContext(KorvanContext* context) {
    if (context == nullptr) return;
    if (threadState.context == context) threadState.context = nullptr;
    if (context->ownCall == nullptr) std::erase(context->call->contexts, context);
    for (auto held = context->temporaries.rbegin(); held != context->temporaries.rend(); ++held)
        releaseValue(held->value);
    retireContext(context);
}

void unwindScopes(KorvanContext* context) {
    // Each entry leaves the list before its callback runs: the callback unregisters what it frees.
    while (!context->entries.empty()) {
        const ScopeEntry entry = context->entries.back();
        context->entries.pop_back();
        if (entry.onFree != nullptr) entry.onFree(entry.frame, entry.slot);
    }
    context->scopeStarts.clear();
    context->registeredSlots = {};
}

}  // namespace korvan::detail

using namespace korvan::detail;

namespace {

struct SlotBit {
    size_t word;
    uint64_t mask;
};

// Slots are pointers, 8 bytes apart when they are the members of one record: each gets its own bit.
SlotBit slotBit(const void* slot) {
    const auto index = static_cast<size_t>((reinterpret_cast<uintptr_t>(slot) >> 3) & 1023);
    return SlotBit{index >> 6, uint64_t{1} << (index & 63)};
}

}  // namespace

extern "C" {

void createRootContext(HostContext* slot, HostModuleInfo*, void*, int32_t, HostErrorCallback onError, const char*,
                       bool) {
    if (slot != nullptr) *slot = createContext(onError);
}

void destroyRootContext(HostContext* slot) {
    if (slot == nullptr) return;
    destroyContext(*slot);
    *slot = nullptr;
}

void enterRuntimeStack(const StackFrame* root) {
    if (root != nullptr && root->context != nullptr) setCurrentContext(root->context);
}

void clearAllocCount(const StackFrame*, bool, int32_t, void*) {}

void exitTimeCleanup(HostModuleInfo* module) {
    if (module != nullptr) module->terminated = true;
}

void registerAtExit(HostUnloadCallback onUnload) {
    if (HostUnloadCallback* slot = unloadSlot()) *slot = onUnload;
}

void returnArrays(int32_t count, HostArray* outputs, HostArray* results) {
    if (outputs == nullptr || results == nullptr) return;
    for (int32_t i = 0; i < count; ++i) {
        untrackTemporary(results[i]);
        outputs[i] = results[i];
    }
}

void cleanupOnException(HostContext context) {
    if (context == nullptr) return;
    unwindScopes(context);
    destroyContext(context);
}

void heapRefEnter(const StackFrame* frame) {
    if (KorvanContext* context = contextOf(frame)) context->scopeStarts.push_back(context->entries.size());
}

void heapRefLeave(const StackFrame* frame) {
    KorvanContext* context = contextOf(frame);
    if (context == nullptr || context->scopeStarts.empty()) return;
    context->entries.resize(context->scopeStarts.back());
    context->scopeStarts.pop_back();
    if (context->entries.empty()) context->registeredSlots = {};
}

void heapRefPushArray(const StackFrame* frame, bool, void* slot, HostFreeCallback onFree, void*, void*, void*) {
    KorvanContext* context = contextOf(frame);
    if (context == nullptr) return;
    context->entries.push_back(ScopeEntry{slot, onFree, frame});
    const SlotBit bit = slotBit(slot);
    context->registeredSlots[bit.word] |= bit.mask;
}

void heapRefRemove(const StackFrame* frame, void* slot) {
    KorvanContext* context = contextOf(frame);
    if (context == nullptr) return;
    auto& entries = context->entries;
    // Arrays are mostly freed newest first: the last entry is looked at before the filter.
    if (!entries.empty() && entries.back().slot == slot) {
        entries.pop_back();
        if (entries.empty()) context->registeredSlots = {};
        return;
    }
    const SlotBit bit = slotBit(slot);
    if ((context->registeredSlots[bit.word] & bit.mask) == 0) return;
    const auto found =
        std::find_if(entries.rbegin(), entries.rend(), [slot](const ScopeEntry& entry) { return entry.slot == slot; });
    if (found != entries.rend()) entries.erase(std::next(found).base());
    if (entries.empty()) context->registeredSlots = {};
}

}  // extern "C"
