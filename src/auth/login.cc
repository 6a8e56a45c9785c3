#include "auth/login.h"

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <iostream>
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

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

// What the exchange needs besides the code; never shown anywhere.
struct Credentials {
  std::string clientSecret;
  std::string sessionToken;
};

// Settles the client ID and checks that this build and environment can sign in.
Credentials checkPrerequisites(config::Config& config) {
  if (config.ClientID.empty()) config.ClientID = settings().defaultClientID;
  if (config.ClientID.empty()) throw support::Error("client_id not set — run: velmora config set client_id <value>");
  Credentials c;
  c.sessionToken = environment("VELMORA_SESSION_TOKEN");
  if (!settings().brokerURL.empty() && c.sessionToken.empty()) {
    throw support::Error("velmora auth login must be started from the host application");
  }
  c.clientSecret = config.ClientSecret.empty() ? environment("VELMORA_CLIENT_SECRET") : config.ClientSecret;
  return c;
}

// Sends the user to the authorize page and returns the code the browser brings back.
std::string authorizeInBrowser(const std::string& clientID, const Pkce& challenge) {
  std::string state;
  try {
    state = randomString(16);
  } catch (const support::Error& e) {
    throw support::Error("generating state: ", e);
  }
  const std::string url = authorizeURL(clientID, challenge.challenge, state);
  // Listening before the browser opens, so a quick browser never finds the port closed.
  CallbackServer callback(state, callbackServerOptions());
  // Flushed before the wait, so a user reading through a pipe or a file sees the URL.
  std::cout << "Opening browser for Microsoft authorization...\n"
            << "If the browser does not open, visit:\n"
            << url << "\n"
            << std::flush;
  openBrowser(url);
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

void Login(config::Config& config) {
  const Credentials credentials = checkPrerequisites(config);
  Pkce challenge;
  try {
    challenge = pkce();
  } catch (const support::Error& e) {
    throw support::Error("generating pkce: ", e);
  }
  const std::string code = authorizeInBrowser(config.ClientID, challenge);

  tokenResponse tokens;
  try {
    tokens = exchangeCode(config.ClientID, credentials.clientSecret, code, challenge.verifier, settings().brokerURL,
                          credentials.sessionToken);
  } catch (const support::Error& e) {
    throw support::Error("exchanging code: ", e);
  }
  profile user;
  try {
    user = fetchProfile(tokens.AccessToken);
  } catch (const support::Error& e) {
    throw support::Error("fetching profile: ", e);
  }

  const config::Account account = accountFor(user, tokens);
  std::cout << "Signed in as: " << account.Username << "\n" << std::flush;
  store(config, account);
}

}  // namespace velmora::auth
