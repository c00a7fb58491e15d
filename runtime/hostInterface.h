// The host operations as the module sees them. The module calls nothing else outside the standard
// library; the declarations, with the errors each can raise, live in the host's published header.
#pragma once

#include <korvan/host_api.h>

// The typed arguments of raiseErrorText and raiseErrorId are counted in items: an int32 takes two (its
// class, the value), a text three (its class, its length, the characters).
inline constexpr int32_t kInt32ArgumentItems = 2;
inline constexpr int32_t kTextArgumentItems = 3;
