#include "support/deadline.h"

#include <algorithm>
#include <atomic>

namespace velmora::support {
namespace {

using Clock = std::chrono::steady_clock;

// The deadline in force as ticks of the steady clock; zero when there is none.
// Process-wide rather than per thread: a listing may fetch pages on a helper thread.
std::atomic<Clock::rep> deadlineTicks{0};

}  // namespace

Deadline::Deadline(std::chrono::milliseconds budget) : previous_(deadlineTicks.load()) {
  Clock::rep ticks = (Clock::now() + budget).time_since_epoch().count();
  if (previous_ != 0) ticks = std::min(ticks, previous_);
  deadlineTicks.store(ticks == 0 ? 1 : ticks);
}

Deadline::~Deadline() { deadlineTicks.store(previous_); }

std::optional<Clock::time_point> Deadline::inForce() {
  const Clock::rep ticks = deadlineTicks.load();
  if (ticks == 0) return std::nullopt;
  return Clock::time_point(Clock::duration(ticks));
}

std::optional<std::chrono::milliseconds> Deadline::timeLeft() {
  const auto at = inForce();
  if (!at) return std::nullopt;
  // Rounded up, so that a deadline not yet reached never reads as zero left.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(*at - Clock::now());
  return std::max(left, std::chrono::milliseconds::zero());
}

}  // namespace velmora::support
