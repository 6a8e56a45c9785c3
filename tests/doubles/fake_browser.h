#pragma once
// A stand-in for the user's browser: an `xdg-open` script, put first on PATH,
// that notes its environment and the URL it was asked to open and, depending on
// its mode, follows it through the authorize redirect to the sign-in callback
// with curl.

#include <chrono>
#include <string>

namespace velmora::doubles {

class FakeBrowser {
 public:
  enum class Mode {
    kFollow,      // follow the redirect to http://localhost:8765/... as a browser would
    kFollowIpv6,  // follow it, reaching the callback at [::1]
    kRecordOnly,  // only note the URL; the test drives the callback itself
  };

  FakeBrowser();
  ~FakeBrowser();
  FakeBrowser(const FakeBrowser&) = delete;
  FakeBrowser& operator=(const FakeBrowser&) = delete;

  // The directory holding xdg-open, to put first on PATH.
  const std::string& binDir() const { return dir_; }
  // PATH with binDir() first.
  std::string path() const;
  void setMode(Mode mode);
  // Forgets what earlier runs noted.
  void reset();

  // Whether xdg-open was started since the last reset.
  bool opened() const;
  // The URL it was last asked to open, waiting up to timeout for one; "" if none came.
  std::string waitForURL(std::chrono::milliseconds timeout) const;
  // The callback's answer as the browser got it, waiting up to timeout for it:
  // HTTP status (0 when none came) and body.
  int waitForPageStatus(std::chrono::milliseconds timeout) const;
  std::string page() const;
  // The environment it was last started with, as env prints it; "" if it never was.
  std::string environment() const;

 private:
  std::string dir_;
};

}  // namespace velmora::doubles
