#include "support/cancel.h"

namespace velmora::support {

void Context::cancel() {
  {
    std::lock_guard lock(mutex_);
    cancelled_.store(true);
  }
  changed_.notify_all();
}

void Context::startWatching() const {
  if (start_) std::call_once(started_, start_);
}

bool Context::cancelled() const {
  startWatching();
  return cancelled_.load();
}

bool Context::waitFor(std::chrono::milliseconds timeout) const {
  startWatching();
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [this] { return cancelled_.load(); });
}

}  // namespace velmora::support
