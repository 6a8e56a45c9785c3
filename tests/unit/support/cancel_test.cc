/*
 * Checks that a callback registered on a context runs once at the cancel, or at once when the
 * cancel came first. The subscription returned by the registration decides how long the callback
 * stays registered.
 */
#include "support/cancel.h"

#include <gtest/gtest.h>

#include <optional>

namespace velmora::support {
namespace {

TEST(Context, CallbacksRunOnceOnCancel) {
  Context context;
  int first = 0, second = 0, removed = 0;
  // The result has to be kept: destroying it takes the callback off again, as happens to gone
  // below.
  const auto a = context.onCancel([&] { ++first; });
  const auto b = context.onCancel([&] { ++second; });
  {
    const auto gone = context.onCancel([&] { ++removed; });
  }
  EXPECT_EQ(first + second, 0) << "ran before the cancel";
  context.cancel();
  context.cancel();
  EXPECT_TRUE(context.cancelled());
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 1);
  EXPECT_EQ(removed, 0) << "ran after its subscription was destroyed";
}

TEST(Context, ASubscriptionAfterTheCancelRunsAtOnce) {
  Context context;
  context.cancel();
  int runs = 0;
  const auto late = context.onCancel([&] { ++runs; });
  EXPECT_EQ(runs, 1);
}

TEST(Context, AMovedSubscriptionStaysRegisteredOnce) {
  Context context;
  int runs = 0;
  std::optional<Context::Subscription> kept;
  {
    auto first = context.onCancel([&] { ++runs; });
    // The emptied first dies at the block's end and must not unregister what kept now holds.
    kept.emplace(std::move(first));
  }
  context.cancel();
  EXPECT_EQ(runs, 1);
}

}  // namespace
}  // namespace velmora::support
