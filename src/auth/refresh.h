#pragma once
// Renewing an account's tokens with its refresh token.

#include <cstdint>
#include <string>

#include "auth/settings.h"
#include "auth/token.h"
#include "config/config.h"

namespace velmora::auth {

// Seconds of validity below which a token is renewed before use.
inline constexpr std::int64_t kRenewalMargin = 300;

// Renews the tokens of the account that text names (a --account value, empty
// for the active account, or an ID) when fewer than 300 seconds of validity
// remain, and saves them. Among processes that start together, one renews and
// the others take its tokens from the file. Throws ResolveAccount's error, or
// Refresh's.
void EnsureValidToken(config::Config& config, const std::string& account, const Settings& settings);

// Renews the tokens of the account that text names now and saves them; the
// account record in config is updated in place. The room for the save is set
// aside before the token request, so a full disk spends no refresh token.
// Throws ResolveAccount's error, "no refresh token — run: velmora auth login",
// "refreshing token: %w" ("refreshing token: cannot keep renewed tokens: ..."
// when no room can be set aside), or "saving renewed tokens: ...".
void Refresh(config::Config& config, const std::string& account, const Settings& settings);

// Asks the broker's "/refresh" (when the settings name a broker; no client ID or
// secret sent) or the token endpoint (client_secret only when not empty) for
// new tokens. Throws as sendTokenRequest does.
tokenResponse refreshTokens(const Settings& settings, const std::string& clientID, const std::string& clientSecret,
                            const std::string& refreshToken, const std::string& instanceToken);

// True when the configuration holds a client secret or VELMORA_CLIENT_SECRET is set and not empty.
bool HasClientSecret(const config::Config& config, const Settings& settings);

}  // namespace velmora::auth
