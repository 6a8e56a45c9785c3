#include "support/deadline.h"

#include <algorithm>

namespace velmora::support {

Deadline Deadline::after(std::chrono::milliseconds budget) {
  Deadline deadline;
  deadline.at_ = Clock::now() + budget;
  return deadline;
}

std::optional<std::chrono::milliseconds> Deadline::timeLeft() const {
  if (!at_) return std::nullopt;
  // Rounded up, so that a deadline not yet reached never reads as zero left.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(*at_ - Clock::now());
  return std::max(left, std::chrono::milliseconds::zero());
}

}  // namespace velmora::support
