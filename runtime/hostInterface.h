// The host operations as the module sees them. The module calls nothing else outside the standard
// library; the declarations, with the errors each can raise, live in the host's published header.
#pragma once

#include <korvan/host_api.h>
