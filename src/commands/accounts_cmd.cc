#include "commands/accounts_cmd.h"

#include <map>
#include <vector>

#include "config/config.h"
#include "output/print.h"

namespace velmora::commands {
namespace {

using Result = std::map<std::string, std::string>;

void runList(cmdline::Command& cmd, const std::string& output) {
  const config::Config cfg = config::Load();
  std::vector<accountRow> rows;
  for (const config::Account& a : cfg.Accounts) rows.push_back({a.ID, a.Username, a.ID == cfg.ActiveAccountID});
  output::Print(cmd.out(), rows, output);
}

void runUse(cmdline::Command& cmd, const std::vector<std::string>& args, const std::string& output) {
  Result result{{"status", "active"}};
  config::Update([&](config::Config& cfg) {
    const config::Account& account = cfg.ResolveAccount(args[0]);
    cfg.ActiveAccountID = account.ID;
    result["id"] = account.ID;
    result["username"] = account.Username;
  });
  output::Print(cmd.out(), result, output);
}

void runRemove(cmdline::Command& cmd, const std::vector<std::string>& args, const std::string& output) {
  Result result{{"status", "removed"}};
  config::Update([&](config::Config& cfg) {
    const config::Account& account = cfg.ResolveAccount(args[0]);
    // Kept before removal: the reference dies with the record.
    result["id"] = account.ID;
    result["username"] = account.Username;
    cfg.RemoveAccount(result["id"]);
  });
  output::Print(cmd.out(), result, output);
}

std::unique_ptr<cmdline::Command> newAccountsListCmd(const std::string& output) {
  auto cmd = std::make_unique<cmdline::Command>("list");
  cmd->setShortHelp("List all signed-in accounts");
  cmd->setHandler([&output](cmdline::Command& c, const std::vector<std::string>&) { runList(c, output); });
  return cmd;
}

std::unique_ptr<cmdline::Command> newAccountsUseCmd(const std::string& output) {
  auto cmd = std::make_unique<cmdline::Command>("use <username-or-id>");
  cmd->setShortHelp("Set the active account");
  cmd->setExactArgs(1);
  cmd->setHandler([&output](cmdline::Command& c, const std::vector<std::string>& args) { runUse(c, args, output); });
  return cmd;
}

std::unique_ptr<cmdline::Command> newAccountsRemoveCmd(const std::string& output) {
  auto cmd = std::make_unique<cmdline::Command>("remove <username-or-id>");
  cmd->setShortHelp("Remove a signed-in account and its stored tokens");
  cmd->setExactArgs(1);
  cmd->setHandler([&output](cmdline::Command& c, const std::vector<std::string>& args) { runRemove(c, args, output); });
  return cmd;
}

}  // namespace

std::unique_ptr<cmdline::Command> NewAccountsCmd(const std::string& output, const std::string& /*account*/) {
  auto cmd = std::make_unique<cmdline::Command>("accounts");
  cmd->setShortHelp("Manage signed-in Microsoft accounts");
  cmd->addCommand(newAccountsListCmd(output));
  cmd->addCommand(newAccountsUseCmd(output));
  cmd->addCommand(newAccountsRemoveCmd(output));
  return cmd;
}

}  // namespace velmora::commands
