#pragma once
// The authentication package's settings, handed over once by the entry from the
// build-time values.

#include <chrono>
#include <string>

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
};

// Replaces the settings; an empty tenant keeps "common". Called by the entry
// before any command runs.
void configure(Settings settings);

// The settings in force.
const Settings& settings();

}  // namespace velmora::auth
