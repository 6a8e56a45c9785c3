#include "commands/alias_cmd.h"

#include <map>
#include <vector>

#include "config/config.h"
#include "output/print.h"
#include "support/error.h"
#include "support/quote.h"

namespace velmora::commands {
namespace {

using Result = std::map<std::string, std::string>;

constexpr const char* kAliasLong =
    "Aliases map a name to an argument string. Running 'velmora <name>' expands\n"
    "the leading token into the stored arguments before dispatch.\n"
    "\n"
    "Example:\n"
    "  velmora alias add unread 'mail list --unread'\n"
    "  velmora unread        # runs: velmora mail list --unread";

void runAdd(cmdline::Command& cmd, const std::vector<std::string>& args, const std::string& output) {
  const std::string& name = args[0];
  if (reservedCommandNames(cmd).contains(name)) {
    throw support::Error("alias " + support::quote(name) + " collides with a built-in command");
  }
  config::Update([&](config::Config& cfg) { cfg.SetAlias(name, args[1]); });
  const Result result{{"status", "added"}, {"name", name}, {"args", args[1]}};
  output::Print(cmd.out(), result, output);
}

void runList(cmdline::Command& cmd, const std::string& output) {
  const config::Config cfg = config::Load();
  // The map already holds the names in ascending byte order.
  std::vector<aliasRow> rows;
  for (const auto& [name, args] : cfg.Aliases) rows.push_back({name, args});
  output::Print(cmd.out(), rows, output);
}

void runRemove(cmdline::Command& cmd, const std::vector<std::string>& args, const std::string& output) {
  const std::string& name = args[0];
  config::Update([&](config::Config& cfg) { cfg.RemoveAlias(name); });
  const Result result{{"status", "removed"}, {"name", name}};
  output::Print(cmd.out(), result, output);
}

std::unique_ptr<cmdline::Command> newAliasAddCmd(const std::string& output) {
  auto cmd = std::make_unique<cmdline::Command>("add <name> <args>");
  cmd->setShortHelp("Add or update an alias");
  cmd->setExample("  velmora alias add unread 'mail list --unread'");
  cmd->setExactArgs(2);
  cmd->setHandler([&output](cmdline::Command& c, const std::vector<std::string>& args) { runAdd(c, args, output); });
  return cmd;
}

std::unique_ptr<cmdline::Command> newAliasListCmd(const std::string& output) {
  auto cmd = std::make_unique<cmdline::Command>("list");
  cmd->setShortHelp("List all defined aliases");
  cmd->setHandler([&output](cmdline::Command& c, const std::vector<std::string>&) { runList(c, output); });
  return cmd;
}

std::unique_ptr<cmdline::Command> newAliasRemoveCmd(const std::string& output) {
  auto cmd = std::make_unique<cmdline::Command>("remove <name>");
  cmd->setShortHelp("Remove an alias");
  cmd->setExactArgs(1);
  cmd->setHandler([&output](cmdline::Command& c, const std::vector<std::string>& args) { runRemove(c, args, output); });
  return cmd;
}

}  // namespace

std::set<std::string> reservedCommandNames(cmdline::Command& command) {
  std::set<std::string> names;
  for (const cmdline::Command* child : command.root().commands()) {
    names.insert(child->name());
    names.insert(child->aliases().begin(), child->aliases().end());
  }
  return names;
}

std::unique_ptr<cmdline::Command> NewAliasCmd(const std::string& output) {
  auto cmd = std::make_unique<cmdline::Command>("alias");
  cmd->setShortHelp("Define shortcuts that expand to longer command invocations");
  cmd->setLongHelp(kAliasLong);
  cmd->addCommand(newAliasAddCmd(output));
  cmd->addCommand(newAliasListCmd(output));
  cmd->addCommand(newAliasRemoveCmd(output));
  return cmd;
}

}  // namespace velmora::commands
