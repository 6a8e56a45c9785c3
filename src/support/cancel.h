#pragma once
// A cancellation context: one flag that a signal watcher or a caller sets and
// that long-running work polls or waits on.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace velmora::support {

class Context {
 public:
  Context() = default;
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  // Marks the context cancelled and wakes every waiter; later calls do nothing.
  void cancel();
  bool cancelled() const;
  // Waits until the context is cancelled or the time has passed; true when cancelled.
  bool waitFor(std::chrono::milliseconds timeout) const;

  // start runs once, when cancelled() or waitFor() is first called: a source of
  // cancellation that costs something to watch (a thread) is watched only for
  // work that asks.
  void watchWhenAsked(std::function<void()> start) { start_ = std::move(start); }

 private:
  void startWatching() const;

  std::function<void()> start_;
  mutable std::once_flag started_;
  std::atomic<bool> cancelled_{false};
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
};

}  // namespace velmora::support
