#include "commands/client.h"

#include "auth/refresh.h"
#include "config/config.h"

namespace velmora::commands {

graph::Client getClientForAccount(const Settings& settings, const std::string& account, support::Deadline deadline) {
  Settings bounded = settings;
  bounded.auth.deadline = deadline;
  bounded.graph.deadline = deadline;
  return AccountClients(bounded, account).current();
}

AccountClients::AccountClients(const Settings& settings, const std::string& account)
    : settings_(settings),
      config_(std::make_unique<config::Config>(config::Load(settings.configPath))),
      // The ID is copied: a refresh may rewrite the account list the resolved reference points into.
      id_(config_->ResolveAccount(account).ID) {}

AccountClients::~AccountClients() = default;

graph::Client AccountClients::current() {
  auth::EnsureValidToken(*config_, id_, settings_.auth);
  return graph::NewForAccount(*config_, id_, settings_.graph);
}

}  // namespace velmora::commands
