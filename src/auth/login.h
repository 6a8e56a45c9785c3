#pragma once
// Browser sign-in with the OAuth 2.0 authorization-code flow and PKCE.

#include <ostream>

#include "auth/settings.h"
#include "config/config.h"

namespace velmora::auth {

// Signs an account in through the browser and stores it: prints the progress
// lines with the authorize URL and "Signed in as: <user>" on out,
// then saves the account (a new one is appended, a known one keeps its place;
// the first one becomes active) into config and the file. Nothing is stored
// when any step fails; every failure is thrown with the message of its step.
void Login(config::Config& config, const Settings& settings, std::ostream& out);

}  // namespace velmora::auth
