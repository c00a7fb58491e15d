#include "runtime/checks.h"

namespace {
constexpr const char* kLoopFile = "loopBoundCheck";
constexpr const char* kOverflowId = "Tovik:toolbox:int_forloop_overflow";
}  // namespace

void check_forloop_overflow_error(const StackFrame* frame) {
    static const CheckSite site = KORVAN_CHECK_SITE("check_forloop_overflow_error", kLoopFile);
    raiseErrorId(frame, &site, kOverflowId, kOverflowId, 3, 4, 5, "int32");
}

void loopBoundCheck(const StackFrame* frame, int32_t bound) {
    // 2147483646 is the largest bound whose counter k + 1 cannot overflow.
    if (bound > 2147483646) [[unlikely]] {
        static const StackSite site = KORVAN_STACK_SITE("loopBoundCheck", kLoopFile);
        const StackFrame child = childFrame(frame, &site);
        check_forloop_overflow_error(&child);
    }
}
