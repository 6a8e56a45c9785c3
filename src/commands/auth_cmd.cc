#include "commands/auth_cmd.h"

#include <cstdint>
#include <map>
#include <memory>

#include "auth/login.h"
#include "auth/refresh.h"
#include "auth/settings.h"
#include "config/config.h"
#include "json/value.h"
#include "output/print.h"

namespace velmora::commands {
namespace {

struct LogoutOptions {
  bool all = false;
};

std::int64_t accountCount(const config::Config& cfg) { return static_cast<std::int64_t>(cfg.Accounts.size()); }

void runLogin(cmdline::Command& cmd, const std::string& output) {
  config::Config cfg = config::Load();
  auth::Login(cfg);
  json::Object result{{"status", "authenticated"}, {"accounts", accountCount(cfg)}};
  // Without an active account the result says only how many are stored.
  if (const config::Account* active = cfg.findActive()) {
    result["active_account"] = active->Username;
    result["active_account_id"] = active->ID;
  }
  output::Print(cmd.out(), result, output);
}

void runLogout(cmdline::Command& cmd, const LogoutOptions& opts, const std::string& output) {
  // Under the configuration lock on the newest file, so a token another process
  // renewed meanwhile for a remaining account is kept.
  config::Update([&](config::Config& cfg) {
    if (opts.all) {
      cfg.Accounts = json::List<config::Account>();
      cfg.ActiveAccountID.clear();
    } else {
      const std::string id = cfg.ActiveAccount().ID;
      cfg.RemoveAccount(id);
    }
  });
  const std::map<std::string, std::string> result{{"status", "logged_out"}};
  output::Print(cmd.out(), result, output);
}

void runStatus(cmdline::Command& cmd, const std::string& output) {
  const config::Config cfg = config::Load();
  const config::Account* active = cfg.findActive();
  const std::string activeName = active != nullptr ? active->Username : std::string();
  const bool proxy = !auth::settings().brokerURL.empty();
  json::Object result{
      {"status", cfg.IsAuthenticated() ? "authenticated" : "unauthenticated"},
      {"active_account", activeName},
      {"accounts", accountCount(cfg)},
      {"has_client_id", !cfg.ClientID.empty() || !auth::settings().defaultClientID.empty()},
      {"mode", proxy ? "proxy" : "direct"},
  };
  if (!proxy) result["has_client_secret"] = auth::HasClientSecret(cfg);
  output::Print(cmd.out(), result, output);
}

void runRefresh(cmdline::Command& cmd, const std::string& output) {
  config::Config cfg = config::Load();
  const std::string account = cmd.flagString("account");
  auth::Refresh(cfg, account);
  const std::map<std::string, std::string> result{{"status", "refreshed"}};
  output::Print(cmd.out(), result, output);
}

std::unique_ptr<cmdline::Command> newAuthLoginCmd(const std::string& output) {
  auto cmd = std::make_unique<cmdline::Command>("login");
  cmd->setShortHelp("Authenticate via browser (OAuth 2.0 PKCE)");
  cmd->setHandler([&output](cmdline::Command& c, const std::vector<std::string>&) { runLogin(c, output); });
  return cmd;
}

std::unique_ptr<cmdline::Command> newAuthLogoutCmd(const std::string& output) {
  auto cmd = std::make_unique<cmdline::Command>("logout");
  auto opts = std::make_shared<LogoutOptions>();
  cmd->setShortHelp("Remove the active account's tokens (use --all to clear every account)");
  cmd->flags().addBool(&opts->all, "all", "", false, "Remove all signed-in accounts");
  cmd->setHandler(
      [&output, opts](cmdline::Command& c, const std::vector<std::string>&) { runLogout(c, *opts, output); });
  return cmd;
}

std::unique_ptr<cmdline::Command> newAuthStatusCmd(const std::string& output) {
  auto cmd = std::make_unique<cmdline::Command>("status");
  cmd->setShortHelp("Show current authentication status");
  cmd->setHandler([&output](cmdline::Command& c, const std::vector<std::string>&) { runStatus(c, output); });
  return cmd;
}

std::unique_ptr<cmdline::Command> newAuthRefreshCmd(const std::string& output) {
  auto cmd = std::make_unique<cmdline::Command>("refresh");
  cmd->setShortHelp("Manually refresh an account's access token (--account selects which)");
  cmd->setHandler([&output](cmdline::Command& c, const std::vector<std::string>&) { runRefresh(c, output); });
  return cmd;
}

}  // namespace

std::unique_ptr<cmdline::Command> NewAuthCmd(const std::string& output) {
  auto cmd = std::make_unique<cmdline::Command>("auth");
  cmd->setAliases({"a"});
  cmd->setShortHelp("Authenticate with Microsoft (OAuth 2.0 PKCE)");
  cmd->addCommand(newAuthLoginCmd(output));
  cmd->addCommand(newAuthLogoutCmd(output));
  cmd->addCommand(newAuthStatusCmd(output));
  cmd->addCommand(newAuthRefreshCmd(output));
  return cmd;
}

}  // namespace velmora::commands
