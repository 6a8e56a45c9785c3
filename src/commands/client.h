#pragma once
// Client acquisition for command handlers.

#include <memory>
#include <string>

#include "commands/settings.h"
#include "graph/client.h"
#include "support/deadline.h"

namespace velmora::config {
struct Config;
}

namespace velmora::commands {

// Loads the configuration, resolves the account that the --account value names
// (empty: the active one), renews its token when due and builds its Graph client.
// Throws the configuration, account and token errors unchanged, or
// "not authenticated — run: velmora auth login". With a deadline, the renewal
// (its lock wait and request) and every request of the client end by it.
graph::Client getClientForAccount(const Settings& settings, const std::string& account,
                                  support::Deadline deadline = {});

// The clients of one account for a command that runs longer than a token lives:
// each client is obtained exactly as getClientForAccount obtains one, renewing
// the token first when it is due (under the configuration lock, once among
// processes, the new tokens saved), so a client taken before each use always
// carries a valid token.
class AccountClients {
 public:
  // Loads the configuration and resolves the account; throws their errors unchanged.
  AccountClients(const Settings& settings, const std::string& account);
  ~AccountClients();
  AccountClients(const AccountClients&) = delete;
  AccountClients& operator=(const AccountClients&) = delete;

  // A client whose token is valid for at least the renewal margin; throws the
  // renewal's errors unchanged, or "not authenticated — run: velmora auth login".
  graph::Client current();

 private:
  const Settings& settings_;
  std::unique_ptr<config::Config> config_;
  std::string id_;
};

}  // namespace velmora::commands
