#pragma once
// A cancellation context: one flag that a signal watcher or a caller sets and
// that long-running work polls or waits on.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace velmora::support {

class Context {
 public:
  Context() = default;
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  // Marks the context cancelled and wakes every waiter; later calls do nothing.
  void cancel();
  bool cancelled() const noexcept { return cancelled_.load(); }
  // Waits until the context is cancelled or the time has passed; true when cancelled.
  bool waitFor(std::chrono::milliseconds timeout) const;

 private:
  std::atomic<bool> cancelled_{false};
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
};

}  // namespace velmora::support
