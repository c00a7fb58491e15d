// What the command is doing, so that running out of memory can be reported in its terms ("out of memory
// while reading FILE") by a report that allocates nothing.
#pragma once

#include <string>

namespace korvan::cli {

void setActivity(std::string text);

// "starting" before the first setActivity.
const std::string& activity();

}  // namespace korvan::cli
