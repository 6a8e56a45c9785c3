/*
 * Checks that a deadline applies from its construction to the end of its block, that nested ones
 * leave the earliest in force, and that none remains after the outermost is gone.
 */
#include "support/deadline.h"

#include <gtest/gtest.h>

namespace velmora::support {
namespace {

using namespace std::chrono_literals;

TEST(Deadline, InForceWhileItLivesAndTheEarlierOneWins) {
  EXPECT_FALSE(Deadline::timeLeft().has_value());
  {
    const Deadline outer(2000ms);
    const auto left = Deadline::timeLeft();
    ASSERT_TRUE(left.has_value());
    // The lower bound leaves 500 ms of slack for a slow machine; only the upper one is exact.
    EXPECT_GT(*left, 1500ms);
    EXPECT_LE(*left, 2000ms);
    {
      const Deadline inner(100ms);
      EXPECT_LE(*Deadline::timeLeft(), 100ms);
    }
    EXPECT_GT(*Deadline::timeLeft(), 1500ms) << "the outer deadline is back";
    {
      const Deadline later(60s);
      EXPECT_LE(*Deadline::timeLeft(), 2000ms) << "a later deadline does not extend the one in force";
    }
  }
  EXPECT_FALSE(Deadline::inForce().has_value());
}

TEST(Deadline, APassedDeadlineLeavesNothing) {
  const Deadline passed(0ms);
  // Time left stops at zero: it is neither negative nor absent once the deadline has passed.
  EXPECT_EQ(Deadline::timeLeft(), 0ms);
}

}  // namespace
}  // namespace velmora::support
