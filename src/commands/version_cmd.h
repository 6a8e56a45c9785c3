#pragma once
// The `version` command.

#include <memory>
#include <string>

#include "cmdline/command.h"

namespace velmora::commands {

// Prints {"version": version}, always as JSON whatever --output says.
std::unique_ptr<cmdline::Command> NewVersionCmd(const std::string& version);

}  // namespace velmora::commands
