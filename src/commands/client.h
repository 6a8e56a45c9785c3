#pragma once
// Client acquisition for command handlers.

#include <string>

#include "commands/settings.h"
#include "graph/client.h"

namespace velmora::commands {

// Loads the configuration, resolves the account that the --account value names
// (empty: the active one), renews its token when due and builds its Graph client.
// Throws the configuration, account and token errors unchanged, or
// "not authenticated — run: velmora auth login".
graph::Client getClientForAccount(const Settings& settings, const std::string& account);

}  // namespace velmora::commands
