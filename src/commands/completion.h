#pragma once
// Candidates for the flag values that only the configuration and the mailbox
// know: the stored accounts for --account, the mail folders for --folder.

#include <array>
#include <chrono>
#include <string>
#include <vector>

#include "cmdline/command.h"
#include "commands/settings.h"

namespace velmora::commands {

// The well-known folder names that --folder takes, in the order completion offers them.
inline constexpr std::array<const char*, 6> kWellKnownFolders = {"inbox",        "drafts",  "sentitems",
                                                                 "deleteditems", "archive", "junkemail"};

// How long FolderCompletion may spend on Graph in all: the token renewal and
// every page of the folder listing.
inline constexpr std::chrono::milliseconds kFolderCompletionBudget{2000};

// The user name of every stored account, in stored order; none when the
// configuration cannot be read. Never fails and never prints; file names are
// never offered beside the candidates.
cmdline::CompletionResult AccountCompletion(const Settings& settings, cmdline::Command& command,
                                            const std::vector<std::string>& args, const std::string& partial);

// The well-known folder names, then each top-level folder of the mailbox of the
// --account value on the line being completed, in Graph's order, as its ID with
// its display name as the description ("<id>\t<name>"): --folder takes IDs, not
// display names. Gives up on Graph after kFolderCompletionBudget, and when the
// client cannot be had, Graph fails or asks to wait, and then offers the
// well-known names alone. Never fails and never prints; no file names either.
cmdline::CompletionResult FolderCompletion(const Settings& settings, cmdline::Command& command,
                                           const std::vector<std::string>& args, const std::string& partial);

}  // namespace velmora::commands
