/*
 * Picks the command that opens a URL from an operating system's name and starts it detached;
 * openBrowser supplies the name fixed at build time.
 */
#include "auth/browser.h"

#include "support/error.h"
#include "support/process.h"

namespace velmora::auth {
namespace {

#if defined(__APPLE__)
constexpr const char* kBuildOS = "darwin";
#elif defined(_WIN32)
constexpr const char* kBuildOS = "windows";
#else
constexpr const char* kBuildOS = "linux";
#endif

}  // namespace

std::vector<std::string> browserCommand(const std::string& url, const std::string& os) {
  if (os == "darwin") return {"open", url};
  if (os == "windows") return {"rundll32", "url.dll,FileProtocolHandler", url};
  // Every other name ends here, so an unknown system is treated like Linux.
  return {"xdg-open", url};
}

void openBrowserForOS(const std::string& url, const std::string& os, const support::Environment& environment) {
  try {
    // Exceptions of types other than support::Error still reach the caller.
    support::spawnDetached(browserCommand(url, os), environment);
  } catch (const support::Error&) {
    // The user still has the printed URL.
  }
}

void openBrowser(const std::string& url, const support::Environment& environment) {
  openBrowserForOS(url, kBuildOS, environment);
}

}  // namespace velmora::auth
