#pragma once
// Dynamic completion of flag values: stored account names for --account, the
// mailbox's folders for every --folder.

#include "cmdline/command.h"
#include "commands/settings.h"

namespace velmora::cli {

// Attaches the flag-value completion functions to the tree below root: accounts
// for the global --account, folders for every command's own --folder. Called
// once the command groups are attached; settings must outlive root.
void registerCompletions(cmdline::Command& root, const commands::Settings& settings);

// Attaches folder completion to command's own --folder, if it has one, and to
// those of every command below it.
void registerFolderCompletion(cmdline::Command& command, const commands::Settings& settings);

}  // namespace velmora::cli
