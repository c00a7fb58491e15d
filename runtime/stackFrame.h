// Call-chain frames: every function gets its caller's frame and builds a child frame naming itself and
// the line of the call before each call it makes. The chain is what the host shows as the call stack.
#pragma once

#include "runtime/hostInterface.h"

// A frame for a call made from the function that owns `parent`, at the position `site` names.
inline StackFrame childFrame(const StackFrame* parent, const StackSite* site) {
    return StackFrame{site, parent->context, parent};
}

// `call`, the frame a function keeps for the calls it makes, pointed at the site of the call about to be
// made. Written inside that call, `f(at(&call, KORVAN_STACK_AT(kName, kFile)), ...)`, the site is stamped
// with the call's own line. The frame outlives the call, so what the callee registers with it stays valid.
inline const StackFrame* at(StackFrame* call, const StackSite* site) {
    call->site = site;
    return call;
}

// A root frame: no call site, the given context, no previous frame.
inline StackFrame rootFrame(HostContext context) { return StackFrame{nullptr, context, nullptr}; }
