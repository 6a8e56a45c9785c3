#pragma once
// The `mail` command group, which holds every mail command.

#include <memory>
#include <string>

#include "cmdline/command.h"

namespace velmora::commands {

// The `mail` group (alias "m") with its sub-commands in order; output and account
// are the root's --output and --account values, read when a handler runs.
std::unique_ptr<cmdline::Command> NewMailCmd(const std::string& output, const std::string& account);

// `mail list`: messages of the mailbox or of one folder, with filters or a search.
std::unique_ptr<cmdline::Command> newMailListCmd(const std::string& output, const std::string& account);

}  // namespace velmora::commands
