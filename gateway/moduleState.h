// Module-wide state shared by the entry and the argument layer. Unguarded: calls must not overlap.
#pragma once

#include "runtime/hostInterface.h"

// The context of the call in progress; empty until the first call creates one.
extern HostContext moduleContextSlot;
