#pragma once
// The `version` command.

#include <memory>
#include <string>

#include "cmdline/command.h"
#include "commands/kit.h"

namespace velmora::commands {

// Prints {"version": version}, always as JSON whatever --output says.
std::unique_ptr<cmdline::Command> NewVersionCmd(const Globals& g);

}  // namespace velmora::commands
