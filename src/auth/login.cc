#include "auth/login.h"

#include <cstdint>
#include <ctime>
#include <ostream>
#include <string>

#include "auth/browser.h"
#include "auth/callback.h"
#include "auth/endpoints.h"
#include "auth/pkce.h"
#include "auth/profile.h"
#include "auth/settings.h"
#include "auth/token.h"
#include "support/error.h"

namespace velmora::auth {
namespace {

// What the exchange needs besides the code; never shown anywhere.
struct Credentials {
  std::string clientSecret;
  std::string sessionToken;
};

// Settles the client ID and checks that this build and environment can sign in.
Credentials checkPrerequisites(config::Config& config, const Settings& settings) {
  if (config.ClientID.empty()) config.ClientID = settings.defaultClientID;
  if (config.ClientID.empty()) throw support::Error("client_id not set — run: velmora config set client_id <value>");
  Credentials c;
  c.sessionToken = settings.sessionToken;
  if (!settings.brokerURL.empty() && c.sessionToken.empty()) {
    throw support::Error("velmora auth login must be started from the host application");
  }
  c.clientSecret = config.ClientSecret.empty() ? settings.clientSecret : config.ClientSecret;
  return c;
}

// Sends the user to the authorize page and returns the code the browser brings back.
std::string authorizeInBrowser(const Settings& settings, const std::string& clientID, const Pkce& challenge,
                               std::ostream& out) {
  std::string state;
  try {
    state = randomString(16);
  } catch (const support::Error& e) {
    throw support::Error("generating state: ", e);
  }
  const std::string url = authorizeURL(settings, clientID, challenge.challenge, state);
  // Listening before the browser opens, so a quick browser never finds the port closed.
  CallbackServer callback(state, callbackServerOptions(settings));
  // Flushed before the wait, so a user reading through a pipe or a file sees the URL.
  out << "Opening browser for Microsoft authorization...\n"
      << "If the browser does not open, visit:\n"
      << url << "\n"
      << std::flush;
  openBrowser(url, settings.childEnvironment);
  return callback.wait();
}

config::Account accountFor(const profile& user, const tokenResponse& tokens) {
  config::Account account;
  account.ID = user.ID;
  account.Username = user.UserPrincipalName.empty() ? user.Mail : user.UserPrincipalName;
  account.AccessToken = tokens.AccessToken;
  account.RefreshToken = tokens.RefreshToken;
  account.InstanceToken = tokens.InstanceToken;
  account.TokenExpiry = expiryAfter(static_cast<std::int64_t>(std::time(nullptr)), tokens.ExpiresIn);
  return account;
}

// Stores the account into the newest file under the configuration lock, so a
// refresh another process saved meanwhile is kept rather than overwritten, and
// leaves config equal to what was saved.
void store(config::Config& config, const config::Account& account) {
  const std::string clientID = config.ClientID;
  const std::string secret = config.ClientSecret;
  config = config::Update(config.Path, [&](config::Config& fresh) {
    if (fresh.ClientID.empty()) fresh.ClientID = clientID;
    fresh.UpsertAccount(account);
    if (fresh.ActiveAccountID.empty()) fresh.ActiveAccountID = account.ID;
  });
  config.ClientSecret = secret;
}

}  // namespace

void Login(config::Config& config, const Settings& settings, std::ostream& out) {
  const Credentials credentials = checkPrerequisites(config, settings);
  Pkce challenge;
  try {
    challenge = pkce();
  } catch (const support::Error& e) {
    throw support::Error("generating pkce: ", e);
  }
  const std::string code = authorizeInBrowser(settings, config.ClientID, challenge, out);

  tokenResponse tokens;
  try {
    tokens = exchangeCode(settings, config.ClientID, credentials.clientSecret, code, challenge.verifier,
                          credentials.sessionToken);
  } catch (const support::Error& e) {
    throw support::Error("exchanging code: ", e);
  }
  profile user;
  try {
    user = fetchProfile(settings, tokens.AccessToken);
  } catch (const support::Error& e) {
    throw support::Error("fetching profile: ", e);
  }

  const config::Account account = accountFor(user, tokens);
  out << "Signed in as: " << account.Username << "\n" << std::flush;
  store(config, account);
}

}  // namespace velmora::auth
