// A host value held by a function between its creation and the host call that consumes it (or its
// release) is registered in the current cleanup scope, so that an error in between releases it.
#pragma once

#include "runtime/hostInterface.h"

// Registers *slot (empty or holding a reference).
void holdHostValue(const StackFrame* frame, HostArray* slot);
// Unregisters *slot and hands its reference over, leaving the slot empty: for a call that consumes it.
HostArray passHostValue(const StackFrame* frame, HostArray* slot);
// Releases the reference in *slot and unregisters it.
void dropHostValue(const StackFrame* frame, HostArray* slot);
