/*
 * Defines the single context slot, null until a context is created.
 */
#include "gateway/moduleState.h"

HostContext moduleContextSlot = nullptr;
