#include "doubles/fake_browser.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "doubles/test_files.h"

namespace velmora::doubles {
namespace {

// $1 is the authorize URL. Results are written to a temporary name and renamed,
// so a reader never sees half a file.
constexpr const char* kScript = R"sh(#!/bin/sh
dir="$(dirname "$0")"
env > "$dir/env.tmp" && mv "$dir/env.tmp" "$dir/env"
printf '%s' "$1" > "$dir/url.tmp" && mv "$dir/url.tmp" "$dir/url"
mode="$(cat "$dir/mode")"
case "$mode" in
  follow)
    status="$(curl -s -L --max-time 20 -o "$dir/page.tmp" -w '%{http_code}' "$1")" ;;
  follow6)
    callback="$(curl -s --max-time 20 -o /dev/null -w '%{redirect_url}' "$1" | sed 's#//localhost:#//[::1]:#')"
    status="$(curl -s -g -6 --max-time 20 -o "$dir/page.tmp" -w '%{http_code}' "$callback")" ;;
  *)
    exit 0 ;;
esac
mv "$dir/page.tmp" "$dir/page" 2>/dev/null
printf '%s' "$status" > "$dir/status.tmp" && mv "$dir/status.tmp" "$dir/status"
)sh";

// Polls for path until it exists or the time is up.
bool waitForFile(const std::string& path, std::chrono::milliseconds timeout) {
  // The file is looked for before the clock, so one already there counts even with a zero timeout.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!std::filesystem::exists(path)) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace

FakeBrowser::FakeBrowser() {
  // A writable array, because mkdtemp replaces the X's in place.
  char tmpl[] = "/tmp/velmora-browser-XXXXXX";
  if (mkdtemp(tmpl) == nullptr) throw std::runtime_error("fake browser: mkdtemp failed");
  dir_ = tmpl;
  writeFile(dir_ + "/xdg-open", kScript);
  chmod((dir_ + "/xdg-open").c_str(), 0755);
  // The script reads the mode file on each run, so one must exist from the start.
  setMode(Mode::kFollow);
}

FakeBrowser::~FakeBrowser() {
  // With an error code remove_all reports failure without throwing, which a destructor must not
  // do.
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

std::string FakeBrowser::path() const {
  const char* path = std::getenv("PATH");
  // The rest of PATH stays, as the script itself needs curl, sed and cat.
  return dir_ + ":" + (path != nullptr ? path : "/usr/bin:/bin");
}

void FakeBrowser::setMode(Mode mode) {
  writeFile(dir_ + "/mode", mode == Mode::kFollow ? "follow" : mode == Mode::kFollowIpv6 ? "follow6" : "record");
}

void FakeBrowser::reset() {
  for (const char* name : {"env", "url", "page", "status"}) std::filesystem::remove(dir_ + "/" + name);
}

bool FakeBrowser::opened() const { return std::filesystem::exists(dir_ + "/url"); }

std::string FakeBrowser::waitForURL(std::chrono::milliseconds timeout) const {
  return waitForFile(dir_ + "/url", timeout) ? readFile(dir_ + "/url") : "";
}

int FakeBrowser::waitForPageStatus(std::chrono::milliseconds timeout) const {
  // The script moves the page into place before the status, so once this returns a status, page()
  // can be read. In record mode it writes no status.
  if (!waitForFile(dir_ + "/status", timeout)) return 0;
  return std::atoi(readFile(dir_ + "/status").c_str());
}

std::string FakeBrowser::page() const { return readFile(dir_ + "/page"); }

std::string FakeBrowser::environment() const {
  return std::filesystem::exists(dir_ + "/env") ? readFile(dir_ + "/env") : "";
}

}  // namespace velmora::doubles
