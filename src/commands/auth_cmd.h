#pragma once
// The `auth` command group: login, logout, status and refresh.

#include <memory>
#include <string>

#include "cmdline/command.h"
#include "commands/kit.h"

namespace velmora::commands {

// The `auth` group (alias "a") with login, logout, status and refresh.
std::unique_ptr<cmdline::Command> NewAuthCmd(const Globals& g);

}  // namespace velmora::commands
