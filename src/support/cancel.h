#pragma once
// A cancellation context: one flag that a signal watcher or a caller sets and
// that long-running work polls, waits on, or subscribes to.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>

namespace velmora::support {

class Context {
 public:
  // The registration of one onCancel callback; destroying it removes the
  // callback, which from then on is not running and never runs.
  class Subscription {
   public:
    Subscription() = default;
    Subscription(Subscription&& other) noexcept;
    Subscription& operator=(Subscription&& other) noexcept;
    ~Subscription();

   private:
    friend class Context;
    Subscription(const Context* context, std::uint64_t id) : context_(context), id_(id) {}
    void reset() noexcept;
    const Context* context_ = nullptr;
    std::uint64_t id_ = 0;
  };

  Context() = default;
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  // Marks the context cancelled, runs the subscribed callbacks and wakes every
  // waiter; later calls do nothing.
  void cancel();
  bool cancelled() const;
  // Waits until the context is cancelled or the time has passed; true when cancelled.
  bool waitFor(std::chrono::milliseconds timeout) const;
  // Runs fn once when the context is cancelled, or here and now when it already
  // is. fn runs on the cancelling thread under the context's lock: it must be
  // brief (set a flag, write to a descriptor) and must not use the context.
  [[nodiscard]] Subscription onCancel(std::function<void()> fn) const;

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
  mutable std::map<std::uint64_t, std::function<void()>> callbacks_;
  mutable std::uint64_t nextID_ = 1;
};

}  // namespace velmora::support
