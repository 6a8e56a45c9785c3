#pragma once
// The `config` command group: get, set and show configuration values.

#include <memory>
#include <string>

#include "cmdline/command.h"

namespace velmora::commands {

// The `config` group with get, set and show; output is the root's --output value,
// read when a handler runs.
std::unique_ptr<cmdline::Command> NewConfigCmd(const std::string& output);

}  // namespace velmora::commands
