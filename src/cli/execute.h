#pragma once
// Runs one command line: alias expansion, dispatch under a context that SIGINT
// and SIGTERM cancel, and the error object on failure.

#include <string>
#include <vector>

#include "commands/settings.h"

namespace velmora::cli {

// Runs the command line args (without the program name); prints a failure as
// the error object on standard error. Returns false when the run failed.
bool Execute(const commands::Settings& settings, const std::vector<std::string>& args);

}  // namespace velmora::cli
