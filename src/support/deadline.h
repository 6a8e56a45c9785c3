#pragma once
// A time by which the whole process's outside work must end: while a Deadline
// lives, every HTTP request is given no more than the time left (one begun after
// it fails at once) and a wait for a file lock gives up at it.

#include <chrono>
#include <optional>

namespace velmora::support {

class Deadline {
 public:
  // Puts in force the earlier of now + budget and the deadline already in force.
  explicit Deadline(std::chrono::milliseconds budget);
  // Puts back the deadline that was in force before.
  ~Deadline();
  Deadline(const Deadline&) = delete;
  Deadline& operator=(const Deadline&) = delete;

  // The moment the deadline in force falls, or nullopt when none is.
  static std::optional<std::chrono::steady_clock::time_point> inForce();
  // The time left to the deadline in force, zero once it has passed, or nullopt when none is.
  static std::optional<std::chrono::milliseconds> timeLeft();

 private:
  std::chrono::steady_clock::rep previous_;
};

}  // namespace velmora::support
