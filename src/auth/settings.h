#pragma once
// The authentication package's settings: the build-time values and the secrets
// the environment holds, read once by the entry and handed to every call.

#include <chrono>
#include <string>

#include "net/http.h"
#include "support/deadline.h"
#include "support/process.h"

namespace velmora::auth {

struct Settings {
  // Tenant segment of the authorize and token URLs.
  std::string tenant = "common";
  // Application (client) ID used when the configuration has none.
  std::string defaultClientID;
  // Token broker base URL; when not empty, code exchange and refresh go through it.
  std::string brokerURL;
  // Identity platform base URL, ending in "/".
  std::string authorityURL = "https://login.microsoftonline.com/";
  // Microsoft Graph service root (no trailing "/"); the profile is read at "/me" below it.
  std::string graphURL = "https://graph.microsoft.com/v1.0";
  // How long a sign-in waits for the browser's callback. Only test builds change it.
  std::chrono::seconds callbackWait{300};
  // VELMORA_CLIENT_SECRET: used when the configuration holds no client secret. Never shown.
  std::string clientSecret;
  // VELMORA_SESSION_TOKEN: what a broker sign-in hands to the broker. Never shown.
  std::string sessionToken;
  // What the browser opener inherits: our environment without the two secrets above.
  support::Environment childEnvironment;
  // The proxies and certificate authorities of the token and profile requests.
  net::Network network;
  // When the work done with these settings must end (a renewal's lock wait and
  // requests); none unless a caller bounds its work, as shell completion does.
  support::Deadline deadline{};
};

}  // namespace velmora::auth
