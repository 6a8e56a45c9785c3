#include <utility>

#include "config/config.h"
#include "config/path.h"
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

std::string lockPath() {
  const std::string path = getConfigPath();
  makeConfigDir(path);
  return path + ".lock";
}

support::FileLock lockConfig() {
  const std::string path = lockPath();
  try {
    return support::FileLock(path);
  } catch (const support::Error& e) {
    throw support::Error("locking config: ", e);
  }
}

}  // namespace

Config Load() {
  const std::string path = getConfigPath();
  std::optional<std::string> text;
  try {
    text = support::readWholeFile(path);
  } catch (const support::Error& e) {
    throw support::Error("reading config: ", e);
  }
  Config config;
  if (!text) return config;
  try {
    json::decode(*text, config);
  } catch (const support::Error& e) {
    throw support::Error("parsing config: ", e);
  }
  return config;
}

void Config::Save() const {
  const Lock lock;
  const std::string path = getConfigPath();
  makeConfigDir(path);
  std::string text;
  try {
    text = json::toIndentedJson(*this, 2);
  } catch (const support::Error& e) {
    throw support::Error("encoding config: ", e);
  }
  support::atomicWrite(path, text, 0600);
}

Lock::Lock() : lock_(lockConfig()) {}

Config Update(const std::function<void(Config&)>& change) {
  const Lock lock;
  Config config = Load();
  change(config);
  config.Save();
  return config;
}

}  // namespace velmora::config
