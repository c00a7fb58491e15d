// Membership functions evaluated by type name: thirteen built-in shapes, any other name by the host.
#pragma once

#include "runtime/dynamicArray.h"

// y := the function `type` with `params` at the points x (all 1 x n rows); built-in names exactly as
// spelled, anything else through the host function "feval" with (x, params).
void evaluateCommonMembershipFcn(const StackFrame* frame, DynamicArray<uint8_t>* type, DynamicArray<float>* x,
                                 DynamicArray<float>* params, DynamicArray<float>* y);
