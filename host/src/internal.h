// Records shared by the host's units: values, contexts, the per-call error and warning state.
#pragma once

#include <korvan/host.hpp>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace korvan::detail {

// ---- Values ----

struct ValueRecord {
    std::atomic<int32_t> references{1};
    KorvanClass cls = KORVAN_CLASS_DOUBLE;
    Dims dims{0, 0};                      // set with setDims, which keeps count with it
    int64_t count = 0;                    // elementCount(dims): every check and copy needs it
    void* data = nullptr;                 // from hostMalloc; null when empty
    std::vector<std::string> fieldNames;  // struct only
    std::vector<HostArray> fields;        // struct only: element-major, fieldNames.size() per element
    // struct only: each name's position in fieldNames, so that a field is found by hash, not by scanning
    std::unordered_map<std::string, size_t> fieldPositions;
    // struct only: unique to this struct, so that a record reusing the storage of a freed one is told apart
    uint64_t serial = 0;
};

// A persistent reference is the record's address with the low bit set (records are 16-byte aligned), so
// releasing one never counts against the call's own references to the same value.
constexpr uintptr_t persistentTag = 1;

inline ValueRecord* recordOf(HostArray value) {
    return reinterpret_cast<ValueRecord*>(reinterpret_cast<uintptr_t>(value) & ~persistentTag);
}
void setDims(ValueRecord& record, const Dims& dims);
inline HostArray handleOf(ValueRecord* record) { return reinterpret_cast<HostArray>(record); }
// A new value of the class and extents with zeroed elements; null when memory runs out.
HostArray tryCreateValue(KorvanClass cls, const Dims& dims);
void releaseValue(HostArray value);
void retainValue(HostArray value);
// A reference handed to the module during a call is the call's until the module releases it, consumes
// it in a host call or returns it; what is left when the context goes is released with it. The context
// counts the module's references to each value itself and holds one real reference for all of them, so
// that an alias of a value the module already holds (an input aliased again on its way in) costs no
// atomic operation.
// trackTemporary takes over the caller's real reference to a value; acquireTemporary adds one.
HostArray trackTemporary(HostArray value);
HostArray acquireTemporary(HostArray value);
// Drops one of the module's references (or a reference of its own when the value is not held).
void releaseTemporary(HostArray value);
// Hands one of the module's references over to a new owner as a real reference.
void untrackTemporary(HostArray value);
int64_t elementCount(const Dims& dims);
bool isNumericOrLogical(KorvanClass cls);
// "1x3" for {1, 3}.
std::string dimsText(const Dims& dims);

// ---- Errors ----

struct RecordedFrame {
    const char* function = nullptr;
    const char* file = nullptr;
    int32_t line = 0;
};

// The error of a call as it is recorded at the raise, before anything may be allocated: identifier and
// arguments in preallocated storage, frames as pointers to the site records.
struct PendingError {
    PendingError();
    bool raised = false;
    std::string identifier;
    std::vector<Argument> arguments;
    std::array<RecordedFrame, 128> frames{};
    size_t frameCount = 0;
};

ErrorRecord toRecord(const PendingError& pending);

// What the host throws to unwind a call whose error it has recorded, when the context has no error
// callback (runInContext's has none) or the callback returns. Of no standard type, so that no handler on the
// way takes it for a failure of its own; what a catch site reports is the recorded error, whatever the
// exception (the module's callback throws a type of its own).
struct CallUnwind {};

// What a call collects: its error and its warnings. Outlives the contexts created during the call.
struct CallState {
    PendingError error;
    std::vector<WarningRecord> warnings;
    std::vector<KorvanContext*> contexts;  // created during the call and not yet destroyed
};

// The thread's state of a host call: the call collecting errors and warnings, the context entered last,
// whether a host function is running (raises then come back as HostError to its caller), and where the
// module being loaded stores its unload callback. The host's per-value operations read it hundreds of
// times per module call, so it is one record of plain words in initial-exec storage: a single load from
// the thread pointer, no call. The library's thread storage stays a few words, so a process that opens
// the library after it started still finds room for it.
struct ThreadState {
    CallState* call;
    KorvanContext* context;
    int32_t hostFunctionDepth;
    HostUnloadCallback* unloadSlot;
};
extern constinit thread_local ThreadState threadState __attribute__((tls_model("initial-exec")));

inline CallState* currentCall() { return threadState.call; }
inline int32_t& hostFunctionDepth() { return threadState.hostFunctionDepth; }

// ---- Contexts ----

// A value the module holds references to during a call, and how many.
struct HeldValue {
    HostArray value;
    int32_t references;
};

