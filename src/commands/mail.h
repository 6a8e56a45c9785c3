#pragma once
// The `mail` command group, which holds every mail command.

#include <memory>
#include <string>

#include "cmdline/command.h"
#include "commands/kit.h"

namespace velmora::commands {

// The `mail` group (alias "m") with its sub-commands in order.
std::unique_ptr<cmdline::Command> NewMailCmd(const Globals& g);

// `mail list`: messages of the mailbox or of one folder, with filters or a search.
std::unique_ptr<cmdline::Command> newMailListCmd(const Globals& g);

// `mail delta`: the changes of a folder since a delta token, and the next token.
std::unique_ptr<cmdline::Command> newMailDeltaCmd(const Globals& g);

// `mail watch`: polls a folder by delta synchronisation, printing each new or
// changed message and running the --exec hook for each poll that found changes.
std::unique_ptr<cmdline::Command> newMailWatchCmd(const Globals& g);

// Declares --folder of `mail delta` and `mail watch` (the inbox when not given).
void declareFolderFlag(cmdline::FlagSet& flags, std::string& folder);

}  // namespace velmora::commands
