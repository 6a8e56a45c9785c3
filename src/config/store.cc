#include <mutex>
#include <utility>

#include "config/config.h"
#include "json/reader.h"
#include "json/writer.h"
#include "support/error.h"
#include "support/files.h"

namespace velmora::config {
namespace {

std::string directoryOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

void makeConfigDir(const std::string& path) {
  try {
    support::makeDirectories(directoryOf(path), 0700);
  } catch (const support::Error& e) {
    throw support::Error("creating config dir: ", e);
  }
}

support::FileLock lockConfig(const std::string& configPath, support::Deadline deadline = {}) {
  makeConfigDir(configPath);
  try {
    return support::FileLock(configPath + ".lock", deadline);
  } catch (const support::Error& e) {
    throw support::Error("locking config: ", e);
  }
}

// The text parsed last and what it gave. A run reads the file more than once
// (for its aliases, then for its command); the text is always read afresh, and
// only parsed again when it differs.
class LastParsed {
 public:
  Config decode(const std::string& text) {
    const std::lock_guard lock(mutex_);
    if (!parsed_ || text != text_) {
      Config config;
      json::decode(text, config);
      text_ = text;
      config_ = std::move(config);
      parsed_ = true;
    }
    return config_;
  }

 private:
  std::mutex mutex_;
  bool parsed_ = false;
  std::string text_;
  Config config_;
};

LastParsed lastParsed;

}  // namespace

Config Load(const std::string& path) {
  std::optional<std::string> text;
  try {
    text = support::readWholeFile(path);
  } catch (const support::Error& e) {
    throw support::Error("reading config: ", e);
  }
  Config config;
  if (text) {
    try {
      config = lastParsed.decode(*text);
    } catch (const support::Error& e) {
      throw support::Error("parsing config: ", e);
    }
  }
  config.Path = path;
  return config;
}

void Config::Save() const {
  const Lock lock(Path);
  makeConfigDir(Path);
  std::string text;
  try {
    text = json::toIndentedJson(*this, 2);
  } catch (const support::Error& e) {
    throw support::Error("encoding config: ", e);
  }
  support::atomicWrite(Path, text, 0600);
}

Lock::Lock(const std::string& configPath, support::Deadline deadline) : lock_(lockConfig(configPath, deadline)) {}

Config Update(const std::string& path, const std::function<void(Config&)>& change) {
  const Lock lock(path);
  Config config = Load(path);
  change(config);
  config.Save();
  return config;
}

}  // namespace velmora::config
