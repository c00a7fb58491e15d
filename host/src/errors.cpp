// Raising: every raise records the identifier, its typed arguments and the frame chain in the call's
// context, frees what the open cleanup scopes hold, then hands control to the module's error callback.
// Out-of-memory is recorded in storage reserved beforehand, so reporting it allocates nothing.
#include "internal.h"

#include <algorithm>
#include <cstdarg>
#include <span>

namespace korvan {

HostError::HostError(ErrorRecord record, std::vector<WarningRecord> warnings)
    : std::runtime_error(record.message), record_(std::move(record)), warnings_(std::move(warnings)) {}

namespace detail {

PendingError::PendingError() {
    identifier.reserve(128);
    arguments.reserve(8);
}

ErrorRecord toRecord(const PendingError& pending) {
    ErrorRecord record;
    record.identifier = pending.identifier;
    record.arguments = pending.arguments;
    record.message = formatMessage(pending.identifier, pending.arguments);
    for (size_t i = 0; i < pending.frameCount; ++i) {
        const RecordedFrame& frame = pending.frames[i];
        record.stack.push_back(FrameEntry{frame.function != nullptr ? frame.function : "",
                                          frame.file != nullptr ? frame.file : "", frame.line});
    }
    return record;
}

namespace {

constexpr const char* outOfMemory = "QUORX:runTime:OutOfMemory";

// Raises made outside any context, or while a host function runs, are recorded here; made on the first
// such raise of the thread, so that the library's thread storage stays small.
thread_local std::unique_ptr<PendingError> directError;

PendingError& pendingFor(KorvanContext* context) {
    if (context != nullptr && hostFunctionDepth() == 0) return context->call->error;
    if (directError == nullptr) directError = std::make_unique<PendingError>();
    return *directError;
}

// The raising position first (when there is one), then each caller up the chain.
void recordFrames(PendingError& error, RecordedFrame origin, const StackFrame* frame) {
    error.frameCount = 0;
    if (origin.function != nullptr || origin.file != nullptr) error.frames[error.frameCount++] = origin;
    for (; frame != nullptr && error.frameCount < error.frames.size(); frame = frame->previous) {
        if (frame->site != nullptr) error.frames[error.frameCount++] = originOf(frame->site);
    }
}

[[noreturn]] void deliver(KorvanContext* context, PendingError& error) {
    if (context == nullptr || hostFunctionDepth() > 0) throw HostError(toRecord(error), {});
    error.raised = true;
    unwindScopes(context);
    if (context->onError != nullptr) context->onError();
    throw CallUnwind{};
}

// Typed items: 12 then an int32; 4 then a length and characters. An unknown kind ends the list.
void readArguments(std::vector<Argument>& arguments, int32_t itemCount, va_list items) {
    int32_t used = 0;
    while (used < itemCount) {
        const int kind = va_arg(items, int);
        ++used;
        if (kind == KORVAN_CLASS_INT32 && used < itemCount) {
            arguments.emplace_back(static_cast<int32_t>(va_arg(items, int)));
            used += 1;
        } else if (kind == KORVAN_CLASS_CHAR && used + 1 < itemCount) {
            const int length = va_arg(items, int);
            const char* characters = va_arg(items, const char*);
            used += 2;
            arguments.emplace_back(characters != nullptr && length > 0
                                       ? std::string(characters, static_cast<size_t>(length))
                                       : std::string());
        } else {
            return;
        }
    }
}

}  // namespace

void raise(const StackFrame* frame, RecordedFrame origin, const std::string& identifier,
           std::vector<Argument> arguments) {
    KorvanContext* context = contextOf(frame);
    PendingError& error = pendingFor(context);
    error.identifier.assign(identifier);
    error.arguments = std::move(arguments);
    recordFrames(error, origin, frame);
    deliver(context, error);
}

}  // namespace detail
}  // namespace korvan

using namespace korvan::detail;
using korvan::Argument;

extern "C" {

void raiseErrorText(const StackFrame* frame, const char* identifier, int32_t argCount, ...) {
    KorvanContext* context = contextOf(frame);
    PendingError& error = pendingFor(context);
    error.identifier.assign(identifier != nullptr ? identifier : "");
    error.arguments.clear();
    va_list items;
    va_start(items, argCount);
    readArguments(error.arguments, argCount, items);
    va_end(items);
    recordFrames(error, RecordedFrame{}, frame);
    deliver(context, error);
}

void raiseErrorId(const StackFrame* frame, const CheckSite* site, const char* messageId, const char*, int32_t argCount,
                  ...) {
    KorvanContext* context = contextOf(frame);
    PendingError& error = pendingFor(context);
    error.identifier.assign(messageId != nullptr ? messageId : "");
    error.arguments.clear();
    va_list items;
    va_start(items, argCount);
    readArguments(error.arguments, argCount, items);
    va_end(items);
    recordFrames(error, originOf(site), frame);
    deliver(context, error);
}

void heapAllocationError(const CheckSite* site, const StackFrame* frame) {
    KorvanContext* context = contextOf(frame);
    PendingError& error = pendingFor(context);
    error.identifier.assign(outOfMemory);
    error.arguments.clear();
    recordFrames(error, originOf(site), frame);
    deliver(context, error);
}

uint32_t checkedSizeMul(uint32_t a, uint32_t b, const CheckSite* site, const StackFrame* frame) {
    const uint64_t product = uint64_t{a} * uint64_t{b};
    if (product > 2147483647u) raise(frame, originOf(site), "QUORX:runTime:SizeOverflow", {});
    return static_cast<uint32_t>(product);
}

void dynamicBoundsCheck(int32_t index, int32_t low, int32_t high, const BoundsCheckSite* site,
                        const StackFrame* frame) {
    raise(frame, originOf(site), "QUORX:runTime:IndexOutOfBounds", {index, low, high});
}

void nonNegativeCheck(double value, const ValueCheckSite* site, const StackFrame* frame) {
    raise(frame, originOf(site), "QUORX:runTime:NonNegativeSize", {value});
}

void integerCheck(double value, const ValueCheckSite* site, const StackFrame* frame) {
    raise(frame, originOf(site), "QUORX:runTime:NonIntegerSize", {value});
}

void subAssignSizeCheck(const int32_t* sizeA, int32_t lengthA, const int32_t* sizeB, int32_t lengthB,
                        const ExtentCheckSite* site, const StackFrame* frame) {
    const std::span<const int32_t> a(sizeA, sizeA != nullptr && lengthA > 0 ? static_cast<size_t>(lengthA) : 0);
    const std::span<const int32_t> b(sizeB, sizeB != nullptr && lengthB > 0 ? static_cast<size_t>(lengthB) : 0);
    // Compared in place: the cache makes this check for every function it stores.
    if (!std::ranges::equal(a, b))
        raise(frame, originOf(site), "QUORX:runTime:SubAssignSizeMismatch",
              {korvan::Dims(a.begin(), a.end()), korvan::Dims(b.begin(), b.end())});
}

}  // extern "C"
