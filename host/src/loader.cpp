// Module files: opened with dlopen, checked for their entry points and interface version, called one at
// a time per module, and unloaded through the unload callback the module registered.
#include "internal.h"

#include <dlfcn.h>

#include <array>
#include <mutex>

namespace korvan {

using EntryFunction = void (*)(int32_t outputCount, HostArray* outputs, int32_t inputCount, HostArray* inputs);
using VersionFunction = void (*)(uint32_t* interfaceVersion, uint32_t* reserved);

// The lock is held for a whole call and while unloadModule closes, so the library cannot be closed
// under a running call. A null library marks the module as unloaded, while the object lives on for
// whoever still shares it.
struct LoadedModule {
    std::string path;
    void* library = nullptr;
    EntryFunction entry = nullptr;
    std::mutex lock;
    HostUnloadCallback onUnload = nullptr;

    LoadedModule(std::string file, void* opened, EntryFunction entryPoint)
        : path(std::move(file)), library(opened), entry(entryPoint) {}
    LoadedModule(const LoadedModule&) = delete;
    LoadedModule& operator=(const LoadedModule&) = delete;
    ~LoadedModule();
};

namespace {

// The handles a call passes to the module's entry point, on the stack for the few slots a call mostly has,
// so that a call allocates nothing for them.
class CallSlots {
public:
    CallSlots(size_t count, const HostArray* initial) : count_(count) {
        // Up to 8 handles stay in local_; a ninth moves the whole list to the vector. data()
        // decides by the same comparison, so the two must keep the same limit.
        if (count > local_.size()) spilled_.resize(count);
        HostArray* slots = data();
        // Without an initial list each slot starts null, which is how callModule later tells the
        // outputs the module left unfilled.
        for (size_t i = 0; i < count; ++i) slots[i] = initial != nullptr ? initial[i] : nullptr;
    }
    HostArray* data() { return count_ > local_.size() ? spilled_.data() : local_.data(); }
    std::span<HostArray> slots() { return {data(), count_}; }

private:
    size_t count_;
    std::array<HostArray, 8> local_{};
    std::vector<HostArray> spilled_;
};

// Lets registerAtExit reach the module being called, for the length of one call.
class UnloadSlotScope {
public:
    // The previous slot is put back afterwards, so that when calls nest, the outer module's
    // registrations reach its own record again.
    explicit UnloadSlotScope(HostUnloadCallback* slot) : saved_(detail::unloadSlot()) { detail::setUnloadSlot(slot); }
    ~UnloadSlotScope() { detail::setUnloadSlot(saved_); }
    UnloadSlotScope(const UnloadSlotScope&) = delete;
    UnloadSlotScope& operator=(const UnloadSlotScope&) = delete;

private:
    HostUnloadCallback* saved_;
};

// Runs the unload callback in a call of its own (its errors have nowhere to go) and closes the file.
void close(LoadedModule& module) noexcept {
    // Lets close run twice: after unloadModule has closed the module, the destructor comes here
    // again and finds nothing to do.
    if (module.library == nullptr) return;
    // The callback is the module's own code, so it has to run before dlclose unmaps it. An
    // exception must not get past here, as close is noexcept and also runs from the destructor.
    if (module.onUnload != nullptr) {
        try {
            detail::CallState call;
            const detail::CallScope scope(&call);
            module.onUnload();
        } catch (...) {
        }
    }
    dlclose(module.library);
    module.library = nullptr;
    module.entry = nullptr;
}

template <typename Function>
Function symbol(void* library, const char* name, const std::string& path) {
    void* found = dlsym(library, name);
    if (found == nullptr) {
        // No LoadedModule owns the library yet, so a failed lookup has to close it here.
        dlclose(library);
        throw LoadError(std::string("no entry point ") + name + " in " + path);
    }
    return reinterpret_cast<Function>(found);
}

}  // namespace

LoadedModule::~LoadedModule() { close(*this); }

std::shared_ptr<LoadedModule> loadModule(const std::string& path) {
    // Clears an error left by an earlier call, so that the reason reported below belongs to this
    // dlopen.
    dlerror();
    // RTLD_NOW makes unresolved functions fail here, not in the middle of a call; RTLD_LOCAL keeps
    // the entry points, named alike in each module, out of other libraries' lookups.
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        const char* reason = dlerror();
        throw LoadError("cannot open " + path + ": " + (reason != nullptr ? reason : "unknown reason"));
    }
    const auto entry = symbol<EntryFunction>(library, "zefFunction", path);
    const auto version = symbol<VersionFunction>(library, "zeffilerequiredapiversion", path);
    uint32_t interfaceVersion = 0;
    uint32_t reserved = 0;
    version(&interfaceVersion, &reserved);
    if (interfaceVersion != KORVAN_INTERFACE_VERSION) {
        dlclose(library);
        throw LoadError(path + ": interface version " + std::to_string(interfaceVersion) + ", host supports " +
                        std::to_string(KORVAN_INTERFACE_VERSION));
    }
    return std::make_shared<LoadedModule>(path, library, entry);
}

CallResult callModule(LoadedModule& module, int32_t outputCount, std::span<const HostArray> inputs) {
    if (outputCount < 0) throw UsageError("callModule: negative output count");
    for (const HostArray input : inputs)
        if (input == nullptr) throw UsageError("callModule: null input handle");
    const std::lock_guard guard(module.lock);
    // Tested under the lock, since another holder may have unloaded the module while this call
    // waited.
    if (module.library == nullptr) throw UsageError("callModule: the module " + module.path + " is unloaded");
    detail::PooledCall pooled;
    detail::CallState& call = pooled.state();
    const detail::CallScope scope(&call);
    const UnloadSlotScope unloadSlot(&module.onUnload);
    CallSlots in(inputs.size(), inputs.data());
    // There is one slot even when no output is asked for, so a module may still store a first
    // result.
    CallSlots out(static_cast<size_t>(std::max(outputCount, 1)), nullptr);
    try {
        module.entry(outputCount, out.data(), static_cast<int32_t>(inputs.size()), in.data());
    } catch (...) {
        const std::exception_ptr caught = std::current_exception();
        // Outputs stored before the failure are released while the call's state is still
        // installed.
        for (HostArray& slot : out.slots()) destroyArray(&slot);
        throw detail::failedCall(call, caught);
    }
    CallResult result;
    for (HostArray slot : out.slots())
        if (slot != nullptr) result.outputs.emplace_back(slot);
    result.warnings = std::move(call.warnings);
    return result;
}

void unloadModule(std::shared_ptr<LoadedModule>& module) {
    if (module == nullptr) return;
    {
        // The inner block ends the guard before the reset, which may destroy the module together
        // with its mutex.
        const std::lock_guard guard(module->lock);
        close(*module);
    }
    module.reset();
}

}  // namespace korvan
