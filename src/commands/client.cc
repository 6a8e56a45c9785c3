#include "commands/client.h"

#include "auth/refresh.h"
#include "config/config.h"

namespace velmora::commands {

graph::Client getClientForAccount(const Settings& settings, const std::string& account) {
  config::Config cfg = config::Load(settings.configPath);
  // The ID is copied: a refresh may rewrite the account list the reference points into.
  const std::string id = cfg.ResolveAccount(account).ID;
  auth::EnsureValidToken(cfg, id, settings.auth);
  return graph::NewForAccount(cfg, id, settings.graph);
}

}  // namespace velmora::commands
