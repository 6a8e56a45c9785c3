#pragma once
// Opening a URL in the user's browser.

#include <string>
#include <vector>

#include "support/process.h"

namespace velmora::auth {

// The command that opens url on the operating system os ("darwin", "windows",
// anything else): open, rundll32 url.dll,FileProtocolHandler, or xdg-open.
std::vector<std::string> browserCommand(const std::string& url, const std::string& os);

// Starts that command with environment, without waiting for it; a failure to
// start is ignored (the printed URL is the fallback).
void openBrowserForOS(const std::string& url, const std::string& os,
                      const support::Environment& environment = std::nullopt);

// openBrowserForOS for the operating system the program was built for.
void openBrowser(const std::string& url, const support::Environment& environment);

}  // namespace velmora::auth
