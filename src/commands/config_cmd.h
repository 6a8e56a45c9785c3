#pragma once
// The `config` command group: get, set and show configuration values.

#include <memory>
#include <string>

#include "cmdline/command.h"
#include "commands/kit.h"

namespace velmora::commands {

// The `config` group with get, set and show.
std::unique_ptr<cmdline::Command> NewConfigCmd(const Globals& g);

}  // namespace velmora::commands
