/*
 * Checks that a default Deadline has no end and that a given one counts down to zero, never below
 * it.
 */
#include "support/deadline.h"

#include <gtest/gtest.h>

namespace velmora::support {
namespace {

using namespace std::chrono_literals;

TEST(Deadline, NoneUnlessGivenAndTheTimeLeftCountsDown) {
  EXPECT_FALSE(Deadline().at().has_value());
  EXPECT_FALSE(Deadline().timeLeft().has_value());
  const Deadline soon = Deadline::after(2000ms);
  const auto left = soon.timeLeft();
  ASSERT_TRUE(left.has_value());
  // The lower bound leaves 500 ms of slack for a slow machine.
  EXPECT_GT(*left, 1500ms);
  EXPECT_LE(*left, 2000ms);
  EXPECT_EQ(Deadline::after(0ms).timeLeft(), 0ms);
  EXPECT_EQ(Deadline::after(-5s).timeLeft(), 0ms) << "a passed deadline leaves nothing";
}

}  // namespace
}  // namespace velmora::support
