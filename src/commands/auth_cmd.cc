#include "commands/auth_cmd.h"

#include <cstdint>
#include <variant>
#include <memory>

#include "auth/login.h"
#include "auth/refresh.h"
#include "auth/settings.h"
#include "commands/kit.h"
#include "commands/results.h"
#include "config/config.h"
#include "json/value.h"

namespace velmora::commands {
namespace {

// Filled by the flag parser through the pointer bound in newAuthLogoutCmd, then passed to
// runLogout.
struct LogoutOptions {
  bool all = false;
};

// Converts the container's unsigned size to the signed 64-bit integer used for the number in the
// JSON results.
std::int64_t accountCount(const config::Config& cfg) { return static_cast<std::int64_t>(cfg.Accounts.size()); }

std::variant<signedIn, signedInWithoutActive> runLogin(const Run& run) {
  config::Config cfg = config::Load(run.settings().configPath);
  auth::Login(cfg, run.settings().auth, run.out());
  // Without an active account the result says only how many are stored.
  if (const config::Account* active = cfg.findActive()) {
    return signedIn{accountCount(cfg), active->Username, active->ID, "authenticated"};
  }
  return signedInWithoutActive{accountCount(cfg), "authenticated"};
}

stateResult runLogout(const LogoutOptions& opts, const Run& run) {
  // Under the configuration lock on the newest file, so a token another process
  // renewed meanwhile for a remaining account is kept.
  config::Update(run.settings().configPath, [&](config::Config& cfg) {
    if (opts.all) {
      cfg.Accounts = json::List<config::Account>();
      cfg.ActiveAccountID.clear();
    } else {
      const std::string id = cfg.ActiveAccount().ID;
      cfg.RemoveAccount(id);
    }
  });
  return {"logged_out"};
}

std::variant<authStatus, proxyAuthStatus> runStatus(const Run& run) {
  const config::Config cfg = config::Load(run.settings().configPath);
  const config::Account* active = cfg.findActive();
  const std::string activeName = active != nullptr ? active->Username : std::string();
  const std::string status = cfg.IsAuthenticated() ? "authenticated" : "unauthenticated";
  const bool hasClientID = !cfg.ClientID.empty() || !run.settings().auth.defaultClientID.empty();
  // Through the broker the client secret is the broker's, so there is none to tell of.
  if (!run.settings().auth.brokerURL.empty()) {
    return proxyAuthStatus{accountCount(cfg), activeName, hasClientID, "proxy", status};
  }
  return authStatus{accountCount(cfg), activeName, hasClientID, auth::HasClientSecret(cfg, run.settings().auth),
                    "direct", status};
}

stateResult runRefresh(const Run& run) {
  config::Config cfg = config::Load(run.settings().configPath);
  const std::string& account = run.globals().account;
  auth::Refresh(cfg, account, run.settings().auth);
  return {"refreshed"};
}

std::unique_ptr<cmdline::Command> newAuthLoginCmd(const Globals& g) {
  return localLeaf<NoOptions>(g, {.use = "login", .shortHelp = "Authenticate via browser (OAuth 2.0 PKCE)"},
                              noFlags<NoOptions>, [](const NoOptions&, const Run& run) { return runLogin(run); });
}

std::unique_ptr<cmdline::Command> newAuthLogoutCmd(const Globals& g) {
  return localLeaf<LogoutOptions>(
      g, {.use = "logout", .shortHelp = "Remove the active account's tokens (use --all to clear every account)"},
      [](cmdline::FlagSet& flags, LogoutOptions& o) {
        flags.addBool(&o.all, "all", "", false, "Remove all signed-in accounts");
      },
      runLogout);
}

std::unique_ptr<cmdline::Command> newAuthStatusCmd(const Globals& g) {
  return localLeaf<NoOptions>(g, {.use = "status", .shortHelp = "Show current authentication status"},
                              noFlags<NoOptions>, [](const NoOptions&, const Run& run) { return runStatus(run); });
}

std::unique_ptr<cmdline::Command> newAuthRefreshCmd(const Globals& g) {
  return localLeaf<NoOptions>(
      g, {.use = "refresh", .shortHelp = "Manually refresh an account's access token (--account selects which)"},
      noFlags<NoOptions>, [](const NoOptions&, const Run& run) { return runRefresh(run); });
}

}  // namespace

std::unique_ptr<cmdline::Command> NewAuthCmd(const Globals& g) {
  auto cmd = group("auth", "Authenticate with Microsoft (OAuth 2.0 PKCE)", {"a"});
  // The order of these calls does not affect the help listing, which is sorted by name.
  cmd->addCommand(newAuthLoginCmd(g));
  cmd->addCommand(newAuthLogoutCmd(g));
  cmd->addCommand(newAuthStatusCmd(g));
  cmd->addCommand(newAuthRefreshCmd(g));
  return cmd;
}

}  // namespace velmora::commands
