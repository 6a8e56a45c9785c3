#pragma once
// A helper thread for fetching a page ahead of a walk: one job at a time, the
// thread started with the first job, so a walk of one page starts none.

#include <atomic>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

namespace velmora::graph {

class Prefetcher {
 public:
  Prefetcher() = default;
  // Raises the abandon flag, waits for a job still running and ends the thread.
  ~Prefetcher();
  Prefetcher(const Prefetcher&) = delete;
  Prefetcher& operator=(const Prefetcher&) = delete;

  // Runs job on the helper thread; the previous job must have been waited for.
  void start(std::function<void()> job);
  // Waits for the job started last; what it threw, or null.
  std::exception_ptr wait();
  // Raised when the walk gives up on a job in flight; transfers watch it.
  const std::atomic<bool>& abandoned() const noexcept { return abandoned_; }

 private:
  void loop();

  std::mutex mutex_;
  std::condition_variable changed_;
  std::function<void()> job_;  // the job to run; empty once taken
  bool running_ = false;       // a job was started and not yet waited for
  bool done_ = false;          // the job started last has ended
  bool quit_ = false;
  std::exception_ptr failure_;
  std::atomic<bool> abandoned_{false};
  // Copies of "a job or the quit is waiting" and of done_, watched without the
  // lock for a moment before sleeping on changed_.
  std::atomic<bool> called_{false};
  std::atomic<bool> ended_{true};
  std::thread thread_;
};

}  // namespace velmora::graph
