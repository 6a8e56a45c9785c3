#include "commands/alias_cmd.h"

#include <vector>

#include "cmdline/builtins.h"
#include "commands/kit.h"
#include "commands/results.h"
#include "config/config.h"
#include "support/error.h"
#include "support/quote.h"

namespace velmora::commands {
namespace {

constexpr const char* kAliasLong =
    "Aliases map a name to an argument string. Running 'velmora <name>' expands\n"
    "the leading token into the stored arguments before dispatch.\n"
    "\n"
    "Example:\n"
    "  velmora alias add unread 'mail list --unread'\n"
    "  velmora unread        # runs: velmora mail list --unread";

aliasAdded runAdd(const Run& run) {
  const std::string& name = run.arg(0);
  if (const std::optional<std::string> fault = aliasNameFault(name)) throw support::Error(*fault);
  if (reservedCommandNames(run.command()).contains(name)) {
    throw support::Error("alias " + support::quote(name) + " collides with a built-in command");
  }
  config::Update(run.settings().configPath, [&](config::Config& cfg) { cfg.SetAlias(name, run.arg(1)); });
  return {.args = run.arg(1), .name = name, .status = "added"};
}

std::vector<aliasRow> runList(const Run& run) {
  const config::Config cfg = config::Load(run.settings().configPath);
  // The map already holds the names in ascending byte order.
  std::vector<aliasRow> rows;
  for (const auto& [name, args] : cfg.Aliases) rows.push_back({name, args});
  return rows;
}

aliasRemoved runRemove(const Run& run) {
  const std::string& name = run.arg(0);
  config::Update(run.settings().configPath, [&](config::Config& cfg) { cfg.RemoveAlias(name); });
  return {.name = name, .status = "removed"};
}

std::unique_ptr<cmdline::Command> newAliasAddCmd(const Globals& g) {
  return localLeaf<NoOptions>(g,
                              {.use = "add <name> <args>",
                               .shortHelp = "Add or update an alias",
                               .example = "  velmora alias add unread 'mail list --unread'",
                               .exactArgs = 2},
                              noFlags<NoOptions>, [](const NoOptions&, const Run& run) { return runAdd(run); });
}

std::unique_ptr<cmdline::Command> newAliasListCmd(const Globals& g) {
  return localLeaf<NoOptions>(g, {.use = "list", .shortHelp = "List all defined aliases"}, noFlags<NoOptions>,
                              [](const NoOptions&, const Run& run) { return runList(run); });
}

std::unique_ptr<cmdline::Command> newAliasRemoveCmd(const Globals& g) {
  return localLeaf<NoOptions>(g, {.use = "remove <name>", .shortHelp = "Remove an alias", .exactArgs = 1},
                              noFlags<NoOptions>, [](const NoOptions&, const Run& run) { return runRemove(run); });
}

}  // namespace

std::optional<std::string> aliasNameFault(std::string_view name) {
  if (name.empty()) return "alias name must not be empty";
  const std::string shown = support::quote(std::string(name));
  if (name.front() == '-') return "alias name " + shown + " must not start with \"-\"";
  if (name.find_first_of(" \t\n\v\f\r") != std::string_view::npos) {
    return "alias name " + shown + " must not contain white space";
  }
  return std::nullopt;
}

std::set<std::string> reservedCommandNames(cmdline::Command& command) {
  // The request the completion scripts send is answered before any command is looked up.
  std::set<std::string> names{std::string(cmdline::kCompleteCommand)};
  for (const cmdline::Command* child : command.root().commands()) {
    names.insert(child->name());
    names.insert(child->aliases().begin(), child->aliases().end());
  }
  return names;
}

std::unique_ptr<cmdline::Command> NewAliasCmd(const Globals& g) {
  auto cmd = group("alias", "Define shortcuts that expand to longer command invocations");
  // The group's short text still appears in the parent's command listing; this longer one replaces
  // it at the top of the group's own help.
  cmd->setLongHelp(kAliasLong);
  cmd->addCommand(newAliasAddCmd(g));
  cmd->addCommand(newAliasListCmd(g));
  cmd->addCommand(newAliasRemoveCmd(g));
  return cmd;
}

}  // namespace velmora::commands
