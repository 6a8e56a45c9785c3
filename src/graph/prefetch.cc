#include "graph/prefetch.h"

#include <chrono>
#include <utility>

namespace velmora::graph {
namespace {

// How long a side of the hand-off watches for the other before sleeping. A page's
// fetch and its rendering each take some 100-200 us on a fast link, and waking a
// sleeping thread costs some 25 us on each side, a large share of such a page; so
// both sides watch a flag that long first. With one processor there is no one to
// watch for, and nothing is gained.
const std::chrono::microseconds kWatch{std::thread::hardware_concurrency() > 1 ? 200 : 0};

void relax() noexcept {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

// Watches flag for at most kWatch without sleeping.
void watch(const std::atomic<bool>& flag) {
  if (kWatch.count() == 0 || flag.load(std::memory_order_acquire)) return;
  const auto until = std::chrono::steady_clock::now() + kWatch;
  do {
    for (int i = 0; i < 64; ++i) {
      if (flag.load(std::memory_order_acquire)) return;
      relax();
    }
  } while (std::chrono::steady_clock::now() < until);
}

}  // namespace

Prefetcher::~Prefetcher() {
  if (!thread_.joinable()) return;
  abandoned_ = true;
  {
    const std::lock_guard lock(mutex_);
    quit_ = true;
    called_.store(true, std::memory_order_release);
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
    ended_.store(false, std::memory_order_relaxed);
    called_.store(true, std::memory_order_release);
  }
  if (!thread_.joinable()) {
    thread_ = std::thread([this] { loop(); });
  } else {
    changed_.notify_all();
  }
}

std::exception_ptr Prefetcher::wait() {
  watch(ended_);
  std::unique_lock lock(mutex_);
  if (!running_) return nullptr;
  changed_.wait(lock, [this] { return done_; });
  running_ = false;
  return std::exchange(failure_, nullptr);
}

void Prefetcher::loop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (!quit_ && !job_) {
      lock.unlock();
      watch(called_);
      lock.lock();
    }
    changed_.wait(lock, [this] { return quit_ || job_; });
    if (!job_) return;  // quitting with nothing to do
    std::function<void()> job = std::move(job_);
    job_ = nullptr;
    called_.store(false, std::memory_order_relaxed);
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
    ended_.store(true, std::memory_order_release);
    changed_.notify_all();
    if (quit_) return;
  }
}

}  // namespace velmora::graph
