#pragma once
// The `folders` command group: the mailbox's top-level mail folders.

#include <memory>

#include "cmdline/command.h"
#include "commands/kit.h"

namespace velmora::commands {

// The `folders` group (alias "f") with list and create.
std::unique_ptr<cmdline::Command> NewFoldersCmd(const Globals& g);

}  // namespace velmora::commands