struct ScopeEntry {
    void* slot;
    HostFreeCallback onFree;
    const StackFrame* frame;
};

// A struct whose fields a check found in the order of a list of names (up to the first checkedNames):
// during the call, a field named by the same pointer is at its index in the list. The module's names are
// constant, so the pointer stands for the text the check compared. The pointers are kept, not the list,
// which may be gone by the time a field is looked up.
constexpr size_t checkedNames = 32;
struct CheckedFields {
    const char* const* list;  // which list, compared only: it may be gone
    uint64_t serial;
    int32_t count;
    std::array<const char*, checkedNames> names;
};
// The last struct checked against each of the last few lists (a record's fields are looked up after the
// nested records of the fields before are checked); the records apart, so that a lookup scans one line.
constexpr size_t checkedStructs = 4;
struct CheckedStructs {
    std::array<const ValueRecord*, checkedStructs> records{};
    std::array<CheckedFields, checkedStructs> fields{};
    uint32_t next = 0;
};

// The texts that a class check found equal to each class's name during the call, by class code.
constexpr size_t classCodes = KORVAN_CLASS_INT32 + 1;

}  // namespace korvan::detail

struct KorvanContext {
    HostErrorCallback onError = nullptr;
    korvan::detail::CallState* call = nullptr;
    std::unique_ptr<korvan::detail::CallState> ownCall;  // when created outside a host call
    std::vector<korvan::detail::ScopeEntry> entries;     // every open scope's registrations, innermost last
    // A bit for every slot registered since the list was last empty (by address): most slots removed
    // were never registered (the arrays nested in records), and their bit tells so without a search.
    std::array<uint64_t, 16> registeredSlots{};
    std::vector<size_t> scopeStarts;                     // index into entries where each open scope begins
    std::vector<korvan::detail::HeldValue> temporaries;  // the module's references; released when the context goes
    // What this call's checks have compared already, so that a repeated check compares pointers only.
    korvan::detail::CheckedStructs checkedStructs;
    std::array<const char*, korvan::detail::classCodes> checkedClassNames{};
};

namespace korvan::detail {

// A context bound to the thread's current call (or to a state of its own outside one).
KorvanContext* createContext(HostErrorCallback onError);
void destroyContext(KorvanContext* context);
inline KorvanContext* currentContext() { return threadState.context; }
// The frame's context, else the one the thread entered last; null when there is none.
inline KorvanContext* contextOf(const StackFrame* frame) {
    if (frame != nullptr && frame->context != nullptr) return frame->context;
    return currentContext();
}
inline void setCurrentContext(KorvanContext* context) { threadState.context = context; }
// Frees every registered slot, innermost scope first, and closes every scope.
void unwindScopes(KorvanContext* context);

// A call state for one module call: the thread's spare one when it is free (its reserved error storage
// kept), else a new one; cleared and kept again when the call is over.
class PooledCall {
public:
    PooledCall();
    ~PooledCall();
    PooledCall(const PooledCall&) = delete;
    PooledCall& operator=(const PooledCall&) = delete;
    CallState& state() { return *state_; }

private:
    std::unique_ptr<CallState> state_;
};

// Saves the thread's call state and installs a fresh one; when it goes, destroys the contexts the call
// left behind (a module that failed outside its guarded region) and restores the old state.
class CallScope {
public:
    explicit CallScope(CallState* call);
    ~CallScope();
    CallScope(const CallScope&) = delete;
    CallScope& operator=(const CallScope&) = delete;

private:
    CallState* call_;
    CallState* savedCall_;
    KorvanContext* savedContext_;
    int32_t savedDepth_;
};

// The position a site record names; none for a null site.
template <typename Site>
RecordedFrame originOf(const Site* site) {
    if (site == nullptr) return RecordedFrame{};
    return RecordedFrame{site->functionName, site->sourceFile, site->line};
}

// Raises an identified error from host code: through the frame's (or current) context, or as a HostError
// when no context is there or a host function is running. The chain starts at origin when it names one.
[[noreturn]] void raise(const StackFrame* frame, RecordedFrame origin, const std::string& identifier,
                        std::vector<Argument> arguments);

inline void setUnloadSlot(HostUnloadCallback* slot) { threadState.unloadSlot = slot; }
inline HostUnloadCallback* unloadSlot() { return threadState.unloadSlot; }

// ---- Calls ----

// The HostError for a call that ended with the exception `caught`: the recorded error if there is one,
// whatever `caught` is; else what `caught` tells.
HostError failedCall(CallState& call, std::exception_ptr caught);

}  // namespace korvan::detail
