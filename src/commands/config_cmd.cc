#include "commands/config_cmd.h"

#include <map>

#include "config/config.h"
#include "output/print.h"

namespace velmora::commands {
namespace {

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

void runGet(cmdline::Command& cmd, const std::vector<std::string>& args, const std::string& output) {
  const config::Config cfg = config::Load();
  const std::string& key = args[0];
  const std::map<std::string, std::string> result{{key, cfg.Get(key)}};
  output::Print(cmd.out(), result, output);
}

void runSet(cmdline::Command& cmd, const std::vector<std::string>& args, const std::string& output) {
  const std::string& key = args[0];
  config::Update([&](config::Config& cfg) { cfg.Set(key, args[1]); });
  const std::map<std::string, std::string> result{{"status", "ok"}, {"key", key}};
  output::Print(cmd.out(), result, output);
}

void runShow(cmdline::Command& cmd, const std::string& output) {
  const config::Config cfg = config::Load();
  output::Print(cmd.out(), cfg.Redacted(), output);
}

std::unique_ptr<cmdline::Command> newConfigGetCmd(const std::string& output) {
  auto cmd = std::make_unique<cmdline::Command>("get <key>");
  cmd->setShortHelp("Get a config value");
  cmd->setExample("  velmora config get client_id\n  velmora config get active_account");
  cmd->setExactArgs(1);
  cmd->setHandler([&output](cmdline::Command& c, const std::vector<std::string>& args) { runGet(c, args, output); });
  return cmd;
}

std::unique_ptr<cmdline::Command> newConfigSetCmd(const std::string& output) {
  auto cmd = std::make_unique<cmdline::Command>("set <key> <value>");
  cmd->setShortHelp("Set a config value");
  cmd->setExample("  velmora config set client_id my-azure-app-client-id");
  cmd->setExactArgs(2);
  cmd->setHandler([&output](cmdline::Command& c, const std::vector<std::string>& args) { runSet(c, args, output); });
  return cmd;
}

std::unique_ptr<cmdline::Command> newConfigShowCmd(const std::string& output) {
  auto cmd = std::make_unique<cmdline::Command>("show");
  cmd->setShortHelp("Show all config values (tokens redacted)");
  cmd->setHandler([&output](cmdline::Command& c, const std::vector<std::string>&) { runShow(c, output); });
  return cmd;
}

}  // namespace

std::unique_ptr<cmdline::Command> NewConfigCmd(const std::string& output) {
  auto cmd = std::make_unique<cmdline::Command>("config");
  cmd->setShortHelp("Get and set CLI configuration values");
  cmd->setLongHelp(kConfigLong);
  cmd->addCommand(newConfigGetCmd(output));
  cmd->addCommand(newConfigSetCmd(output));
  cmd->addCommand(newConfigShowCmd(output));
  return cmd;
}

}  // namespace velmora::commands
