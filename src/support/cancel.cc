/*
 * Carries one cancellation from whoever calls cancel() to pollers, waiters and subscribers. The
 * flag is set and the callbacks run under mutex_, the lock that registering and removing a
 * callback also take, so each callback either runs or is removed first.
 */
#include "support/cancel.h"

#include <utility>

namespace velmora::support {

Context::Subscription::Subscription(Subscription&& other) noexcept
    : context_(std::exchange(other.context_, nullptr)), id_(other.id_) {}

Context::Subscription& Context::Subscription::operator=(Subscription&& other) noexcept {
  if (this != &other) {
    reset();
    context_ = std::exchange(other.context_, nullptr);
    id_ = other.id_;
  }
  return *this;
}

Context::Subscription::~Subscription() { reset(); }

void Context::Subscription::reset() noexcept {
  if (context_ == nullptr) return;
  // Blocks while cancel() is running callbacks; a callback that dropped its own subscription would
  // therefore deadlock here.
  std::lock_guard lock(context_->mutex_);
  context_->callbacks_.erase(id_);
  context_ = nullptr;
}

void Context::cancel() {
  {
    std::lock_guard lock(mutex_);
    if (cancelled_.exchange(true)) return;
    // Under the lock, so that a subscription being removed waits for its callback.
    for (const auto& [id, callback] : callbacks_) callback();
    callbacks_.clear();
  }
  changed_.notify_all();
}

void Context::startWatching() const {
  // start_ is read without the lock, so it must be installed before other threads use the context.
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

Context::Subscription Context::onCancel(std::function<void()> fn) const {
  startWatching();  // a subscriber relies on the cancellation being watched
  {
    std::lock_guard lock(mutex_);
    if (!cancelled_.load()) {
      const std::uint64_t id = nextID_++;
      callbacks_.emplace(id, std::move(fn));
      return Subscription(this, id);
    }
  }
  // Already cancelled: fn runs after the lock is released, and the empty subscription has nothing
  // to remove.
  fn();
  return Subscription();
}

}  // namespace velmora::support
