// The explorer's page: HTML with its styles and script inline, built into the program from
// cli/explorer/page.html so that it needs nothing from a network.
#pragma once

namespace korvan::cli {

extern const char* const kExplorerPage;

}  // namespace korvan::cli
