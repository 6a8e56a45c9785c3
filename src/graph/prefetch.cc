/*
 * Hands a job from start to loop on the helper thread and its outcome back to wait, both
 * directions sharing mutex_ and changed_.
 */
#include "graph/prefetch.h"

#include <utility>

namespace velmora::graph {

Prefetcher::~Prefetcher() {
  if (!thread_.joinable()) return;
  // Raised before the join, so a job polling the flag can end early.
  abandoned_ = true;
  {
    const std::lock_guard lock(mutex_);
    quit_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void Prefetcher::start(std::function<void()> job) {
  {
    const std::lock_guard lock(mutex_);
    job_ = std::move(job);
    running_ = true;
    done_ = false;
    failure_ = nullptr;
  }
  if (!thread_.joinable()) {
    // No notify is needed here: loop tests job_ before it sleeps.
    thread_ = std::thread([this] { loop(); });
  } else {
    changed_.notify_all();
  }
}

std::exception_ptr Prefetcher::wait() {
  std::unique_lock lock(mutex_);
  if (!running_) return nullptr;
  changed_.wait(lock, [this] { return done_; });
  running_ = false;
  return std::exchange(failure_, nullptr);
}

void Prefetcher::loop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return quit_ || job_; });
    if (!job_) return;  // quitting with nothing to do
    std::function<void()> job = std::move(job_);
    // A moved-from std::function has an unspecified state; without this reset the next wait could
    // see the old job again.
    job_ = nullptr;
    lock.unlock();
    std::exception_ptr failure;
    try {
      job();
    } catch (...) {
      failure = std::current_exception();
    }
    lock.lock();
    failure_ = failure;
    done_ = true;
    changed_.notify_all();
    if (quit_) return;
  }
}

}  // namespace velmora::graph
