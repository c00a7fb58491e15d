// Calls made by front ends and tests directly: a fresh context with a root frame, as a module entry would
// set up, and the conversion of a raised error into a HostError.
#include "internal.h"

namespace korvan {

namespace {

ErrorRecord unexplained(const std::string& what) {
    ErrorRecord record;
    record.identifier = "QUORX:runTime:UnhandledException";
    record.arguments = {what};
    record.message = formatMessage(record.identifier, record.arguments);
    return record;
}

}  // namespace

namespace detail {

HostError failedCall(CallState& call, std::exception_ptr caught) {
    if (call.error.raised) return HostError(toRecord(call.error), std::move(call.warnings));
    try {
        std::rethrow_exception(caught);
    } catch (const HostError& error) {
        return HostError(error.record(), std::move(call.warnings));
    } catch (const std::exception& error) {
        return HostError(unexplained(error.what()), std::move(call.warnings));
    } catch (...) {
        return HostError(unexplained("an exception of unknown type"), std::move(call.warnings));
    }
}

}  // namespace detail

std::vector<WarningRecord> runInContext(const std::function<void(const StackFrame* root)>& body) {
    using namespace detail;
    CallState call;
    CallScope scope(&call);
    KorvanContext* context = createContext(nullptr);  // a raise unwinds the body with CallUnwind
    const StackFrame root{nullptr, context, nullptr};
    enterRuntimeStack(&root);
    try {
        body(&root);
    } catch (...) {
        const std::exception_ptr caught = std::current_exception();
        cleanupOnException(context);
        throw failedCall(call, caught);
    }
    const bool balanced = context->scopeStarts.empty() && context->entries.empty();
    cleanupOnException(context);
    if (!balanced) throw UsageError("runInContext: the body left cleanup scopes open");
    return std::move(call.warnings);
}

}  // namespace korvan
