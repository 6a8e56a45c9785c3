#include "support/cancel.h"

namespace velmora::support {

void Context::cancel() {
  {
    std::lock_guard lock(mutex_);
    cancelled_.store(true);
  }
  changed_.notify_all();
}

bool Context::waitFor(std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [this] { return cancelled_.load(); });
}

}  // namespace velmora::support
