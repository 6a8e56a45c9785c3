#pragma once
// The `mail` command group, which holds every mail command.

#include <memory>

#include "cmdline/command.h"
#include "commands/kit.h"

namespace velmora::commands {

// The `mail` group (alias "m") with its sub-commands in order.
std::unique_ptr<cmdline::Command> NewMailCmd(const Globals& g);

// `mail list`: messages of the mailbox or of one folder, with filters or a search.
std::unique_ptr<cmdline::Command> newMailListCmd(const Globals& g);

}  // namespace velmora::commands
