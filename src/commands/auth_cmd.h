#pragma once
// The `auth` command group: login, logout, status and refresh.

#include <memory>
#include <string>

#include "cmdline/command.h"

namespace velmora::commands {

// The `auth` group (alias "a") with login, logout, status and refresh; output is
// the root's --output value, read when a handler runs.
std::unique_ptr<cmdline::Command> NewAuthCmd(const std::string& output);

}  // namespace velmora::commands
