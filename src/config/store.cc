#include <sys/stat.h>

#include <atomic>
#include <mutex>
#include <utility>

#include "config/config.h"
#include "json/reader.h"
#include "json/writer.h"
#include "support/duration.h"
#include "support/error.h"
#include "support/files.h"

namespace velmora::config {
namespace {

// "config.json" gives ".", "/config.json" gives "/" and "/a/b.json" gives "/a".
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

// The bound on the wait for the lock, in milliseconds; process-wide like the
// lock itself.
std::atomic<std::chrono::milliseconds::rep> lockWaitMillis{kLockWait.count()};

support::FileLock lockConfig(const std::string& configPath, support::Deadline deadline) {
  makeConfigDir(configPath);
  const std::string lockPath = configPath + ".lock";
  const std::chrono::milliseconds wait(lockWaitMillis.load());
  try {
    return support::FileLock(lockPath, wait, deadline);
  } catch (const support::LockTimeout&) {
    // A holder that never lets go (stopped, or hung) must not keep this run
    // waiting for ever, nor let it make its change once the holder is gone.
    throw support::Error("configuration is locked by another velmora process (waited " +
                         support::formatDuration(wait) + " for " + lockPath + ")");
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
    // Without parsed_, an empty first text would equal the initial text_ and never reach the
    // decoder.
    if (!parsed_ || text != text_) {
      // Decoding into a local leaves the former text and result paired when json::decode throws.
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

std::string encode(const Config& config) {
  try {
    return json::toIndentedJson(config, 2);
  } catch (const support::Error& e) {
    throw support::Error("encoding config: ", e);
  }
}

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
  // Set on the copy, because the cache is keyed by text and two paths may hold the same text.
  config.Path = path;
  return config;
}

void Config::Save() const { ReservedSave(Path, 0).Save(*this); }

ReservedSave::ReservedSave(const std::string& path, std::uint64_t extra) : lock_(path) {
  makeConfigDir(path);
  // Under the lock no other save is under way, so any temporary file found is
  // one a killed save left, holding every token: it goes before ours is made.
  support::removeStaleTemporaries(path);
  std::uint64_t room = 0;
  if (extra > 0) {
    struct stat st;
    room = extra + (stat(path.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0);
  }
  replacement_.emplace(path, 0600, support::ExistingMode::kReset, room);
}

void ReservedSave::Save(const Config& config) {
  const std::string text = encode(config);
  replacement_->commit(text);
}

LockWait::LockWait(std::chrono::milliseconds bound) : previous_(lockWaitMillis.exchange(bound.count())) {}

LockWait::~LockWait() { lockWaitMillis.store(previous_.count()); }

Lock::Lock(const std::string& configPath, support::Deadline deadline) : lock_(lockConfig(configPath, deadline)) {}

Config Update(const std::string& path, const std::function<void(Config&)>& change) {
  const Lock lock(path);
  Config config = Load(path);
  change(config);
  config.Save();
  return config;
}

}  // namespace velmora::config
