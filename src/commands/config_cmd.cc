/*
 * Implements reading, changing and showing the stored configuration. The leaves are thin: a lambda
 * forwards to a run function, which loads or updates the file named by the settings and prints the
 * result through Run. No Graph client is involved, so these handlers work from the configuration
 * alone.
 */
#include "commands/config_cmd.h"

#include <map>

#include "commands/kit.h"
#include "config/config.h"

namespace velmora::commands {
namespace {

// The key names here are hand-written text, while Config::Get and Config::Set decide what is
// accepted, so a new key needs a change in both places.
constexpr const char* kConfigLong =
    "Manage velmora CLI configuration.\n"
    "\n"
    "Config is stored at ~/.config/velmora/config.json (override with VELMORA_CONFIG env var).\n"
    "\n"
    "Available keys (read/write via 'set'):\n"
    "  client_id       Azure app (client) ID\n"
    "\n"
    "Available keys (read-only via 'get'/'show'):\n"
    "  active_account  Active account ID\n"
    "\n"
    "Tokens are stored per-account and never printed in full.";

void runGet(const Run& run) {
  const config::Config cfg = config::Load(run.settings().configPath);
  const std::string& key = run.arg(0);
  // The key as typed becomes the output's field name, so "get client_id" prints one entry called
  // client_id.
  const std::map<std::string, std::string> result{{key, cfg.Get(key)}};
  run.print(result);
}

void runSet(const Run& run) {
  const std::string& key = run.arg(0);
  // The change is passed as a callback, so it is applied to the configuration that Update
  // supplies, not to a copy loaded earlier that might be stale. The captured references refer to
  // locals that live until Update returns.
  config::Update(run.settings().configPath, [&](config::Config& cfg) { cfg.Set(key, run.arg(1)); });
  // Reports the key but not the new value; reached when Update has returned without throwing.
  const std::map<std::string, std::string> result{{"status", "ok"}, {"key", key}};
  run.print(result);
}

void runShow(const Run& run) {
  const config::Config cfg = config::Load(run.settings().configPath);
  // Prints the result of Redacted() instead of the configuration itself; printing cfg directly
  // would skip that step.
  run.print(cfg.Redacted());
}

std::unique_ptr<cmdline::Command> newConfigGetCmd(const Globals& g) {
  return customLeaf<NoOptions>(g,
                               {.use = "get <key>",
                                .shortHelp = "Get a config value",
                                .example = "  velmora config get client_id\n  velmora config get active_account",
                                .exactArgs = 1},
                               noFlags<NoOptions>, [](const Run& run, const NoOptions&) { runGet(run); });
}

std::unique_ptr<cmdline::Command> newConfigSetCmd(const Globals& g) {
  // The argument count of two is what lets runSet read arg(0) and arg(1) without checking for them
  // itself.
  return customLeaf<NoOptions>(g,
                               {.use = "set <key> <value>",
                                .shortHelp = "Set a config value",
                                .example = "  velmora config set client_id my-azure-app-client-id",
                                .exactArgs = 2},
                               noFlags<NoOptions>, [](const Run& run, const NoOptions&) { runSet(run); });
}

std::unique_ptr<cmdline::Command> newConfigShowCmd(const Globals& g) {
  return customLeaf<NoOptions>(g, {.use = "show", .shortHelp = "Show all config values (tokens redacted)"},
                               noFlags<NoOptions>, [](const Run& run, const NoOptions&) { runShow(run); });
}

}  // namespace

std::unique_ptr<cmdline::Command> NewConfigCmd(const Globals& g) {
  auto cmd = group("config", "Get and set CLI configuration values");
  cmd->setLongHelp(kConfigLong);
  cmd->addCommand(newConfigGetCmd(g));
  cmd->addCommand(newConfigSetCmd(g));
  cmd->addCommand(newConfigShowCmd(g));
  return cmd;
}

}  // namespace velmora::commands
