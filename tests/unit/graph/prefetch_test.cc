// The prefetch thread's hand-off: every job's outcome comes back to the wait that
// follows it, whether the job ends at once (seen while the walk still watches)
// or after both sides have gone to sleep; and the thread ends whether it is
// watching for a job or asleep.

#include "graph/prefetch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

namespace velmora::graph {
namespace {

using namespace std::chrono_literals;

std::string outcome(const std::exception_ptr& failure) {
  if (!failure) return "ok";
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    return e.what();
  }
}

TEST(Prefetcher, EachWaitGetsItsOwnJobsOutcome) {
  struct Case {
    const char* name;
    std::chrono::microseconds jobTakes;     // how long each job runs
    std::chrono::microseconds walkerTakes;  // how long the walk works between jobs
  };
  const Case cases[] = {
      {"both quick", 0us, 0us},
      {"slow job, walk asleep in its wait", 2ms, 0us},
      {"slow walk, thread asleep between jobs", 0us, 2ms},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Prefetcher prefetcher;
    int ran = 0;
    for (int i = 0; i < 60; ++i) {
      prefetcher.start([&ran, i, &c] {
        std::this_thread::sleep_for(c.jobTakes);
        ++ran;
        if (i % 3 == 1) throw std::runtime_error("job " + std::to_string(i) + " failed");
      });
      std::this_thread::sleep_for(c.walkerTakes);
      EXPECT_EQ(outcome(prefetcher.wait()), i % 3 == 1 ? "job " + std::to_string(i) + " failed" : "ok");
      EXPECT_EQ(ran, i + 1);
    }
    EXPECT_EQ(outcome(prefetcher.wait()), "ok");  // nothing started since
  }
}

TEST(Prefetcher, EndsWhetherWatchingOrAsleep) {
  for (const auto idle : {0us, 5000us}) {
    bool ran = false;
    {
      Prefetcher prefetcher;
      prefetcher.start([&ran] { ran = true; });
      EXPECT_EQ(outcome(prefetcher.wait()), "ok");
      std::this_thread::sleep_for(idle);
    }
    EXPECT_TRUE(ran);
  }
}

}  // namespace
}  // namespace velmora::graph
