#include "commands/accounts_cmd.h"

#include <vector>

#include "commands/kit.h"
#include "commands/results.h"
#include "config/config.h"

namespace velmora::commands {
namespace {

std::vector<accountRow> runList(const Run& run) {
  const config::Config cfg = config::Load(run.settings().configPath);
  std::vector<accountRow> rows;
  for (const config::Account& a : cfg.Accounts) rows.push_back({a.ID, a.Username, a.ID == cfg.ActiveAccountID});
  return rows;
}

accountResult runUse(const Run& run) {
  accountResult result{.status = "active"};
  config::Update(run.settings().configPath, [&](config::Config& cfg) {
    const config::Account& account = cfg.ResolveAccount(run.arg(0));
    cfg.ActiveAccountID = account.ID;
    result.id = account.ID;
    result.username = account.Username;
  });
  return result;
}

accountResult runRemove(const Run& run) {
  accountResult result{.status = "removed"};
  config::Update(run.settings().configPath, [&](config::Config& cfg) {
    const config::Account& account = cfg.ResolveAccount(run.arg(0));
    // Kept before removal: the reference dies with the record.
    result.id = account.ID;
    result.username = account.Username;
    cfg.RemoveAccount(result.id);
  });
  return result;
}

std::unique_ptr<cmdline::Command> newAccountsListCmd(const Globals& g) {
  return localLeaf<NoOptions>(g, {.use = "list", .shortHelp = "List all signed-in accounts"}, noFlags<NoOptions>,
                              [](const NoOptions&, const Run& run) { return runList(run); });
}

std::unique_ptr<cmdline::Command> newAccountsUseCmd(const Globals& g) {
  return localLeaf<NoOptions>(g, {.use = "use <username-or-id>", .shortHelp = "Set the active account", .exactArgs = 1},
                              noFlags<NoOptions>, [](const NoOptions&, const Run& run) { return runUse(run); });
}

std::unique_ptr<cmdline::Command> newAccountsRemoveCmd(const Globals& g) {
  return localLeaf<NoOptions>(
      g, {.use = "remove <username-or-id>", .shortHelp = "Remove a signed-in account and its stored tokens", .exactArgs = 1},
      noFlags<NoOptions>, [](const NoOptions&, const Run& run) { return runRemove(run); });
}

}  // namespace

std::unique_ptr<cmdline::Command> NewAccountsCmd(const Globals& g) {
  auto cmd = group("accounts", "Manage signed-in Microsoft accounts");
  cmd->addCommand(newAccountsListCmd(g));
  cmd->addCommand(newAccountsUseCmd(g));
  cmd->addCommand(newAccountsRemoveCmd(g));
  return cmd;
}

}  // namespace velmora::commands
