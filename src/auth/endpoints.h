#pragma once
// The fixed values of a sign-in and the URLs built from the settings.

#include <string>

#include "auth/settings.h"

namespace velmora::auth {

// Sent with every authorize, code exchange and refresh request.
inline constexpr const char* kScopes =
    "openid profile offline_access User.Read Mail.ReadWrite Mail.Send Calendars.ReadWrite Contacts.ReadWrite "
    "Tasks.ReadWrite MailboxSettings.ReadWrite";

// The loopback port and path the browser is sent back to.
inline constexpr int kCallbackPort = 8765;
inline constexpr const char* kCallbackPath = "/callback";
// The same text in the authorize request and the code exchange.
inline constexpr const char* kRedirectURI = "http://localhost:8765/callback";

// The identity platform's authorize URL with the sign-in query (client_id,
// code_challenge, code_challenge_method, prompt, redirect_uri, response_type,
// scope, state in this order, form-encoded).
std::string authorizeURL(const Settings& settings, const std::string& clientID, const std::string& challenge, const std::string& state);

// The identity platform's token endpoint for the tenant setting.
std::string tokenURL(const Settings& settings);

// Where the signed-in user's profile is read: the Graph root setting + "/me".
std::string profileURL(const Settings& settings);

}  // namespace velmora::auth
