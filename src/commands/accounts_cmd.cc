/*
 * Implements the `accounts` group, which works on the accounts stored in the configuration file.
 * Listing loads the file and only reads it, while `use` and `remove` make their change inside a
 * config::Update callback. Both fill their result within that callback and print it after Update
 * returns, so an exception on the way leaves nothing reported as done.
 */
#include "commands/accounts_cmd.h"

#include <map>
#include <vector>

#include "commands/kit.h"
#include "config/config.h"

namespace velmora::commands {
namespace {

using Result = std::map<std::string, std::string>;

void runList(const Run& run) {
  const config::Config cfg = config::Load(run.settings().configPath);
  std::vector<accountRow> rows;
  // The active mark is worked out per row, so no row carries it when the active ID matches no
  // stored account.
  for (const config::Account& a : cfg.Accounts) rows.push_back({a.ID, a.Username, a.ID == cfg.ActiveAccountID});
  run.print(rows);
}

void runUse(const Run& run) {
  Result result{{"status", "active"}};
  config::Update(run.settings().configPath, [&](config::Config& cfg) {
    // The account is a reference into the cfg of this callback, so the fields needed for printing
    // are copied to result, which outlives it.
    const config::Account& account = cfg.ResolveAccount(run.arg(0));
    cfg.ActiveAccountID = account.ID;
    result["id"] = account.ID;
    result["username"] = account.Username;
  });
  run.print(result);
}

void runRemove(const Run& run) {
  Result result{{"status", "removed"}};
  config::Update(run.settings().configPath, [&](config::Config& cfg) {
    const config::Account& account = cfg.ResolveAccount(run.arg(0));
    // Kept before removal: the reference dies with the record.
    result["id"] = account.ID;
    result["username"] = account.Username;
    // Passes the copied ID rather than account.ID, so the argument does not point into the record
    // being removed.
    cfg.RemoveAccount(result["id"]);
  });
  run.print(result);
}

std::unique_ptr<cmdline::Command> newAccountsListCmd(const Globals& g) {
  return customLeaf<NoOptions>(g, {.use = "list", .shortHelp = "List all signed-in accounts"}, noFlags<NoOptions>,
                               [](const Run& run, const NoOptions&) { runList(run); });
}

std::unique_ptr<cmdline::Command> newAccountsUseCmd(const Globals& g) {
  // exactArgs matches the single run.arg(0) that runUse reads; change the two together.
  return customLeaf<NoOptions>(g, {.use = "use <username-or-id>", .shortHelp = "Set the active account", .exactArgs = 1},
                               noFlags<NoOptions>, [](const Run& run, const NoOptions&) { runUse(run); });
}

std::unique_ptr<cmdline::Command> newAccountsRemoveCmd(const Globals& g) {
  return customLeaf<NoOptions>(
      g, {.use = "remove <username-or-id>", .shortHelp = "Remove a signed-in account and its stored tokens", .exactArgs = 1},
      noFlags<NoOptions>, [](const Run& run, const NoOptions&) { runRemove(run); });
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
