#include "auth/refresh.h"

#include <ctime>
#include <map>
#include <optional>

#include "auth/endpoints.h"
#include "auth/settings.h"
#include "support/error.h"
#include "support/quote.h"

namespace velmora::auth {
namespace {

// Room set aside, beyond the file's size, for the renewed tokens: far more than
// the tokens the platform issues.
constexpr std::uint64_t kTokenRoom = 64 * 1024;

std::int64_t now() { return static_cast<std::int64_t>(std::time(nullptr)); }

// TokenExpiry - 300 < now, written so that no stored value can overflow.
bool due(const config::Account& account) { return account.TokenExpiry < now() + kRenewalMargin; }

// The account with exactly this ID; one removed by another process since our
// configuration was read is reported as ResolveAccount reports a missing one.
config::Account& byID(config::Config& config, const std::string& id) {
  for (auto& account : config.Accounts) {
    if (account.ID == id) return account;
  }
  throw support::Error("account not found: " + support::quote(id) +
                       " — run 'velmora accounts list' to see signed-in accounts");
}

// Renews the account with this ID. Under the configuration lock the newest file
// is read and renewed from, so a refresh token another process rotated in the
// meantime is used (and never replaced by an older one); with onlyIfDue, a token
// that process renewed already is taken as it is. The result lands in the file
// and in config's record of the account.
void renew(config::Config& config, const std::string id, bool onlyIfDue, const Settings& settings) {
  const config::Lock lock(config.Path, settings.deadline);
  config::Config fresh = config::Load(config.Path);
  config::Account& account = byID(fresh, id);
  if (!onlyIfDue || due(account)) {
    if (account.RefreshToken.empty()) throw support::Error("no refresh token — run: velmora auth login");
    if (fresh.ClientID.empty()) fresh.ClientID = settings.defaultClientID;
    const std::string secret = config.ClientSecret.empty() ? settings.clientSecret : config.ClientSecret;
    // The platform may retire the stored refresh token once it has answered, so
    // it is spent only when the room to keep its successor is already set aside.
    std::optional<config::ReservedSave> save;
    try {
      save.emplace(config.Path, kTokenRoom);
    } catch (const support::Error& e) {
      throw support::Error("refreshing token: cannot keep renewed tokens: " + e.message() +
                           " — nothing was renewed and the stored tokens still apply");
    }
    tokenResponse tokens;
    try {
      tokens = refreshTokens(settings, fresh.ClientID, secret, account.RefreshToken, account.InstanceToken);
    } catch (const support::Error& e) {
      throw support::Error("refreshing token: ", e);
    }
    account.AccessToken = tokens.AccessToken;
    if (!tokens.RefreshToken.empty()) account.RefreshToken = tokens.RefreshToken;
    if (!tokens.InstanceToken.empty()) account.InstanceToken = tokens.InstanceToken;
    account.TokenExpiry = expiryAfter(now(), tokens.ExpiresIn);
    fresh.UpsertAccount(account);
    try {
      save->Save(fresh);
    } catch (const support::Error& e) {
      throw support::Error("saving renewed tokens: " + e.message() + " — the configuration file was left as it was");
    }
  }
  if (config.ClientID.empty()) config.ClientID = fresh.ClientID;
  config.UpsertAccount(account);
}

}  // namespace

void EnsureValidToken(config::Config& config, const std::string& account, const Settings& settings) {
  const config::Account& found = config.ResolveAccount(account);
  if (!due(found)) return;
  if (found.RefreshToken.empty()) throw support::Error("no refresh token — run: velmora auth login");
  renew(config, found.ID, true, settings);
}

void Refresh(config::Config& config, const std::string& account, const Settings& settings) {
  const config::Account& found = config.ResolveAccount(account);
  if (found.RefreshToken.empty()) throw support::Error("no refresh token — run: velmora auth login");
  renew(config, found.ID, false, settings);
}

tokenResponse refreshTokens(const Settings& settings, const std::string& clientID, const std::string& clientSecret,
                            const std::string& refreshToken, const std::string& instanceToken) {
  const std::string& brokerURL = settings.brokerURL;
  std::multimap<std::string, std::string> fields{
      {"refresh_token", refreshToken},
      {"scope", kScopes},
  };
  if (!brokerURL.empty()) {
    fields.emplace("instance_token", instanceToken);
    return sendTokenRequest(settings, brokerURL + "/refresh", fields);
  }
  fields.emplace("grant_type", "refresh_token");
  fields.emplace("client_id", clientID);
  if (!clientSecret.empty()) fields.emplace("client_secret", clientSecret);
  return sendTokenRequest(settings, tokenURL(settings), fields);
}

bool HasClientSecret(const config::Config& config, const Settings& settings) {
  return !config.ClientSecret.empty() || !settings.clientSecret.empty();
}

}  // namespace velmora::auth
