/*
 * Ties a host value to the current cleanup scope by the address of its slot, so the slot must stay
 * in place until the value is passed on or dropped.
 */
#include "runtime/heldHostValue.h"

namespace {

void releaseHeldValue(const StackFrame*, void* slot) { destroyArray(static_cast<HostArray*>(slot)); }

}  // namespace

void holdHostValue(const StackFrame* frame, HostArray* slot) {
    heapRefPushArray(frame, false, slot, &releaseHeldValue, nullptr, nullptr, nullptr);
}

HostArray passHostValue(const StackFrame* frame, HostArray* slot) {
    heapRefRemove(frame, slot);
    HostArray value = *slot;
    *slot = nullptr;
    return value;
}

void dropHostValue(const StackFrame* frame, HostArray* slot) {
    destroyArray(slot);
    heapRefRemove(frame, slot);
}
