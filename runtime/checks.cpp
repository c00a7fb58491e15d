/*
 * Holds the failing side of the loop test: a bound of 2147483647 raises the overflow error, and a
 * smaller one, zero and negatives included, returns at once.
 */
#include "runtime/checks.h"

#include "runtime/sites.h"

namespace {
constexpr const char* kLoopFile = "loopBoundCheck";
constexpr const char* kOverflowId = "Tovik:toolbox:int_forloop_overflow";
}  // namespace

void check_forloop_overflow_error(const StackFrame* frame) {
    raiseErrorId(frame, KORVAN_CHECK_AT("check_forloop_overflow_error", kLoopFile), kOverflowId, kOverflowId,
                 kTextArgumentItems, KORVAN_CLASS_CHAR, 5, "int32");
}

void loopBoundCheck(const StackFrame* frame, int32_t bound) {
    // 2147483646 is the largest bound whose counter k + 1 cannot overflow.
    if (bound > 2147483646) [[unlikely]] {
        // Puts loopBoundCheck itself on the reported stack, beneath the looping function.
        StackFrame call = childFrame(frame, nullptr);
        check_forloop_overflow_error(at(&call, KORVAN_STACK_AT("loopBoundCheck", kLoopFile)));
    }
}
