/*
 * Holds one process-wide text in a function-local static and returns it by reference, without
 * copying.
 */
#include "cli/activity.h"

namespace korvan::cli {
namespace {

std::string& current() {
    static std::string text = "starting";
    return text;
}

}  // namespace

void setActivity(std::string text) { current() = std::move(text); }

const std::string& activity() { return current(); }

}  // namespace korvan::cli
