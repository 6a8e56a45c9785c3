#pragma once
// Dynamic completion of flag values: stored account names for --account.

#include "cmdline/command.h"

namespace velmora::cli {

// Attaches the flag-value completion functions to the tree below root.
void registerCompletions(cmdline::Command& root);

}  // namespace velmora::cli
