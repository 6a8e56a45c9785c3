#pragma once
// A time by which some outside work must end, handed to the work that must keep
// it: an HTTP request is given no more than the time left (one begun after it
// fails at once) and a wait for a file lock gives up at it. A default Deadline
// is none: no bound.

#include <chrono>
#include <optional>

namespace velmora::support {

class Deadline {
 public:
  using Clock = std::chrono::steady_clock;

  Deadline() = default;
  // The deadline budget from now.
  static Deadline after(std::chrono::milliseconds budget);

  // The moment it falls, or nullopt for none.
  std::optional<Clock::time_point> at() const noexcept { return at_; }
  // The time left, zero once it has passed, or nullopt for none.
  std::optional<std::chrono::milliseconds> timeLeft() const;

 private:
  std::optional<Clock::time_point> at_;
};

}  // namespace velmora::support
