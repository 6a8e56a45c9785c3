/*
 * Builds the config group, whose leaves read or change the file at the settings' configPath and
 * need no Graph client. Each run goes back to that file through config::Load or config::Update, so
 * no configuration is kept between runs. The run functions only return a value; localLeaf prints
 * it once they have finished, and an exception leaves nothing printed.
 */
#include "commands/config_cmd.h"

#include <map>

#include "commands/kit.h"
#include "commands/results.h"
#include "config/config.h"

namespace velmora::commands {
namespace {

// The key lists are plain text, not derived from config::Config, so a change to the keys it takes
// has to be repeated here.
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

// Returns a one-entry map under the key as typed: "get client_id" prints client_id with its value.
std::map<std::string, std::string> runGet(const Run& run) {
  const config::Config cfg = config::Load(run.settings().configPath);
  const std::string& key = run.arg(0);
  return {{key, cfg.Get(key)}};
}

// The change is made inside the callback of config::Update, on the Config it hands over, not on a
// copy loaded earlier. The "ok" result is built after Update returns, so a throwing Set never
// reports success; it names the key but does not echo the value.
configSet runSet(const Run& run) {
  const std::string& key = run.arg(0);
  config::Update(run.settings().configPath, [&](config::Config& cfg) { cfg.Set(key, run.arg(1)); });
  return {.key = key, .status = "ok"};
}

// Prints the Redacted() form, never the loaded Config itself, which holds the tokens.
json::Object runShow(const Run& run) { return config::Load(run.settings().configPath).Redacted(); }

// Run::arg throws when the index is out of range; exactArgs = 1 has the framework refuse such a
// run before runGet reads argument 0.
std::unique_ptr<cmdline::Command> newConfigGetCmd(const Globals& g) {
  return localLeaf<NoOptions>(g,
                              {.use = "get <key>",
                               .shortHelp = "Get a config value",
                               .example = "  velmora config get client_id\n  velmora config get active_account",
                               .exactArgs = 1},
                              noFlags<NoOptions>, [](const NoOptions&, const Run& run) { return runGet(run); });
}

std::unique_ptr<cmdline::Command> newConfigSetCmd(const Globals& g) {
  return localLeaf<NoOptions>(g,
                              {.use = "set <key> <value>",
                               .shortHelp = "Set a config value",
                               .example = "  velmora config set client_id my-azure-app-client-id",
                               .exactArgs = 2},
                              noFlags<NoOptions>, [](const NoOptions&, const Run& run) { return runSet(run); });
}

// A generic JSON object declares no shape of its own, so the leaf names RedactedSchema; it has to
// keep describing what Redacted() returns.
std::unique_ptr<cmdline::Command> newConfigShowCmd(const Globals& g) {
  return localLeaf<NoOptions>(g,
                              {.use = "show",
                               .shortHelp = "Show all config values (tokens redacted)",
                               .output = &config::Config::RedactedSchema},
                              noFlags<NoOptions>, [](const NoOptions&, const Run& run) { return runShow(run); });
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
