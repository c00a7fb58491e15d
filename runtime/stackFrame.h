// Call-chain frames: every function gets its caller's frame and builds a child frame naming itself and
// the line of the call before each call it makes. The chain is what the host shows as the call stack.
#pragma once

#include "runtime/hostInterface.h"

// A frame for a call made from the function that owns `parent`, at the position `site` names.
inline StackFrame childFrame(const StackFrame* parent, const StackSite* site) {
    return StackFrame{site, parent->context, parent};
}

// A root frame: no call site, the given context, no previous frame.
inline StackFrame rootFrame(HostContext context) { return StackFrame{nullptr, context, nullptr}; }
